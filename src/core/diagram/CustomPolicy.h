#pragma once

#include "diagram/DiagramModel.h"
#include "workflow/types/NodeAction.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnis {

class WorkflowNode;
class NodeSlot;
struct NodeChangeEvent;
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

// The designer's graph operations over the canvas model: placing nodes with their ports, connecting ports, and the
// graph questions of the engine and the editors (successors, upstream nodes, node lookup, begin node).
class CustomPolicy {
public:
    static constexpr double kNodeWidth = 260;
    static constexpr double kPortSize = 12;

    explicit CustomPolicy(DiagramModel& model);
    virtual ~CustomPolicy();
    CustomPolicy(const CustomPolicy&) = delete;
    CustomPolicy& operator=(const CustomPolicy&) = delete;

    DiagramModel& model() const { return _model; }

    std::string addNode(const WorkflowNodePtr& node, std::optional<DiagramPoint> position = std::nullopt);
    void ensureStartNodePosition();
    void buildNodeSlotComponents(const std::string& nodeComponentId);
    void buildNodeSlotComponent(const WorkflowNodePtr& node, const std::shared_ptr<NodeSlot>& slot);
    void resetSizeOfNode(const WorkflowNode& node);
    void onNodeChanged(const NodeChangeEvent& event);

    bool isConnectionAllow(const DiagramComponent& a, const DiagramComponent& b) const;
    bool connectPorts(const std::string& sourceId, const std::optional<std::string>& targetId);

    std::vector<std::string> getTargetSlotIds(const std::vector<std::string>& portIds) const;
    void getTargetNodesWithSlots(const std::vector<std::string>& portIds, NodeSet& result) const;
    // Adds the run-time successors of the node; throws "未找到连接源组件" when a matching slot has no port.
    void getNextEffectiveNodes(const std::string& nodeId, NodeSet& result) const;
    std::vector<std::string> getPredecessorNodeIds(const std::string& nodeId) const;
    std::vector<std::pair<std::string, std::string>> getPredecessorNodeNames(const std::string& nodeId) const;
    // Null when no component has the id; throws Exception "未找到节点" when it is not a node.
    WorkflowNodePtr getNodeWithId(const std::string& id) const;
    WorkflowNodePtr startNode() const;
    WorkflowNodePtr selectedNode() const;

    const std::optional<std::string>& selectedComponentId() const { return _selectedComponentId; }
    void setSelectedComponentId(std::optional<std::string> id);
    const WorkflowNodePtr& addingNode() const { return _addingNode; }
    void setAddingNode(WorkflowNodePtr node);
    void highlightComponent(const std::string& id);
    void hideComponentHighlight(const std::string& id);
    void raiseUpdateState();

    void doNodeAction(NodeAction action, const std::string& nodeId);
    void clearExecutionResult();

    // Puts back a fragment kept aside (undo), re-joining its nodes to this policy.
    void restoreFragment(const DiagramFragment& fragment);
    // The nodes (begin nodes left out: a workflow has one) with the links among them, as a text for the clipboard.
    std::string copyNodes(const std::vector<std::string>& nodeIds) const;
    // Places copies of copied nodes, shifted by `offset`, with fresh ids throughout; gives the new node ids.
    // Throws a Failure when the text is not such a copy.
    std::vector<std::string> pasteNodes(const std::string& text, DiagramPoint offset);

    std::string serialize();
    void deserialize(const std::string& text);
    virtual void clearAll();
    void buildRuntimeContext();

    std::function<void()> updateCallback;
    std::function<void(const WorkflowNodePtr&)> nodeDetailCallback;
    // Runs one node on its own for the "独立运行" action; the task editor fills it in.
    std::function<void(const WorkflowNodePtr&)> runNodeCallback;
    // Refreshes a plugin node's method from the plugin registry for the "更新" action.
    std::function<void(const WorkflowNodePtr&)> updateNodeCallback;

private:
    void _listenTo(const WorkflowNodePtr& node);
    void _adopt(const WorkflowNodePtr& node);
    std::shared_ptr<DiagramComponent> _newPort(const std::shared_ptr<NodeSlot>& slot) const;

    DiagramModel& _model;
    std::optional<std::string> _selectedComponentId;
    WorkflowNodePtr _addingNode;
    // Identity of this policy as a listener of node change events.
    std::shared_ptr<int> _listenerToken = std::make_shared<int>(0);
};

} // namespace tarnis
