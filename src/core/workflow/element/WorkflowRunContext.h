#pragma once

#include "json/Value.h"

#include <memory>
#include <string>
#include <string_view>

namespace tarnis {

class WorkflowNode;
class WorkflowParam;

// What nodes, slots and parameters need from the run context of the open workflow when they act outside the
// engine's own call chain. The engine's context implements it; the task editor registers the open workflow's
// context as the current one.
class WorkflowRunContext {
public:
    WorkflowRunContext() = default;
    WorkflowRunContext(const WorkflowRunContext&) = delete;
    WorkflowRunContext& operator=(const WorkflowRunContext&) = delete;
    // Withdraws itself if it is still the current context.
    virtual ~WorkflowRunContext();

    // The node with that id on the graph, or null when there is none.
    virtual std::shared_ptr<WorkflowNode> getNodeWithId(const std::string& id) = 0;

    // The store of node outputs; a context without one keeps nothing. Stores a node's output map.
    virtual void setNodeOutputData(const std::string& nodeId, Value map);
    // Stores {name: value} as the node's output map; a store may reuse the map the node left last time.
    virtual void setNodeOutput(const std::string& nodeId, const std::string& name, Value value);
    // The same for a text value; a store may write it into the text the node left last time.
    virtual void setNodeOutputText(const std::string& nodeId, const std::string& name, std::string_view text);
    // The node's stored output map, or null when it has none (or it was cleared).
    virtual const Value* getNodeOutputData(const std::string& nodeId) const;
    // Sets the node's stored output to null.
    virtual void clearNodeOutputData(const std::string& nodeId);
    // A value that a node-output input takes instead of reading the store (a node run on its own with the inputs
    // of its last execution), or null.
    virtual const Value* pinnedInput(const WorkflowParam&) const { return nullptr; }

    // The current context, or null.
    static WorkflowRunContext* current();
    // Makes the context current, replacing the previous one.
    static void registerCurrent(WorkflowRunContext* context);
    // Withdraws the context if it is the current one.
    static void unregisterCurrent(WorkflowRunContext* context);
};

// The text that names a parameter's node-output source: the source node's name ("未命名" when the node is not found
// or has no name), ".", and the data path. "" for any other source, or a node-output source without a node.
std::string paramDisplayValue(const WorkflowParam& param, WorkflowRunContext* context);
// The same, appended to `out`.
void appendParamDisplayValue(std::string& out, const WorkflowParam& param, WorkflowRunContext* context);

} // namespace tarnis
