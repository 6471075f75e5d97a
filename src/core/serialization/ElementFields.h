#pragma once

// For the element readers only (see SerDes::registerElementReader): it includes simdjson.h, which only the files
// named in src/core/CMakeLists.txt may see.

#include "json/Value.h"

#include <simdjson.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnis::element_fields {

using simdjson::dom::element;
using simdjson::dom::element_type;

// The values of a map's keys, each there exactly once and no other key with them, whatever their order. A repeated
// or unknown key, or a missing one, is a form the writer never makes: false, and the caller leaves the map to the
// Value reader. The writer's order is tried first, which makes the usual match one comparison per key.
template <std::size_t N>
bool match(const element& map, const std::array<std::string_view, N>& keys, std::array<element, N>& values)
{
    static_assert(N <= 32);
    simdjson::dom::object object;
    if (map.get_object().get(object) != simdjson::SUCCESS)
        return false;
    std::uint32_t seen = 0;
    std::size_t next = 0;
    for (const auto field : object) {
        std::size_t at = next < N && keys[next] == field.key ? next : N;
        for (std::size_t i = 0; at == N && i < N; ++i) {
            if (keys[i] == field.key)
                at = i;
        }
        if (at == N || (seen & (1u << at)) != 0)
            return false;
        seen |= 1u << at;
        values[at] = field.value;
        next = at + 1;
    }
    return seen == (N == 32 ? ~0u : (1u << N) - 1);
}

inline bool text(const element& value, std::string_view& out)
{
    return value.get_string().get(out) == simdjson::SUCCESS;
}

// A text as the lenient readers' checkString takes it: nothing for null and for a text "null" in any letter case.
// False for anything that is not a text or null, which checkString would turn into text first.
inline bool optionalText(const element& value, std::optional<std::string>& out)
{
    if (value.is_null()) {
        out.reset();
        return true;
    }
    std::string_view view;
    if (!text(value, view))
        return false;
    if (isNullText(view))
        out.reset();
    else
        out.emplace(view);
    return true;
}

// A signed integer as the JSON library reads it; unsigned numbers beyond the signed range are left to it.
inline bool integer(const element& value, std::int64_t& out)
{
    return value.type() == element_type::INT64 && value.get_int64().get(out) == simdjson::SUCCESS;
}

inline bool boolean(const element& value, bool& out)
{
    return value.get_bool().get(out) == simdjson::SUCCESS;
}

} // namespace tarnis::element_fields
