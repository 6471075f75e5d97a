#pragma once

#include "json/ReadNotes.h"
#include "json/Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Lenient readers for stored JSON: a missing, null or malformed field gives the default instead of failing the file.
// "Nothing" is a null value (an absent field reads as null through `field`).

namespace tarnis {

// The value as a 64-bit integer: a JSON integer within the signed 64-bit range, nothing for anything else. An
// unsigned JSON integer above that range is no 64-bit integer; taken as one it would wrap around to a negative number.
// Every integer read from JSON goes through here.
std::optional<std::int64_t> int64Of(const Value& value);

std::optional<std::string> checkString(const Value& value, std::optional<std::string> defaultValue = std::nullopt);
std::int64_t checkInt(const Value& value, std::int64_t defaultValue = 0);
bool checkBool(const Value& value, bool defaultValue = false);

// Parses an integer as the platform's integer parser does: optional sign and decimal digits, or hexadecimal digits
// after 0x; blanks around it are ignored. Nothing for anything else, including values beyond 64 bits.
std::optional<std::int64_t> parseIntText(std::string_view text);

// True when the value is nothing or its text form is "null" in any letter case.
bool isNothing(const Value& value);

// A map built by `builder`, or `defaultValue` when the value is not a map or the builder fails.
template <class T, class Builder>
T parseMap(const Value& value, T defaultValue, Builder&& builder)
{
    if (isNothing(value) || !value.is_object())
        return defaultValue;
    try {
        return builder(value);
    } catch (...) {
        return defaultValue;
    }
}

// As parseMap, but a value that is there and cannot be built is noted in the open ReadNotes as unreadable: `part()`
// names it (called only then) and `outcome` says what took its place.
template <class T, class Builder, class Part>
T parseMapNoted(const Value& value, T defaultValue, Builder&& builder, Part&& part, const char* outcome)
{
    if (isNothing(value))
        return defaultValue;
    if (!value.is_object()) {
        ReadNotes::unreadable(part(), "不是 JSON 对象", outcome);
        return defaultValue;
    }
    try {
        return builder(value);
    } catch (const std::exception& error) {
        ReadNotes::unreadable(part(), error, outcome);
        return defaultValue;
    } catch (...) {
        ReadNotes::unreadable(part(), "未知错误", outcome);
        return defaultValue;
    }
}

template <class T, class Builder>
std::shared_ptr<T> parseMapNull(const Value& value, Builder&& builder)
{
    return parseMap<std::shared_ptr<T>>(value, nullptr, std::forward<Builder>(builder));
}

// The elements of a list, or an empty list for anything else.
std::vector<Value> parseList(const Value& value);

// The texts of a list; elements that are not texts are skipped.
std::vector<std::string> parseStringList(const Value& value);

// Notes in the open ReadNotes what parseMapList skips of a stored list: each entry that is not a map, or the whole
// value when it is neither a list nor nothing. `what` names one entry ("数据表").
void noteSkippedEntries(const Value& list, const char* what);

// Builds each map element of a list; other elements are skipped and results that are nothing or not a T are
// dropped. A builder's failure propagates so that one malformed element fails the enclosing object.
template <class T, class Builder>
std::vector<std::shared_ptr<T>> parseMapList(const Value& value, Builder&& builder)
{
    std::vector<std::shared_ptr<T>> result;
    if (!value.is_array())
        return result;
    for (const auto& element : value) {
        if (!element.is_object())
            continue;
        auto built = builder(element);
        if (!built)
            continue;
        if (auto typed = std::dynamic_pointer_cast<T>(built))
            result.push_back(std::move(typed));
    }
    return result;
}

} // namespace tarnis
