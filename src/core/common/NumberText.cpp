/*
 * Turns text into a double, or tells whether it is a whole number, without depending on the
 * locale. parseDecimalText trims blanks, takes off the sign, handles the two words, checks the
 * shape by hand and only then lets from_chars convert. The sign is applied at the very end.
 */
#include "common/NumberText.h"

#include <charconv>
#include <limits>
#include <string>

namespace tarnis {

namespace {

// A fixed ASCII set, so the result does not change with the C locale as isspace could.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::optional<double> parseDecimalText(std::string_view text)
{
    text = trimmed(text);
    bool negative = false;
    // from_chars rejects a leading '+', so the sign is removed here. Only one is taken: "+-5"
    // fails below for want of digits.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // The words are case-sensitive, and a sign before NaN is accepted and dropped.
    if (text == "NaN")
        return std::numeric_limits<double>::quiet_NaN();
    if (text == "Infinity")
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();

    // Validate the shape first: from_chars alone would accept a prefix and words such as "inf".
    std::size_t i = 0;
    // Counts digits on both sides of the point, so "5." and ".5" pass while "." alone does not.
    std::size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        std::size_t expDigits = 0;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
            ++expDigits;
        }
        // An exponent mark needs at least one digit: "1e" and "1e+" are rejected.
        if (expDigits == 0)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;

    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // from_chars leaves value unchanged when out of range, so the result is chosen here: "1e400"
    // becomes infinity and "1e-400" zero.
    if (ec == std::errc::result_out_of_range) {
        // Too large gives infinity, too small zero, as the platform parser does.
        const std::size_t ePos = text.find_first_of("eE");
        const bool tiny = ePos != std::string_view::npos && ePos + 1 < text.size() && text[ePos + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc() || ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Checks characters only, so there is no limit on length and a passing text may not fit an integer
// type.
bool isDecimalIntegerText(std::string_view text)
{
    text = trimmed(text);
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
        text.remove_prefix(1);
    if (text.empty())
        return false;
    for (char c : text) {
        if (!isDigit(c))
            return false;
    }
    return true;
}

} // namespace tarnis
