#pragma once

#include "workflow/element/NodeChangeStream.h"
#include "workflow/element/NodeSlot.h"
#include "workflow/element/WorkflowElement.h"
#include "workflow/param/WorkflowParam.h"
#include "workflow/types/NodeAction.h"
#include "workflow/types/NodeExecutionResult.h"
#include "workflow/types/WorkflowNodeType.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnis {

class WorkflowRunContext;

// The common fields a node is built from, all optional.
struct NodeParts {
    std::optional<std::string> id {};
    ElementType elementType = ElementType::node;
    NodeSlotPtr inSlot {};
    WorkflowParamPtr inputParam {};
    std::optional<std::string> name {}; // the kind's default name when absent
    std::vector<NodeSlotPtr> outSlots {};
    WorkflowParamPtr outputParam {};
};

// The base of every node kind: input and output parameter trees, one input slot and the output slots, the latest
// execution result, and a stream of change events for the canvas. Create nodes with `make` (or `newNode`), which
// completes construction: default slots, the kind's default parameters, and the slots' links back to the node.
class WorkflowNode : public WorkflowElement, public std::enable_shared_from_this<WorkflowNode> {
public:
    static constexpr const char* kTypeKey = "38e570c0-c66e-49d1-ad9d-75ca0314edbb";
    using ActionHandler = std::function<void(NodeAction, const std::string& nodeId)>;
    using ChangeListener = NodeChangeStream::Listener;

    WorkflowNode(WorkflowNodeType type, NodeParts parts = {});
    ~WorkflowNode() override;

    template <class T, class... Args>
    static std::shared_ptr<T> make(Args&&... args)
    {
        auto node = std::make_shared<T>(std::forward<Args>(args)...);
        node->_completeConstruction();
        return node;
    }
    // A node of the kind's class with the kind's defaults.
    static std::shared_ptr<WorkflowNode> newNode(WorkflowNodeType type);

    std::string typeKey() const override { return kTypeKey; }
    Value toJson() const override;
    // Only a plain node's map; a kind writes its own (with `writeNodeJson`) or falls back to its `toJson`.
    void writeJson(JsonTextWriter& out) const override;
    // A plain node; the id is new when absent.
    static std::shared_ptr<WorkflowNode> fromJson(const Value& map);
    // The common fields of a node kind's JSON; the read fails without "id".
    static NodeParts normalNodeFromJson(const Value& map);
    // As normalNodeFromJson, with a new id when "id" is absent.
    static NodeParts nodePartsFromJson(const Value& map);

    WorkflowNodeType type() const { return _type; }
    // Created on first access as "input" of type object.
    const WorkflowParamPtr& inputParam() const;
    void setInputParam(WorkflowParamPtr param) { _inputParam = std::move(param); }
    // Created on first access as "output" of type object; a kind may supply its own.
    virtual WorkflowParamPtr outputParam() const;
    void setOutputParam(WorkflowParamPtr param) { _outputParam = std::move(param); }

    virtual void buildDefaultSlots();
    // Creates the kind's named sub-parameters that are missing; runs on construction and after reading.
    virtual void buildDefaultParam() {}
    // The kind's own run step; the base runs `runStep`.
    virtual QCoro::Task<> childExecute();
    // Whether the step may wait (for a page, a server, a timer). A kind whose step never waits answers false and puts
    // its step in `runStep`: the engine then runs it without a coroutine frame, which is most of a compute node's cost.
    virtual bool stepWaits() const { return true; }
    virtual void runStep() {}
    // Stores a resolved value in a parameter, converted by its type.
    virtual void setParamValue(WorkflowParam& param, Value value);
    virtual bool hasOutputParam() const;
    virtual std::vector<NodeSlotPtr> allOutSlots() const { return outSlots; }
    // The output slots a run follows after this node (all of them here), appended to `matching`.
    virtual void runtimeMatchingSlots(std::vector<const NodeSlot*>& matching) const;
    std::vector<std::string> runtimeMatchingSlotIds() const;
    virtual std::vector<NodeAction> actions() const;
    // The node body's height on the canvas.
    virtual int componentHeight() const;
    // Gives every slot this node as owner and its id, and links expressions back to their slots.
    virtual void buildRuntimeContext();

    // The input parameter itself or one of its direct sub-parameters.
    WorkflowParamPtr inputParamFromId(std::string_view id) const;
    // The same without taking a share of it, for what runs on every execution.
    const WorkflowParam* findInputParam(std::string_view id) const;
    WorkflowParamPtr newInputParam(WorkflowValueConfigPtr config = nullptr);
    void removeInputParamById(std::string_view id);
    // Sets an input parameter's value source; a node-output source also re-types the parameter to the type of the
    // output it names (found through the current run context) and gives that type back.
    virtual std::optional<DataType> changeInputParamValueConfig(const std::string& id, WorkflowValueConfigPtr config);
    // Removes one of several output slots, with events before and after; a node keeps its last output slot.
    void removeOutSlot(const NodeSlotPtr& slot);
    bool hasError() const { return executionResult.state == NodeExecutionState::failed; }

    // Queues an event for the listeners; costs next to nothing when nobody listens.
    void notifyChangeEvent(NodeChangeEventType type, std::shared_ptr<WorkflowElement> property = nullptr)
    {
        if (_changes && _changes->hasListeners())
            _changes->send(type, std::move(property));
    }
    NodeChangeSubscription addChangeListener(const void* owner, ChangeListener listener);
    bool isBeingListenedBy(const void* owner) const;

    // Runs the node in the common frame: marks it running, resolves its inputs, evaluates its output slots and runs
    // the kind's step; any failure becomes the node's failed result. True on success; never throws.
    QCoro::Task<bool> execute(WorkflowRunContext& context);
    // The same, at once, for a kind whose step never waits (`stepWaits` false).
    bool executeNow(WorkflowRunContext& context);
    // Resolves the parameter and, depth first, every parameter below it from their value sources.
    void resolveParamValue(WorkflowRunContext& context, WorkflowParam& param);
    void evaluateOutSlots();
    // Publishes the node's output: {output parameter name: value} under "<id>::output" in the run context.
    void setOutputData(Value value);
    // The same for a text, which the store may write into the text the node left last time.
    void setOutputText(std::string_view text);
    // The context the node runs in: the one executing it, else the registered current one, else null.
    WorkflowRunContext* runContext() const;

    static Value rawDataFromPath(const Value& output, std::string_view path);
    // The output parameter that a data path names, or null.
    WorkflowParamPtr outputParamFromPath(std::string_view path) const;

    std::string name;
    NodeSlotPtr inSlot;
    std::vector<NodeSlotPtr> outSlots;
    NodeExecutionResult executionResult; // not stored
    bool resultExpanded = false; // not stored
    bool breakpoint = false; // not stored: a run pauses before the node runs
    ActionHandler actionHandler; // not stored

protected:
    // The map of the base `toJson` straight to text; `ownKeys` writes the kind's keys that follow it, each with its
    // leading comma.
    void writeNodeJson(JsonTextWriter& out, const std::function<void(JsonTextWriter&)>& ownKeys = {}) const;
    // A direct sub-parameter of `parent` by name, created by `make` and appended when missing.
    static WorkflowParamPtr ensureSubParam(
        const WorkflowParamPtr& parent, std::string_view name, const std::function<WorkflowParamPtr()>& make);

private:
    void _completeConstruction();
    // The frame around the step: marks the node running in `context` and gives back the context it ran in before.
    WorkflowRunContext* _beginRun(WorkflowRunContext& context);
    bool _endRun(WorkflowRunContext* previous, std::optional<std::string> failure);

    WorkflowNodeType _type;
    WorkflowRunContext* _executingContext = nullptr;
    mutable WorkflowParamPtr _inputParam;
    mutable WorkflowParamPtr _outputParam;
    std::shared_ptr<NodeChangeStream> _changes;
};

using WorkflowNodePtr = std::shared_ptr<WorkflowNode>;

} // namespace tarnis
