#pragma once

// Small helpers the benchmarks share: this process's memory figures, and placing and linking nodes on a graph.

#include "diagram/MyPolicySet.h"
#include "workflow/element/NodeSlot.h"
#include "workflow/element/WorkflowNode.h"

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace tarnis::bench {

// A field of /proc/self/status ("VmRSS", "VmHWM") in MB.
inline double statusMb(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::stod(line.substr(prefix.size())) / 1024.0; // kB
    }
    return 0;
}

// Starts the peak resident size (VmHWM) afresh, so that it tells one step's peak; false where the kernel refuses.
inline bool resetPeakRss()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

template <class T>
std::shared_ptr<T> place(MyPolicySet& graph, double x)
{
    auto node = WorkflowNode::make<T>();
    graph.addNode(node, DiagramPoint {x, 0.0});
    return node;
}

inline void link(MyPolicySet& graph, const WorkflowNodePtr& from, const WorkflowNodePtr& to, std::size_t slot = 0)
{
    if (!graph.connectPorts(from->allOutSlots().at(slot)->id, to->inSlot->id))
        throw std::runtime_error("link refused");
}

} // namespace tarnis::bench
