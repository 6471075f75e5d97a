/*
 * Turns JSON values into integers, texts, booleans and lists, falling back to the caller's
 * default, an empty list or nothing when a value does not fit. The scalar readers deal with null
 * and a directly matching type first, then go by the value's text form, so the text "12" reads as
 * the integer 12. JSON integers pass through int64Of and written ones through parseIntText; both
 * keep to the signed 64-bit range.
 */
#include "json/JsonReaders.h"

#include <cctype>
#include <charconv>

namespace tarnis {

namespace {

std::string_view trimmed(std::string_view text)
{
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::optional<std::int64_t> int64Of(const Value& value)
{
    // Must come first: the JSON library's is_number_integer is also true for unsigned numbers, so
    // large ones would reach the signed branch and wrap.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

bool isNothing(const Value& value)
{
    if (value.is_null())
        return true;
    if (value.is_string())
        return isNullText(value.get_ref<const std::string&>());
    return false;
}

std::optional<std::string> checkString(const Value& value, std::optional<std::string> defaultValue)
{
    if (value.is_null())
        return defaultValue;
    std::string text = textOf(value);
    // Catches a stored string that spells null, which the type test above lets through.
    if (isNullText(text))
        return defaultValue;
    return text;
}

std::optional<std::int64_t> parseIntText(std::string_view text)
{
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // The sign is already gone, so "-0x10" gives -16. A bare "0x" stays decimal and fails at the
    // "x".
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return std::nullopt;
    for (char c : text) {
        if (base == 10 ? !std::isdigit(static_cast<unsigned char>(c)) : !std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    // Digits too large for 64 unsigned bits end here with an error code; the signed limits are
    // tested below.
    if (ec != std::errc() || ptr != text.data() + text.size())
        return std::nullopt;
    constexpr std::uint64_t limit = static_cast<std::uint64_t>(INT64_MAX);
    if (negative) {
        if (magnitude > limit + 1)
            return std::nullopt;
        // The magnitude of INT64_MIN, 9223372036854775808, has no positive signed counterpart to
        // negate, so it is returned directly.
        return magnitude == limit + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    }
    // Hexadecimal is read as a magnitude, not a bit pattern: 0xFFFFFFFFFFFFFFFF gives nothing
    // rather than -1.
    if (magnitude > limit)
        return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

std::int64_t checkInt(const Value& value, std::int64_t defaultValue)
{
    if (value.is_null())
        return defaultValue;
    if (auto number = int64Of(value))
        return *number;
    // Texts are parsed; decimals and integers beyond 64 bits fail that parse as well.
    return parseIntText(textOf(value)).value_or(defaultValue);
}

bool checkBool(const Value& value, bool defaultValue)
{
    if (value.is_null())
        return defaultValue;
    if (value.is_boolean())
        return value.get<bool>();
    // The comparison is exact, so the text "True" gives the default.
    const std::string text = textOf(value);
    if (text == "true")
        return true;
    if (text == "false")
        return false;
    return defaultValue;
}

std::vector<Value> parseList(const Value& value)
{
    if (!value.is_array())
        return {};
    return std::vector<Value>(value.begin(), value.end());
}

void noteSkippedEntries(const Value& list, const char* what)
{
    if (!ReadNotes::collecting() || isNothing(list))
        return;
    if (!list.is_array()) {
        ReadNotes::add(std::string(what) + "列表不是 JSON 数组，已略去");
        return;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        // This test must stay the same as the one in parseMapList, or the notes would not match
        // what is skipped. Positions count from 1 for the reader.
        if (!list[i].is_object())
            ReadNotes::add("第 " + std::to_string(i + 1) + " 个" + what + "不是 JSON 对象，已略去");
    }
}

std::vector<std::string> parseStringList(const Value& value)
{
    std::vector<std::string> result;
    if (!value.is_array())
        return result;
    for (const auto& element : value) {
        // Tests the type, not the text form: ["a", 5, "a"] gives "a" twice and drops the 5.
        if (element.is_string())
            result.push_back(element.get<std::string>());
    }
    return result;
}

} // namespace tarnis
