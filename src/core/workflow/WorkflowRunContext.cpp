/*
 * Keeps one process-wide pointer to the run context in use and builds the text that shows which
 * node output a parameter refers to. Registering stores the raw pointer without taking ownership,
 * and the destructor of a context withdraws it, so a destroyed context does not stay reachable
 * through current().
 */
#include "workflow/WorkflowRunContext.h"

#include "workflow/WorkflowNode.h"
#include "workflow/WorkflowValueConfigNoteOutput.h"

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
    // A context that is no longer the registered one must not clear the registration of its
    // successor.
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
    // A null context, a failed lookup and a node with an empty name all end here, so the path is
    // still shown behind a placeholder.
    if (name.empty())
        name = "未命名";
    return name + "." + source->sourceParamPath;
}

} // namespace tarnis
