/*
 * Stores a row's local and cloud values. While a table holds the record, edits go through that
 * table so its key lookups follow; a detached record writes straight to its own maps.
 */
#include "dataset/DataRecord.h"

#include "dataset/DualSyncTable.h"

namespace tarnis {

void DataRecord::setLocalFieldValue(const std::string& name, Value value)
{
    if (_table)
        _table->_setRecordValue(*this, name, std::move(value), false);
    else
        _put(false, name, std::move(value));
}

void DataRecord::setCloudFieldValue(const std::string& name, Value value)
{
    if (_table)
        _table->_setRecordValue(*this, name, std::move(value), true);
    else
        _put(true, name, std::move(value));
}

namespace {

const Value& mapOrEmpty(const Value& map)
{
    // One shared empty object serves all records without values, so returning a reference stays
    // valid.
    static const Value empty = Value::object();
    return map.is_null() ? empty : map;
}

} // namespace

const Value& DataRecord::localData() const
{
    return mapOrEmpty(_localData);
}

const Value& DataRecord::cloudData() const
{
    return mapOrEmpty(_cloudData);
}

const Value& DataRecord::keyValue(std::string_view name) const
{
    // A null cloud value does not hide the local one: cloud null and local 7 give 7.
    const Value& cloud = field(_cloudData, name);
    return cloud.is_null() ? field(_localData, name) : cloud;
}

// Writes without updating any lookup; indexing into a null map turns it into an object.
void DataRecord::_put(bool toCloud, const std::string& name, Value value)
{
    (toCloud ? _cloudData : _localData)[name] = std::move(value);
}

} // namespace tarnis
