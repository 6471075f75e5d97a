#pragma once

// The large workflow the benchmarks share: 5,000 nodes of four kinds on a grid, each linked from its first output
// slot to the next node's input slot, the last back to the first.

#include "diagram/MyPolicySet.h"
#include "node/WorkflowNodeCondition.h"
#include "node/WorkflowNodeOperation.h"
#include "node/WorkflowNodeRegex.h"
#include "node/WorkflowNodeStringConcatenation.h"
#include "workflow/element/NodeSlot.h"

#include <chrono>
#include <string>
#include <vector>

namespace tarnis::bench {

constexpr int kNodes = 5'000;

inline double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline WorkflowNodePtr makeNode(int index)
{
    switch (index % 4) {
    case 0: {
        auto node = WorkflowNode::make<WorkflowNodeStringConcatenation>();
        node->pattern = "第 {{n}} 项";
        return node;
    }
    case 1: {
        auto node = WorkflowNode::make<WorkflowNodeOperation>();
        node->left()->inputValue = std::to_string(index);
        node->right()->inputValue = "0.5";
        return node;
    }
    case 2: {
        auto node = WorkflowNode::make<WorkflowNodeRegex>();
        node->source()->inputValue = "a=1;b=2";
        node->regex()->inputValue = "(\\w)=(\\d)";
        node->format = "$1:$2";
        return node;
    }
    default:
        return WorkflowNode::make<WorkflowNodeCondition>();
    }
}

// Named nodes show their names on the canvas; the stores' figures were measured with unnamed ones.
inline void buildDiagram(MyPolicySet& graph, bool named = false)
{
    std::vector<WorkflowNodePtr> nodes;
    nodes.reserve(kNodes);
    for (int i = 0; i < kNodes; ++i) {
        auto node = makeNode(i);
        if (named)
            node->name = "节点 " + std::to_string(i + 1);
        graph.addNode(node, DiagramPoint {300.0 * (i % 100), 200.0 * (i / 100)});
        nodes.push_back(std::move(node));
    }
    for (int i = 0; i < kNodes; ++i) {
        const auto& from = nodes[static_cast<std::size_t>(i)];
        const auto& to = nodes[static_cast<std::size_t>((i + 1) % kNodes)];
        graph.connectPorts(from->allOutSlots().at(0)->id, to->inSlot->id);
    }
}

} // namespace tarnis::bench
