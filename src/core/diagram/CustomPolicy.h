#pragma once

#include "diagram/DiagramModel.h"
#include "diagram/WorkflowGraph.h"
#include "workflow/types/NodeAction.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnis {

class NodeSlot;
struct NodeChangeEvent;

// Nodes read from the clipboard with fresh ids, not yet placed: where each goes and the links among them.
struct NodeCopy {
    struct Link {
        std::string source;
        std::string target;
        std::vector<DiagramPoint> points; // kept only when the link has joints
    };
    std::vector<std::pair<WorkflowNodePtr, DiagramPoint>> nodes;
    std::vector<Link> links;
};

// The designer's editing of the canvas model: placing nodes with their ports, connecting ports, the node selection,
// node actions and the clipboard. The graph questions of the engine and the editors are the workflow graph's; the
// policy answers them through it.
class CustomPolicy {
public:
    static constexpr double kNodeWidth = 260;
    static constexpr double kPortSize = 12;

    explicit CustomPolicy(DiagramModel& model);
    virtual ~CustomPolicy();
    CustomPolicy(const CustomPolicy&) = delete;
    CustomPolicy& operator=(const CustomPolicy&) = delete;

    DiagramModel& model() const { return _model; }
    WorkflowGraph& graph() { return _graph; }
    const WorkflowGraph& graph() const { return _graph; }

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

    // Whether a link from the source port to the target would be a valid edge that does not exist yet.
    bool canConnect(const std::string& sourceId, const std::string& targetId) const;

    // Puts back a fragment kept aside (undo), re-joining its nodes to this policy.
    void restoreFragment(const DiagramFragment& fragment);
    // The nodes (begin nodes left out: a workflow has one) with the links among them, as a text for the clipboard.
    std::string copyNodes(const std::vector<std::string>& nodeIds) const;
    // Places copies of copied nodes, shifted by `offset`, with fresh ids throughout; gives the new node ids.
    // Throws a Failure when the text is not such a copy.
    std::vector<std::string> pasteNodes(const std::string& text, DiagramPoint offset);
    // The two halves of pasting: reading a copy (throws like pasteNodes, places nothing) and placing it.
    static NodeCopy readCopy(const std::string& text, DiagramPoint offset);
    std::vector<std::string> placeCopy(const NodeCopy& copy);

    std::string serialize();
    void deserialize(const std::string& text);
    virtual void clearAll();
    void buildRuntimeContext();

    std::function<void()> updateCallback;
    std::function<void(const WorkflowNodePtr&)> nodeDetailCallback;
    // Runs one node on its own for the "独立运行" action; the task editor fills it in.
    std::function<void(const WorkflowNodePtr&)> runNodeCallback;
    // Runs the workflow (or goes on with the paused run) until it reaches the node, for the "运行到此处" action.
    std::function<void(const WorkflowNodePtr&)> runToNodeCallback;
    // Refreshes a plugin node's method from the plugin registry for the "更新" action.
    std::function<void(const WorkflowNodePtr&)> updateNodeCallback;

private:
    void _listenTo(const WorkflowNodePtr& node);
    void _adopt(const WorkflowNodePtr& node);
    std::shared_ptr<DiagramComponent> _newPort(const std::shared_ptr<NodeSlot>& slot) const;

    DiagramModel& _model;
    WorkflowGraph _graph;
    std::optional<std::string> _selectedComponentId;
    WorkflowNodePtr _addingNode;
    // Identity of this policy as a listener of node change events.
    std::shared_ptr<int> _listenerToken = std::make_shared<int>(0);
};

} // namespace tarnis
