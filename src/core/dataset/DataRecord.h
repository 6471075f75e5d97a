#pragma once

#include "json/Value.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnis {

class DualSyncTable;

// One row of a data table: local and cloud values by field name, each map in insertion order. Records are held by
// their table through shared pointers; a record handed out by `DualSyncTable::records` may be edited in place, and
// its table keeps its lookup of key values current.
class DataRecord final {
public:
    DataRecord() = default;
    DataRecord(const DataRecord&) = delete;
    DataRecord& operator=(const DataRecord&) = delete;

    const Value& localData() const;
    const Value& cloudData() const;

    void setLocalFieldValue(const std::string& name, Value value);
    void setCloudFieldValue(const std::string& name, Value value);

    // The value by which the record is matched on a key field: the cloud value when present and not null, else the
    // local value (nothing when neither holds the field).
    const Value& keyValue(std::string_view name) const;

private:
    friend class DualSyncTable;

    void _put(bool toCloud, const std::string& name, Value value);

    // Each map stays null until its first value (an empty map to readers): most records never get cloud values.
    Value _localData;
    Value _cloudData;
    // The table that holds the record and its index in the table's list; no table once cleared out of it.
    DualSyncTable* _table = nullptr;
    std::size_t _position = 0;
};

} // namespace tarnis
