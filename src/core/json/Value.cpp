/*
 * Renders Values as display text and offers small helpers for text length, map lookup and null
 * words. `textOf` returns a string's own text and hands other kinds to `appendText`, which
 * recurses through lists and maps, appending to one shared output string. Decimals go through
 * `appendDouble`, so they look the same alone and nested. The result is not JSON: strings and keys
 * are written without quotes or escapes.
 */
#include "json/Value.h"

#include <QString>
#include <QUtf8StringView>

#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdio>

namespace tarnis {

namespace {

void appendText(std::string& out, const Value& value);

void appendDouble(std::string& out, double value)
{
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-Infinity" : "Infinity";
        return;
    }
    // Zero must be handled before the whole-number path, where the cast to an integer would lose
    // the sign of -0.0.
    if (value == 0) {
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    // A whole number below 2^53 is its integer digits: the layout below would give the same, at several times the
    // cost (counters and indexes are printed on every pass of a loop).
    if (std::abs(value) < 9007199254740992.0 && value == std::trunc(value)) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(value)).ptr;
        out.append(digits, end);
        out += ".0";
        return;
    }
    // Shortest round-trip digits in scientific form, laid out like ECMAScript's Number-to-string.
    char buf[64];
    // The digits and the exponent are taken apart and laid out again: 1234.5 arrives as
    // "1.2345e+03", giving digits "12345", k = 5 and n = 4, where n is the position of the decimal
    // point counted from the first digit.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    bool negative = false;
    std::size_t pos = 0;
    if (sci[0] == '-') {
        negative = true;
        pos = 1;
    }
    const std::size_t ePos = sci.find('e');
    std::string digits;
    for (std::size_t i = pos; i < ePos; ++i) {
        if (sci[i] != '.')
            digits += sci[i];
    }
    const int exponent = std::stoi(sci.substr(ePos + 1));
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1;

    if (negative)
        out += '-';
    // Whole numbers from 2^53 up to below 1e21 are padded with zeros: 1e20 has k = 1 and n = 21,
    // so 20 zeros follow the "1".
    if (k <= n && n <= 21) {
        out += digits;
        out.append(static_cast<std::size_t>(n - k), '0');
        out += ".0";
    } else if (0 < n && n <= 21) {
        // The point falls inside the digits: with n = 4, "12345" becomes "1234.5".
        out += digits.substr(0, static_cast<std::size_t>(n));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        // Small fractions get -n zeros after the point: 0.00015 has digits "15" and n = -3, giving
        // "0.00015".
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out += digits;
    } else {
        // The rest keeps an exponent, without leading zeros: 1e21 gives "1e+21" and 1.5e-7 gives
        // "1.5e-7". The sign is written separately because `std::abs` drops it.
        out += digits[0];
        if (k > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += n - 1 >= 0 ? "+" : "-";
        out += std::to_string(std::abs(n - 1));
    }
}

void appendText(std::string& out, const Value& value)
{
    switch (value.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
        out += "null";
        break;
    case Value::value_t::string:
        out += value.get_ref<const std::string&>();
        break;
    case Value::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        break;
    case Value::value_t::number_integer:
        out += std::to_string(value.get<std::int64_t>());
        break;
    case Value::value_t::number_unsigned:
        out += std::to_string(value.get<std::uint64_t>());
        break;
    case Value::value_t::number_float:
        appendDouble(out, value.get<double>());
        break;
    case Value::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& item : value) {
            if (!first)
                out += ", ";
            first = false;
            appendText(out, item);
        }
        out += ']';
        break;
    }
    case Value::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : value.items()) {
            if (!first)
                out += ", ";
            first = false;
            out += key;
            out += ": ";
            appendText(out, item);
        }
        out += '}';
        break;
    }
    case Value::value_t::binary:
        out += "[binary]";
        break;
    }
}

} // namespace

std::string textOf(const Value& value)
{
    if (value.is_string())
        return value.get<std::string>();
    std::string out;
    appendText(out, value);
    return out;
}

std::string textOfDouble(double value)
{
    std::string out;
    appendDouble(out, value);
    return out;
}

// Relies on the validity check coming first: the loop judges each character by its lead byte
// alone. "é😀" is six bytes and counts 1 + 2 = 3 units.
std::size_t utf16Length(std::string_view utf8)
{
    // Bytes that are not UTF-8 count as the U+FFFD that the text is shown and matched with.
    if (!QUtf8StringView(utf8.data(), static_cast<qsizetype>(utf8.size())).isValidUtf8())
        return static_cast<std::size_t>(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).size());
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if ((byte & 0xC0) == 0x80)
            continue; // continuation byte
        units += byte >= 0xF0 ? 2 : 1; // four-byte sequences are surrogate pairs
    }
    return units;
}

// A missing key, a non-map and a stored null all read as null, so lookups can be chained without
// checks. The reference may point into `map`, so `map` must outlive its use.
const Value& field(const Value& map, std::string_view key)
{
    static const Value nothing;
    if (!map.is_object())
        return nothing;
    auto it = map.find(key);
    return it == map.end() ? nothing : *it;
}

bool isNullText(std::string_view text)
{
    // Checked first, so that the loop can index four bytes without running past the end.
    if (text.size() != 4)
        return false;
    static constexpr char kNull[] = "null";
    for (std::size_t i = 0; i < 4; ++i) {
        char c = text[i];
        // Folds ASCII capitals only, independent of locale: "NULL" and "Null" match, while " null"
        // already failed on length.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kNull[i])
            return false;
    }
    return true;
}

} // namespace tarnis
