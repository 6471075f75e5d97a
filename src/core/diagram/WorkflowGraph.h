#pragma once

#include "diagram/DiagramModel.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <string>
#include <utility>
#include <vector>

namespace tarnis {

class NodeSlot;
class WorkflowNode;
using WorkflowNodePtr = std::shared_ptr<WorkflowNode>;

// An insertion-ordered set of nodes without repetition.
class NodeSet {
public:
    bool insert(const WorkflowNodePtr& node);
    bool contains(const WorkflowNode* node) const;
    const std::vector<WorkflowNodePtr>& items() const { return _items; }
    bool empty() const { return _items.empty(); }
    std::size_t size() const { return _items.size(); }
    void clear() { _items.clear(); }

private:
    std::vector<WorkflowNodePtr> _items;
};

// The workflow as a graph: nodes joined by links from output ports to input ports, read from the diagram model that
// the canvas shows, so that the engine runs the very nodes the user edits. It answers what the engine and the node
// editors ask (successors, upstream nodes, node lookup, begin node, links at a node) and reads and writes the
// document; it knows nothing of the view, the selection or gestures.
class WorkflowGraph final {
public:
    explicit WorkflowGraph(DiagramModel& model)
        : _model(model)
    {
    }
    WorkflowGraph(const WorkflowGraph&) = delete;
    WorkflowGraph& operator=(const WorkflowGraph&) = delete;

    DiagramModel& model() const { return _model; }

    // Reads a document into the (empty) model, then re-links nodes and slots. Throws when the document does not
    // read; nothing of it is stored then.
    void load(const std::string& document);
    // After loading: nodes rebuild their runtime links, and a stored port's slot without an owner finds its node.
    void bindRuntime();
    // Removes stored result badges (and their nodes' stored outputs), then gives the document.
    std::string serialize();
    void clearExecutionResult();

    // The targets of the links leaving the ports, each once, in link order; throws "未找到连接源组件" when a port
    // does not exist.
    std::vector<std::string> getTargetSlotIds(const std::vector<std::string>& portIds) const;
    void getTargetNodesWithSlots(const std::vector<std::string>& portIds, NodeSet& result) const;
    // Adds the run-time successors of the node: the nodes at the far end of its matching output slots' links.
    void getNextEffectiveNodes(const std::string& nodeId, NodeSet& result) const;
    // The same for a node the engine holds: what a run asks after every node, answered from a cache of each output
    // slot's successors that lives until the model's links or components change.
    void getNextEffectiveNodes(const WorkflowNode& node, NodeSet& result) const;
    // Every node upstream of the node, depth first, in the order found; a node on a cycle is its own predecessor.
    std::vector<std::string> getPredecessorNodeIds(const std::string& nodeId) const;
    // Upstream nodes whose output can feed the node: id → name.
    std::vector<std::pair<std::string, std::string>> getPredecessorNodeNames(const std::string& nodeId) const;
    // Null when no component has the id; throws Exception "未找到节点" when it is not a node.
    WorkflowNodePtr getNodeWithId(const std::string& id) const;
    // The first begin node among the components, or null.
    WorkflowNodePtr startNode() const;
    // Ids of the links that touch any port of the node, in link order.
    std::vector<std::string> linksOfNode(const std::string& nodeId) const;

private:
    DiagramModel& _model;
    mutable std::unordered_map<const NodeSlot*, std::vector<WorkflowNodePtr>> _successors;
    mutable std::uint64_t _successorsRevision = 0;
    mutable std::vector<const NodeSlot*> _slotScratch;
    // Nodes found by id, kept as long as the successor cache: a run names its sources' nodes on every pass.
    mutable std::unordered_map<std::string, std::weak_ptr<WorkflowNode>> _nodesById;
    mutable std::uint64_t _nodesByIdRevision = 0;
};

} // namespace tarnis
