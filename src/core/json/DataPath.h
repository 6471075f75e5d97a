#pragma once

#include "json/Value.h"

#include <string>
#include <string_view>
#include <vector>

namespace tarnis {

// Splits a dot-separated path into its segments; the empty path has none.
std::vector<std::string> splitPath(std::string_view path);

// Reads a data path over a node's stored output map: segments name map entries, "[]" steps into the first element
// of a non-empty list. The empty path gives the whole map; any mismatch gives nothing (null).
Value rawDataFromPath(const Value& output, std::string_view path);
// The same without a copy: the value inside `output`, or null when there is none. This runs for every input of
// every node executed, so it walks the path in place.
const Value* dataAtPath(const Value& output, std::string_view path);

// Reads an import path such as "data.list[1].name" over a sample result; any mismatch gives nothing (null).
Value parseDataFromPath(const Value& data, std::string_view path);

// Splits "nodeId.data.path" at its first "." into the node id and the data path (empty when there is no ".").
std::pair<std::string, std::string> splitNodeDataPath(std::string_view text);

} // namespace tarnis
