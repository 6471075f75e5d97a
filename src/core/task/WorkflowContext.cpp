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

void WorkflowContext::setNodeOutputData(const std::string& nodeId, Value map)
{
    _data[outputKey(nodeId)] = std::move(map);
}

const Value* WorkflowContext::getNodeOutputData(const std::string& nodeId) const
{
    auto it = _data.find(outputKey(nodeId));
    if (it == _data.end() || it->second.is_null())
        return nullptr;
    return &it->second;
}

void WorkflowContext::clearNodeOutputData(const std::string& nodeId)
{
    _data[outputKey(nodeId)] = nullptr;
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
