/*
 * Stores node outputs in one map and passes questions about nodes and predecessors on to the
 * graph. Writes go through _outputSlot, which makes a missing entry; reads by node id go through
 * outputPlace, which makes none. Both try _recent first, a cache keyed by the address of the id
 * string, and fill it after a search of _data. The cached pointers stay good because no method
 * erases from _data. Even the const lookups write _key and _recent, so they count as writes when
 * threads share a context.
 */
#include "task/WorkflowContext.h"

#include "common/SameText.h"
#include "diagram/WorkflowGraph.h"
#include "task/WorkflowTask.h"
#include "workflow/element/WorkflowNode.h"

#include <cstdint>

namespace tarnis {

WorkflowContext::WorkflowContext(std::shared_ptr<WorkflowTask> task, WorkflowGraph& graph)
    : _task(std::move(task))
    , _graph(graph)
{
}

WorkflowContext::~WorkflowContext() = default;

std::shared_ptr<WorkflowNode> WorkflowContext::getNodeWithId(const std::string& id)
{
    return _graph.getNodeWithId(id);
}

// The address shifted right by 5, modulo 16, picks the entry: 0x1000 gives 128 and so entry 0,
// 0x1020 gives 129 and so entry 1. Ids 512 bytes apart share an entry and displace each other. The
// text is compared too, because a string can be reassigned, or a new one can sit at an old
// address.
Value* WorkflowContext::_recentSlot(const std::string& nodeId) const
{
    const RecentSlot& entry = _recent[(reinterpret_cast<std::uintptr_t>(&nodeId) >> 5) % _recent.size()];
    return entry.idObject == &nodeId && sameText(entry.id, nodeId) ? entry.slot : nullptr;
}

void WorkflowContext::_rememberSlot(const std::string& nodeId, Value* slot) const
{
    RecentSlot& entry = _recent[(reinterpret_cast<std::uintptr_t>(&nodeId) >> 5) % _recent.size()];
    entry.idObject = &nodeId;
    entry.id.assign(nodeId);
    entry.slot = slot;
}

Value& WorkflowContext::_outputSlot(const std::string& nodeId)
{
    if (Value* recent = _recentSlot(nodeId))
        return *recent;
    // Building the key in a member reuses its buffer from one lookup to the next.
    _key.assign(nodeId).append("::output");
    auto found = _data.find(_key);
    if (found == _data.end())
        found = _data.emplace(_key, Value()).first;
    _rememberSlot(nodeId, &found->second);
    return found->second;
}

void WorkflowContext::setNodeOutputData(const std::string& nodeId, Value map)
{
    _outputSlot(nodeId) = std::move(map);
}

// With name "text", {"text": 1} stays and the place of the 1 is returned; {"n": 1} or a map of two
// entries becomes {"text": null}, so no old name survives beside the new one.
Value& WorkflowContext::_singleOutput(Value& stored, const std::string& name)
{
    // A node that ran before left a map of the same shape: its value is replaced, the map stays.
    if (stored.is_object() && stored.size() == 1) {
        const auto only = stored.begin();
        if (sameText(only.key(), name))
            return *only;
    }
    stored = Value::object();
    return stored[name];
}

void WorkflowContext::setNodeOutput(const std::string& nodeId, const std::string& name, Value value)
{
    _singleOutput(_outputSlot(nodeId), name) = std::move(value);
}

void WorkflowContext::setNodeOutputText(const std::string& nodeId, const std::string& name, std::string_view text)
{
    Value& value = _singleOutput(_outputSlot(nodeId), name);
    // A text in place of a text keeps its buffer.
    if (value.is_string())
        value.get_ref<std::string&>().assign(text);
    else
        value = std::string(text);
}

const Value* WorkflowContext::outputPlace(const std::string& nodeId) const
{
    if (const Value* slot = _recentSlot(nodeId))
        return slot;
    _key.assign(nodeId).append("::output");
    auto it = _data.find(_key);
    // A miss is not remembered, so an output stored later is still found.
    if (it == _data.end())
        return nullptr;
    _rememberSlot(nodeId, const_cast<Value*>(&it->second));
    return &it->second;
}

const Value* WorkflowContext::getNodeOutputData(const std::string& nodeId) const
{
    const Value* slot = outputPlace(nodeId);
    return slot && !slot->is_null() ? slot : nullptr;
}

void WorkflowContext::clearNodeOutputData(const std::string& nodeId)
{
    // Null is assigned instead of erasing the entry, which would leave pointers in _recent and
    // those given out by outputPlace dangling.
    _outputSlot(nodeId) = nullptr;
}

std::vector<std::pair<std::string, std::string>> WorkflowContext::getPredecessorNodeNames(
    const std::string& nodeId) const
{
    return _graph.getPredecessorNodeNames(nodeId);
}

std::shared_ptr<WorkflowNode> WorkflowContext::startNode() const
{
    return _graph.startNode();
}

void WorkflowContext::clearExecutionResult()
{
    _graph.clearExecutionResult();
}

const Value* WorkflowContext::pinnedInput(const WorkflowParam& param) const
{
    if (_pinned.empty())
        return nullptr;
    // Matched by the address of the parameter object, so an equal copy of it finds nothing.
    const auto found = _pinned.find(&param);
    return found == _pinned.end() ? nullptr : &found->second;
}

WorkflowContext* WorkflowContext::of(const WorkflowNode& node)
{
    // Null when the node has no run context or one of another class.
    return dynamic_cast<WorkflowContext*>(node.runContext());
}

std::string WorkflowContext::getParamDisplayValue(const WorkflowParam& param)
{
    return paramDisplayValue(param, this);
}

} // namespace tarnis
