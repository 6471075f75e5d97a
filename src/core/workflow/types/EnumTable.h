#pragma once

#include "common/Failure.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Tables behind the model's small enumerations: each member with its stored value and its Chinese label. Reading a
// stored value that names no member fails with "Unknown value: " + the value.

namespace tarnis {

template <class E>
struct EnumRow {
    E member;
    const char* value;
    const char* label;
};

template <class E>
struct CodedEnumRow {
    E member;
    std::int64_t code;
    const char* label;
};

template <class Row, std::size_t N, class E>
const Row& enumRowOf(const Row (&rows)[N], E member)
{
    for (const auto& row : rows) {
        if (row.member == member)
            return row;
    }
    return rows[0];
}

template <class E, std::size_t N>
E enumFromValue(const EnumRow<E> (&rows)[N], std::string_view text)
{
    for (const auto& row : rows) {
        if (text == row.value)
            return row.member;
    }
    throw ArgumentError("Unknown value: " + std::string(text));
}

template <class E, std::size_t N>
bool enumHasValue(const EnumRow<E> (&rows)[N], std::string_view text)
{
    for (const auto& row : rows) {
        if (text == row.value)
            return true;
    }
    return false;
}

template <class E, std::size_t N>
E enumFromCode(const CodedEnumRow<E> (&rows)[N], std::int64_t code)
{
    for (const auto& row : rows) {
        if (row.code == code)
            return row.member;
    }
    throw ArgumentError("Unknown value: " + std::to_string(code));
}

} // namespace tarnis
