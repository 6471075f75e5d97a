#pragma once

// For the node kinds' element readers only (node/NodeElementReaders.cpp): it includes simdjson.h, which only the
// files named in src/core/CMakeLists.txt may see.

#include "serialization/ElementFields.h"
#include "workflow/element/WorkflowNode.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace tarnis::node_element {

using element_fields::element;

// The keys `writeNodeJson` writes before a kind's own, in its order.
inline constexpr std::size_t kCommon = 9;
inline constexpr std::array<std::string_view, kCommon> kCommonKeys = {
    "typeKey", "id", "elementType", "name", "type", "inputParam", "outputParam", "inSlot", "outSlots"};

// The common keys followed by a kind's own.
template <std::size_t K>
constexpr std::array<std::string_view, kCommon + K> keysWith(const std::array<std::string_view, K>& own)
{
    std::array<std::string_view, kCommon + K> keys {};
    for (std::size_t i = 0; i < kCommon; ++i)
        keys[i] = kCommonKeys[i];
    for (std::size_t i = 0; i < K; ++i)
        keys[kCommon + i] = own[i];
    return keys;
}

// Whether the common values (the first kCommon of `at`) are in the form `writeNodeJson` writes for `typeKey`, and
// of texts that `normalNodeFromJson` takes without failing. Nothing is read or noted.
bool commonTaken(const element* common, std::string_view typeKey);

// A kind's map in the form its writer makes: the common keys and the kind's own, each once and nothing else, in
// any order; their values in `at`, in the order of `keys`.
template <std::size_t N>
bool match(const element& map, std::string_view typeKey, const std::array<std::string_view, N>& keys,
    std::array<element, N>& at)
{
    return element_fields::match(map, keys, at) && commonTaken(at.data(), typeKey);
}

// The common parts of a matched map, read as `normalNodeFromJson` reads them from a Value, with the same notes and
// errors: parts in the form their classes write are read straight, the others from a Value of just that part.
NodeParts parts(const element* common);

// The node's name as a kind's own reader looks it up (checkString of "name"), for the notes of its parts.
std::string nameForNotes(const element* common);

// A slot straight from the text, else as `NodeSlot::fromJson` reads it from a Value, noted under `part` when it
// cannot be read (nothing then, as for null).
NodeSlotPtr slot(const element& value, const std::function<std::string()>& part);

} // namespace tarnis::node_element
