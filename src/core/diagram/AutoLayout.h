#pragma once

#include "diagram/DiagramTypes.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarnis {

struct LayoutBox {
    std::string id;
    DiagramPoint position; // where it stands now: the order within a column follows it where links say nothing
    DiagramSize size;
};

// Lays nodes out left to right by their links: a node goes one column right of its furthest predecessor among
// `boxes` (links back into a loop are left out), a column's nodes are ordered by the mean row of their
// predecessors, then by where they stood. The columns start at the top left corner of the boxes as they stand.
// Gives the new top left corner of every box.
std::unordered_map<std::string, DiagramPoint> layeredLayout(
    const std::vector<LayoutBox>& boxes, const std::vector<std::pair<std::string, std::string>>& links);

} // namespace tarnis
