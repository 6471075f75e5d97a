#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tarnis {

// A runtime value: null is "nothing"; integers are 64-bit, decimals double; maps keep insertion order.
using Value = nlohmann::ordered_json;

// The text form of a value wherever it is put into text: text unchanged, integers in decimal, decimals in their
// shortest exact form (whole ones with ".0"), lists "[a, b]", maps "{k: v}", nothing "null".
std::string textOf(const Value& value);

// The shortest exact text of a decimal number, whole numbers with ".0", large and tiny ones in exponent form.
std::string textOfDouble(double value);

// Length of a UTF-8 text in UTF-16 code units, the unit in which the program counts text lengths.
std::size_t utf16Length(std::string_view utf8);

// The field `key` of a map; a shared null when the value is not a map or has no such field.
const Value& field(const Value& map, std::string_view key);

// Case-insensitive comparison of a text against "null".
bool isNullText(std::string_view text);

} // namespace tarnis
