/*
 * Converts a table column to and from JSON. Both directions use the same five keys, so a key
 * changed in one must be changed in the other.
 */
#include "dataset/DataField.h"

#include "common/Failure.h"
#include "json/JsonReaders.h"

namespace tarnis {

namespace {

// An absent text becomes JSON null, which keeps it distinct from an empty one.
Value optionalText(const std::optional<std::string>& text)
{
    return text ? Value(*text) : Value();
}

} // namespace

DataField::DataField(std::string name, DataType dataType, bool isPrimaryKey, std::optional<std::string> description,
    std::optional<std::string> defaultValue)
    : _name(std::move(name))
    , _description(std::move(description))
    , _dataType(dataType)
    , _isPrimaryKey(isPrimaryKey)
    , _defaultValue(std::move(defaultValue))
{
}

Value DataField::toJson() const
{
    Value map = BaseObject::toJson();
    map["name"] = _name;
    map["description"] = optionalText(_description);
    map["dataType"] = DataTypes::value(_dataType);
    map["isPrimaryKey"] = _isPrimaryKey;
    map["defaultValue"] = optionalText(_defaultValue);
    return map;
}

std::shared_ptr<DataField> DataField::fromJson(const Value& map)
{
    // The name is the one entry without a fallback; it is checked before anything is built.
    auto name = checkString(field(map, "name"));
    if (!name)
        throw TypeFailure("数据表字段缺少名称(name)");
    // A missing type counts as "string", so value() has something to unwrap.
    const DataType dataType = DataTypes::fromValue(checkString(field(map, "dataType"), "string").value());
    return std::make_shared<DataField>(std::move(*name), dataType, checkBool(field(map, "isPrimaryKey")),
        checkString(field(map, "description")), checkString(field(map, "defaultValue")));
}

} // namespace tarnis
