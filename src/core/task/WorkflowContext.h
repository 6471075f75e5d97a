#pragma once

#include "common/Listeners.h"
#include "json/Value.h"
#include "workflow/element/WorkflowRunContext.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarnis {

class WorkflowGraph;
class WorkflowTask;
class WorkflowParam;

enum class WorkflowStateType { editing };

// The run context that nodes see: the task, the graph, and the store of node outputs. The store lives as long as
// the context and is not emptied when a new run starts.
class WorkflowContext final : public WorkflowRunContext {
public:
    WorkflowContext(std::shared_ptr<WorkflowTask> task, WorkflowGraph& graph);
    ~WorkflowContext() override;

    std::shared_ptr<WorkflowNode> getNodeWithId(const std::string& id) override;

    // Outputs are stored under "<node id>::output".
    void setNodeOutputData(const std::string& nodeId, Value map) override;
    void setNodeOutput(const std::string& nodeId, const std::string& name, Value value) override;
    void setNodeOutputText(const std::string& nodeId, const std::string& name, std::string_view text) override;
    const Value* getNodeOutputData(const std::string& nodeId) const override;
    // Where the node's output is kept (null once cleared), or nothing while it never had one. A place, once there,
    // stays where it is for the context's life.
    const Value* outputPlace(const std::string& nodeId) const;
    void clearNodeOutputData(const std::string& nodeId) override;
    const Value* pinnedInput(const WorkflowParam& param) const override;
    // The values that these inputs take until the next call (an empty map ends it).
    void pinInputs(std::unordered_map<const WorkflowParam*, Value> pinned) { _pinned = std::move(pinned); }
    // The whole store: "<node id>::output" → output map (or null).
    const std::unordered_map<std::string, Value>& data() const { return _data; }

    std::vector<std::pair<std::string, std::string>> getPredecessorNodeNames(const std::string& nodeId) const;
    std::shared_ptr<WorkflowNode> startNode() const;
    void clearExecutionResult();
    std::string getParamDisplayValue(const WorkflowParam& param);

    const std::shared_ptr<WorkflowTask>& task() const { return _task; }
    WorkflowGraph& graph() const { return _graph; }

    // Registered by the task editor; nothing calls them.
    Listeners<WorkflowContext&, WorkflowStateType> stateListeners;

    // The context a node runs in, when it is a task's workflow context.
    static WorkflowContext* of(const WorkflowNode& node);

    static std::string outputKey(const std::string& nodeId) { return nodeId + "::output"; }

private:
    std::shared_ptr<WorkflowTask> _task;
    WorkflowGraph& _graph;
    // The slot of a node's output in the store, created when missing. This runs for every node executed.
    Value& _outputSlot(const std::string& nodeId);
    // The slot of an id that was looked up lately through the same string object, or null. Slots stay where they
    // are (the store only grows, and its elements never move), so a slot found once can be found again by the
    // address of the id that named it, as long as that id still says the same.
    Value* _recentSlot(const std::string& nodeId) const;
    void _rememberSlot(const std::string& nodeId, Value* slot) const;
    // The output map {name: value} in `slot` made ready to take a value for `name` in place; the value's place.
    static Value& _singleOutput(Value& slot, const std::string& name);

    struct RecentSlot {
        const std::string* idObject = nullptr;
        std::string id;
        Value* slot = nullptr;
    };

    std::unordered_map<std::string, Value> _data;
    mutable std::string _key;
    mutable std::array<RecentSlot, 16> _recent;
    std::unordered_map<const WorkflowParam*, Value> _pinned;
};

} // namespace tarnis
