/*
 * Maps each data type to its stored text, label and tag, and infers a type from a JSON value.
 * Lookup by type is a plain array index, while lookup by text scans the same rows and throws when
 * nothing matches.
 */
#include "workflow/types/DataType.h"

#include "common/Failure.h"

namespace tarnis::DataTypes {

namespace {

struct Row {
    DataType type;
    const char* value;
    const char* label;
    const char* tag;
};

// The rows must follow the enum's declaration order, because `row` uses the enum value as index.
// Swapping two rows would silently give both types the wrong texts.
constexpr Row kRows[] = {
    {DataType::typeNumber, "number", "小数数字", "num"},
    {DataType::typeInteger, "integer", "整数数字", "int"},
    {DataType::typeString, "string", "字符串", "str"},
    {DataType::typeBoolean, "boolean", "布尔值", "bool"},
    {DataType::typeObject, "object", "对象", "obj"},
    {DataType::typeArrayNumber, "array_number", "小数数组", "arrNum"},
    {DataType::typeArrayString, "array_string", "字符串数组", "arrStr"},
    {DataType::typeArrayInteger, "array_integer", "整数数组", "arrInt"},
    {DataType::typeArrayObject, "array_object", "对象数组", "arrObj"},
};

constexpr DataType kAll[] = {DataType::typeNumber, DataType::typeInteger, DataType::typeString,
    DataType::typeBoolean, DataType::typeObject, DataType::typeArrayNumber, DataType::typeArrayString,
    DataType::typeArrayInteger, DataType::typeArrayObject};

const Row& row(DataType type)
{
    // No range check is made, so the argument has to be a declared member.
    return kRows[static_cast<int>(type)];
}

} // namespace

const char* value(DataType type)
{
    return row(type).value;
}

const char* label(DataType type)
{
    return row(type).label;
}

const char* shortTag(DataType type)
{
    return row(type).tag;
}

DataType fromValue(std::string_view text)
{
    for (const auto& r : kRows) {
        if (text == r.value)
            return r.type;
    }
    throw ArgumentError("Unknown value: " + std::string(text));
}

DataType parseType(const Value& value)
{
    if (value.is_null())
        return DataType::typeString;
    // Must come before the `is_number` test, which accepts integers too: 3 gives `typeInteger` and
    // 3.5 falls through to `typeNumber`.
    if (value.is_number_integer())
        return DataType::typeInteger;
    if (value.is_number())
        return DataType::typeNumber;
    if (value.is_string())
        return DataType::typeString;
    if (value.is_boolean())
        return DataType::typeBoolean;
    if (value.is_object())
        return DataType::typeObject;
    if (value.is_array()) {
        // `front()` needs an element, so an empty array is settled first, as an array of strings.
        if (value.empty())
            return DataType::typeArrayString;
        // Only the first element decides: [1, 2.5] becomes `typeArrayInteger`.
        const Value& first = value.front();
        if (first.is_number_integer())
            return DataType::typeArrayInteger;
        if (first.is_number())
            return DataType::typeArrayNumber;
        // There is no boolean array type, so [true] counts as an array of strings.
        if (first.is_string() || first.is_boolean())
            return DataType::typeArrayString;
        if (first.is_object())
            return DataType::typeArrayObject;
        // Reached when the first element is null or itself an array: [[1]] gives plain
        // `typeString`, which cannot hold sub-parameters.
        return DataType::typeString;
    }
    return DataType::typeString;
}

bool canHoldSubParams(DataType type)
{
    return type != DataType::typeString && type != DataType::typeNumber && type != DataType::typeInteger;
}

bool isArray(DataType type)
{
    return type == DataType::typeArrayNumber || type == DataType::typeArrayString
        || type == DataType::typeArrayInteger || type == DataType::typeArrayObject;
}

const DataType* all(std::size_t* count)
{
    // The count is optional; a null pointer skips it.
    if (count)
        *count = std::size(kAll);
    return kAll;
}

} // namespace tarnis::DataTypes
