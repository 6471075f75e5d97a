/*
 * Keeps one static pointer to the run context in use, supplies do-nothing defaults for the output
 * store, and builds the text that names a node-output source. The default single-value setters
 * funnel into setNodeOutputData, so a subclass that overrides just that one still receives their
 * writes as a map. The pointer does not own the context; the destructor takes it back, so
 * current() does not keep pointing at a destroyed one.
 */
#include "workflow/element/WorkflowRunContext.h"

#include "workflow/element/WorkflowNode.h"
#include "workflow/param/WorkflowValueConfigNoteOutput.h"

#include <typeinfo>

namespace tarnis {

namespace {

// Returned by reference so that registering and withdrawing assign to the static itself. It is
// null until the first registration.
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
    // The map has this one key: name "text" with value "hi" is handed on as {"text":"hi"}.
    Value map = Value::object();
    map[name] = std::move(value);
    setNodeOutputData(nodeId, std::move(map));
}

void WorkflowRunContext::setNodeOutputText(const std::string& nodeId, const std::string& name, std::string_view text)
{
    setNodeOutput(nodeId, name, std::string(text));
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
    // The comparison matters when contexts overlap: destroying an older one must leave the newer
    // registration in place.
    if (currentContext() == context)
        currentContext() = nullptr;
}

std::string paramDisplayValue(const WorkflowParam& param, WorkflowRunContext* context)
{
    std::string text;
    appendParamDisplayValue(text, param, context);
    return text;
}

void appendParamDisplayValue(std::string& out, const WorkflowParam& param, WorkflowRunContext* context)
{
    // The class is final: a type check does what a cast would, for less (a condition names its source every pass).
    const WorkflowValueConfig* config = param.valueConfig.get();
    // The null test has to come first, because typeid on a dereferenced null pointer throws.
    if (!config || typeid(*config) != typeid(WorkflowValueConfigNoteOutput))
        return;
    const auto* source = static_cast<const WorkflowValueConfigNoteOutput*>(config);
    if (!source->sourceNodeId)
        return;
    // The caller may already have text in out, so a missing name is detected by unchanged length,
    // not by emptiness. This covers a null context, an unknown node, an exception and an empty
    // name alike.
    const std::size_t from = out.size();
    if (context) {
        try {
            if (auto node = context->getNodeWithId(*source->sourceNodeId))
                out += node->name;
        } catch (const std::exception&) {
            // A component that holds no node names nothing.
        }
    }
    if (out.size() == from)
        out += "未命名";
    out += '.';
    out += source->sourceParamPath;
}

} // namespace tarnis
