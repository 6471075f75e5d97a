#pragma once

#include "json/Value.h"

#include <string>
#include <string_view>

namespace tarnis {

// The closed set of value types of parameters and table fields, in declaration order.
enum class DataType {
    typeNumber,
    typeInteger,
    typeString,
    typeBoolean,
    typeObject,
    typeArrayNumber,
    typeArrayString,
    typeArrayInteger,
    typeArrayObject,
};

namespace DataTypes {

// The stored JSON value, e.g. "array_number".
const char* value(DataType type);
// The Chinese label shown on screens.
const char* label(DataType type);
// The short tag shown next to a parameter's name.
const char* shortTag(DataType type);
// The type whose JSON value equals the text; ArgumentError "Unknown value: " + text otherwise.
DataType fromValue(std::string_view text);
// The type inferred from a value.
DataType parseType(const Value& value);
// String, number and integer hold no sub-parameters.
bool canHoldSubParams(DataType type);
bool isArray(DataType type);
// Every type in declaration order.
const DataType* all(std::size_t* count);

} // namespace DataTypes

} // namespace tarnis
