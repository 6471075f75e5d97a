/*
 * Judges whether a header name and value can be sent as they are, and words the refusal when they
 * cannot. headerProblem tests the name before the value, so the message about a bad value can
 * quote the name unescaped. No function keeps state, so they may be called in any order.
 */
#include "net/HttpHeaderCheck.h"

#include <algorithm>
#include <cstdio>

namespace tarnis {

namespace {

bool isTokenCharacter(unsigned char c)
{
    // Explicit ranges keep the locale out of it; bytes from 0x80 up fail here and in the list
    // below.
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// The name as it may appear in a one-line message: control characters written as escapes.
std::string printableName(std::string_view name)
{
    std::string text;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r')
            text += "\\r";
        else if (c == '\n')
            text += "\\n";
        else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        } else
            text += c;
    }
    return text;
}

} // namespace

bool isHttpToken(std::string_view name)
{
    // all_of is true for an empty range, so emptiness needs its own test.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return isTokenCharacter(static_cast<unsigned char>(c));
    });
}

bool isSafeHeaderValue(std::string_view value)
{
    return std::none_of(value.begin(), value.end(), [](char c) {
        // Where char is signed, UTF-8 bytes would be negative and count as below 0x20 without this
        // cast.
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\t') || byte == 0x7F;
    });
}

std::optional<std::string> headerProblem(std::string_view name, std::string_view value)
{
    if (!isHttpToken(name))
        return "请求头名称 \"" + printableName(name) + "\" 无效（只能使用字母、数字和 !#$%&'*+-.^_`|~），未发送请求";
    if (!isSafeHeaderValue(value))
        return "请求头 \"" + std::string(name) + "\" 的值含有换行等控制字符，未发送请求";
    return std::nullopt;
}

} // namespace tarnis
