/*
 * Turns boxes and the links between them into columns of positions, working on box indices rather
 * than ids. Links are first reduced to distinct pairs, a depth-first walk then cuts the loops, and
 * the topological order it leaves gives the columns by longest path. Rows are settled one column
 * at a time from the left, and coordinates come last, from box sizes and the fixed gaps. Each
 * stage reads what the one before has finished, so their order matters.
 */
#include "diagram/AutoLayout.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_set>

namespace tarnis {

namespace {

constexpr double kColumnGap = 120;
constexpr double kRowGap = 60;

} // namespace

std::unordered_map<std::string, DiagramPoint> layeredLayout(
    const std::vector<LayoutBox>& boxes, const std::vector<std::pair<std::string, std::string>>& links)
{
    std::unordered_map<std::string, DiagramPoint> placed;
    if (boxes.empty())
        return placed;
    const std::size_t count = boxes.size();
    std::unordered_map<std::string, std::size_t> index;
    // With a repeated id, emplace keeps the first box, so links naming that id attach to the first
    // one.
    for (std::size_t i = 0; i < count; ++i)
        index.emplace(boxes[i].id, i);

    // Visiting in reading order (left to right, then top down) makes the begin node and the flow as drawn win
    // where a loop must be cut.
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const DiagramPoint& p = boxes[a].position;
        const DiagramPoint& q = boxes[b].position;
        // Boxes at equal positions compare as neither smaller, and the stable sort then keeps
        // their input order.
        return p.x != q.x ? p.x < q.x : p.y < q.y;
    });
    std::vector<std::vector<std::size_t>> successors(count);
    std::unordered_set<std::uint64_t> seen;
    for (const auto& [from, to] : links) {
        const auto a = index.find(from);
        const auto b = index.find(to);
        // Links that leave the set of boxes, or join a box to itself, have no say in the layout.
        if (a == index.end() || b == index.end() || a->second == b->second)
            continue;
        // Both indices share one key, source in the upper half: 3 to 5 becomes (3 << 32) | 5. A
        // repeated link thus counts once in the mean row later. Indices must stay below 2^32.
        if (seen.insert((static_cast<std::uint64_t>(a->second) << 32) | b->second).second)
            successors[a->second].push_back(b->second);
    }

    // Depth-first from every node in reading order; a link to a node still on the path closes a loop and is left
    // out. What remains is acyclic, and its post-order reversed is a topological order.
    enum class Mark : char { none, onPath, done };
    std::vector<Mark> marks(count, Mark::none);
    std::vector<std::vector<std::size_t>> forward(count);
    std::vector<std::size_t> finished;
    finished.reserve(count);
    for (std::size_t root : order) {
        if (marks[root] != Mark::none)
            continue;
        std::vector<std::pair<std::size_t, std::size_t>> stack {{root, 0}};
        marks[root] = Mark::onPath;
        while (!stack.empty()) {
            // Both names refer into the stack, whose storage emplace_back may move, so neither may
            // be used after the push. Advancing next before descending lets the node resume at its
            // following link.
            auto& [node, next] = stack.back();
            if (next < successors[node].size()) {
                const std::size_t target = successors[node][next++];
                // With A to B and B to A walked from A, B to A is dropped. A link to a node
                // already done closes no loop and is kept below.
                if (marks[target] == Mark::onPath)
                    continue;
                forward[node].push_back(target);
                if (marks[target] == Mark::none) {
                    marks[target] = Mark::onPath;
                    stack.emplace_back(target, 0);
                }
            } else {
                marks[node] = Mark::done;
                finished.push_back(node);
                stack.pop_back();
            }
        }
    }
    std::reverse(finished.begin(), finished.end());

    // Longest path from the sources gives each node its column.
    std::vector<std::size_t> column(count, 0);
    std::vector<std::vector<std::size_t>> predecessors(count);
    for (std::size_t node : finished) {
        for (std::size_t target : forward[node]) {
            // Links A to B, B to C and A to C put C in column max(1, 2) = 2. column[node] is final
            // here, because its predecessors come earlier in finished.
            column[target] = std::max(column[target], column[node] + 1);
            predecessors[target].push_back(node);
        }
    }
    // The early return for no boxes guarantees that max_element has an element to point at.
    const std::size_t columns = *std::max_element(column.begin(), column.end()) + 1;
    std::vector<std::vector<std::size_t>> members(columns);
    for (std::size_t node : order)
        members[column[node]].push_back(node);

    // Rows: a node sits near the mean row of its predecessors, so that chains run straight.
    std::vector<double> row(count, 0);
    for (std::size_t c = 0; c < columns; ++c) {
        auto& inColumn = members[c];
        std::vector<double> key(count, 0);
        for (std::size_t position = 0; position < inColumn.size(); ++position) {
            const std::size_t node = inColumn[position];
            // This holds just for the first column, since a node with a predecessor is at least in
            // column 1. Its nodes keep their reading order.
            if (predecessors[node].empty()) {
                key[node] = static_cast<double>(position);
                continue;
            }
            // Predecessors sit in columns further left, so their rows are already set: rows 0 and
            // 3 give the key 1.5.
            double sum = 0;
            for (std::size_t from : predecessors[node])
                sum += row[from];
            key[node] = sum / static_cast<double>(predecessors[node].size());
        }
        std::stable_sort(inColumn.begin(), inColumn.end(), [&](std::size_t a, std::size_t b) { return key[a] < key[b]; });
        for (std::size_t position = 0; position < inColumn.size(); ++position)
            row[inColumn[position]] = static_cast<double>(position);
    }

    double left = std::numeric_limits<double>::max();
    double top = std::numeric_limits<double>::max();
    for (const auto& box : boxes) {
        left = std::min(left, box.position.x);
        top = std::min(top, box.position.y);
    }
    double x = left;
    for (std::size_t c = 0; c < columns; ++c) {
        double widest = 0;
        double y = top;
        for (std::size_t node : members[c]) {
            placed[boxes[node].id] = DiagramPoint {x, y};
            y += boxes[node].size.height + kRowGap;
            widest = std::max(widest, boxes[node].size.width);
        }
        // With left at 50 and a widest box of 200, the next column starts at 50 + 200 + 120 = 370.
        x += widest + kColumnGap;
    }
    return placed;
}

} // namespace tarnis
