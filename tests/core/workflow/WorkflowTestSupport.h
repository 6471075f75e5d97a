#pragma once

#include "common/Failure.h"
#include "json/Value.h"

#include <functional>
#include <string>
#include <vector>

namespace tarnis::test {

// The text of the failure an action raises, or "<no failure>".
inline std::string failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Failure& failure) {
        return failure.text();
    }
    return "<no failure>";
}

// The keys of a JSON map in order.
inline std::vector<std::string> keysOf(const Value& map)
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : map.items())
        keys.push_back(key);
    return keys;
}

} // namespace tarnis::test
