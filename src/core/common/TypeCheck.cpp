/*
 * Names the kind of a JSON value and builds the type failure that reports it, so that messages use
 * the same names throughout.
 */
#include "common/TypeCheck.h"

#include "common/Failure.h"
#include "common/JsonReaders.h"

namespace tarnis {

const char* jsonTypeName(const Value& value)
{
    switch (value.type()) {
    case Value::value_t::string:
        return "String";
    case Value::value_t::boolean:
        return "bool";
    case Value::value_t::number_integer:
        return "int";
    // Unsigned numbers need the extra range check because they reach beyond the signed 64-bit
    // maximum, 9223372036854775807.
    case Value::value_t::number_unsigned:
        // Beyond 64 bits a whole number is a decimal.
        return int64Of(value) ? "int" : "double";
    case Value::value_t::number_float:
        return "double";
    case Value::value_t::array:
        return "List<dynamic>";
    case Value::value_t::object:
        return "Map<String, dynamic>";
    default:
        return "Null";
    }
}

// An integer where "String" is expected gives "type 'int' is not a subtype of type 'String'".
void throwWrongType(const Value& value, const char* expected)
{
    throw TypeFailure(std::string("type '") + jsonTypeName(value) + "' is not a subtype of type '" + expected + "'");
}

} // namespace tarnis
