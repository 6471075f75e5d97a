/*
 * Turns a header into JSON and back, writing an absent key or value as null so that both names are
 * present.
 */
#include "plugin/http/WebapiHeader.h"

#include "json/JsonReaders.h"

namespace tarnis {

Value WebapiHeader::toJson() const
{
    Value map = Value::object();
    map["key"] = key ? Value(*key) : Value();
    map["value"] = value ? Value(*value) : Value();
    return map;
}

WebapiHeader WebapiHeader::fromJson(const Value& map)
{
    return WebapiHeader{checkString(field(map, "key")), checkString(field(map, "value"))};
}

} // namespace tarnis
