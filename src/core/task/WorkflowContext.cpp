#include "task/WorkflowContext.h"

#include "diagram/WorkflowGraph.h"
#include "task/WorkflowTask.h"
#include "workflow/element/WorkflowNode.h"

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

std::unordered_map<std::string, Value>::iterator WorkflowContext::_outputSlot(const std::string& nodeId)
{
    _key.assign(nodeId).append("::output");
    auto found = _data.find(_key);
    if (found == _data.end())
        found = _data.emplace(_key, Value()).first;
    return found;
}

void WorkflowContext::setNodeOutputData(const std::string& nodeId, Value map)
{
    _outputSlot(nodeId)->second = std::move(map);
}

void WorkflowContext::setNodeOutput(const std::string& nodeId, const std::string& name, Value value)
{
    Value& stored = _outputSlot(nodeId)->second;
    // A node that ran before left a map of the same shape: put the value in it instead of building a new one.
    if (stored.is_object() && stored.size() == 1) {
        const auto only = stored.begin();
        if (only.key() == name) {
            *only = std::move(value);
            return;
        }
    }
    Value map = Value::object();
    map[name] = std::move(value);
    stored = std::move(map);
}

const Value* WorkflowContext::getNodeOutputData(const std::string& nodeId) const
{
    _key.assign(nodeId).append("::output");
    auto it = _data.find(_key);
    if (it == _data.end() || it->second.is_null())
        return nullptr;
    return &it->second;
}

void WorkflowContext::clearNodeOutputData(const std::string& nodeId)
{
    _outputSlot(nodeId)->second = nullptr;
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
    const auto found = _pinned.find(&param);
    return found == _pinned.end() ? nullptr : &found->second;
}

WorkflowContext* WorkflowContext::of(const WorkflowNode& node)
{
    return dynamic_cast<WorkflowContext*>(node.runContext());
}

std::string WorkflowContext::getParamDisplayValue(const WorkflowParam& param)
{
    return paramDisplayValue(param, this);
}

} // namespace tarnis
