#include "workflow/element/WorkflowRunContext.h"

#include "workflow/element/WorkflowNode.h"
#include "workflow/param/WorkflowValueConfigNoteOutput.h"

namespace tarnis {

namespace {

WorkflowRunContext*& currentContext()
{
    static WorkflowRunContext* context = nullptr;
    return context;
}

} // namespace

WorkflowRunContext::~WorkflowRunContext()
{
    unregisterCurrent(this);
}

void WorkflowRunContext::setNodeOutput(const std::string& nodeId, const std::string& name, Value value)
{
    Value map = Value::object();
    map[name] = std::move(value);
    setNodeOutputData(nodeId, std::move(map));
}

void WorkflowRunContext::setNodeOutputData(const std::string&, Value) {}

const Value* WorkflowRunContext::getNodeOutputData(const std::string&) const
{
    return nullptr;
}

void WorkflowRunContext::clearNodeOutputData(const std::string&) {}

WorkflowRunContext* WorkflowRunContext::current()
{
    return currentContext();
}

void WorkflowRunContext::registerCurrent(WorkflowRunContext* context)
{
    currentContext() = context;
}

void WorkflowRunContext::unregisterCurrent(WorkflowRunContext* context)
{
    if (currentContext() == context)
        currentContext() = nullptr;
}

std::string paramDisplayValue(const WorkflowParam& param, WorkflowRunContext* context)
{
    const auto* source = dynamic_cast<const WorkflowValueConfigNoteOutput*>(param.valueConfig.get());
    if (!source || !source->sourceNodeId)
        return {};
    std::string name;
    if (context) {
        try {
            if (auto node = context->getNodeWithId(*source->sourceNodeId))
                name = node->name;
        } catch (const std::exception&) {
            // A component that holds no node names nothing.
        }
    }
    if (name.empty())
        name = "未命名";
    return name + "." + source->sourceParamPath;
}

} // namespace tarnis
