/*
 * Declares a table column: its name, type, key flag, description and default value. Setters change
 * only the column itself; they neither notify a table nor touch its records.
 */
#pragma once

#include "serialization/BaseObject.h"
#include "workflow/types/DataType.h"

#include <memory>
#include <optional>
#include <string>

namespace tarnis {

// One column of a data table.
class DataField final : public BaseObject {
public:
    // The fixed identifier that typeKey() returns for this class.
    static constexpr const char* kTypeKey = "8eb5a15b-8a13-419b-9738-3247d8d2ae62";

    explicit DataField(std::string name, DataType dataType = DataType::typeString, bool isPrimaryKey = false,
        std::optional<std::string> description = std::nullopt,
        std::optional<std::string> defaultValue = std::nullopt);

    std::string typeKey() const override { return kTypeKey; }
    Value toJson() const override;
    // Fails when "name" is missing, and with "Unknown value: ..." for a "dataType" that names no type.
    static std::shared_ptr<DataField> fromJson(const Value& map);

    const std::string& name() const { return _name; }
    // Records store values by field name, so values already stored stay under the old name.
    void setName(std::string name) { _name = std::move(name); }
    const std::optional<std::string>& description() const { return _description; }
    void setDescription(std::optional<std::string> description) { _description = std::move(description); }
    DataType dataType() const { return _dataType; }
    void setDataType(DataType dataType) { _dataType = dataType; }
    bool isPrimaryKey() const { return _isPrimaryKey; }
    // DualSyncTable reads this flag each time it collects its key field names, so a change counts
    // from the next call.
    void setPrimaryKey(bool isPrimaryKey) { _isPrimaryKey = isPrimaryKey; }
    const std::optional<std::string>& defaultValue() const { return _defaultValue; }
    void setDefaultValue(std::optional<std::string> defaultValue) { _defaultValue = std::move(defaultValue); }

private:
    std::string _name;
    std::optional<std::string> _description;
    DataType _dataType;
    bool _isPrimaryKey;
    // Kept as text whatever the data type is; no value and an empty text are different states.
    std::optional<std::string> _defaultValue;
};

} // namespace tarnis
