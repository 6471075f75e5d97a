// The frame in which every node runs, whichever engine or screen starts it.
#include "workflow/element/WorkflowNode.h"

#include "common/Failure.h"
#include "json/DataPath.h"
#include "workflow/element/WorkflowRunContext.h"
#include "workflow/param/WorkflowValueConfigNoteOutput.h"

#include <typeinfo>

namespace tarnis {

WorkflowRunContext* WorkflowNode::_beginRun(WorkflowRunContext& context)
{
    executionResult = NodeExecutionResult::createRunning();
    notifyChangeEvent(NodeChangeEventType::executionStateChanged);
    WorkflowRunContext* previous = _executingContext;
    _executingContext = &context;
    return previous;
}

bool WorkflowNode::_endRun(WorkflowRunContext* previous, std::optional<std::string> failure)
{
    _executingContext = previous;
    executionResult = failure ? NodeExecutionResult::createFailed(std::move(*failure))
                              : NodeExecutionResult::createCompleted();
    notifyChangeEvent(NodeChangeEventType::executionStateChanged);
    return !executionResult.message.has_value();
}

QCoro::Task<bool> WorkflowNode::execute(WorkflowRunContext& context)
{
    if (!stepWaits())
        co_return executeNow(context);
    // The canvas may drop the node while it waits; keep it alive until its run ends.
    auto self = shared_from_this();
    WorkflowRunContext* previous = _beginRun(context);
    std::optional<std::string> failure;
    try {
        resolveParamValue(context, *inputParam());
        evaluateOutSlots();
        co_await childExecute();
    } catch (const std::exception& error) {
        failure = failureText(error);
    } catch (...) {
        failure = "未知错误";
    }
    co_return _endRun(previous, std::move(failure));
}

bool WorkflowNode::executeNow(WorkflowRunContext& context)
{
    // Nothing is delivered while the step runs, so nothing can drop the node meanwhile.
    WorkflowRunContext* previous = _beginRun(context);
    std::optional<std::string> failure;
    try {
        resolveParamValue(context, *inputParam());
        evaluateOutSlots();
        runStep();
    } catch (const std::exception& error) {
        failure = failureText(error);
    } catch (...) {
        failure = "未知错误";
    }
    return _endRun(previous, std::move(failure));
}

void WorkflowNode::resolveParamValue(WorkflowRunContext& context, WorkflowParam& param)
{
    if (const auto& config = param.valueConfig) {
        switch (config->valueSource()) {
        case WorkflowParamValueSource::fromNodeOutput: {
            // The class is final, so a type check is all a cast would do, at a fraction of its cost.
            const auto* source = typeid(*config) == typeid(WorkflowValueConfigNoteOutput)
                ? static_cast<const WorkflowValueConfigNoteOutput*>(config.get())
                : nullptr;
            if (const Value* pinned = context.pinnedInput(param)) {
                setParamValue(param, *pinned);
            } else if (source && source->sourceNodeId) {
                const Value* output = context.getNodeOutputData(*source->sourceNodeId);
                const Value* found = output ? dataAtPath(*output, source->sourceParamPath) : nullptr;
                setParamValue(param, found ? *found : Value());
            }
            break;
        }
        case WorkflowParamValueSource::fromInput:
            // Typed text is never a list, so no kind converts it otherwise.
            param.setValueFromInput();
            break;
        case WorkflowParamValueSource::fromDataset:
        case WorkflowParamValueSource::fromRuntime:
            break;
        }
    }
    // An empty default is what a parameter without one reads back as, so it counts as none.
    if (param.runtimeValue.is_null() && param.defaultValue && !param.defaultValue->empty())
        param.runtimeValue = *param.defaultValue;
    for (const auto& sub : param.subParams())
        resolveParamValue(context, *sub);
}

void WorkflowNode::evaluateOutSlots()
{
    for (const auto& slot : outSlots)
        slot->evaluate();
}

void WorkflowNode::setOutputData(Value value)
{
    WorkflowRunContext* context = runContext();
    if (!context)
        throw Failure("没有打开的工作流");
    context->setNodeOutput(id, outputParam()->name, std::move(value));
}

void WorkflowNode::setOutputText(std::string_view text)
{
    WorkflowRunContext* context = runContext();
    if (!context)
        throw Failure("没有打开的工作流");
    context->setNodeOutputText(id, outputParam()->name, text);
}

WorkflowRunContext* WorkflowNode::runContext() const
{
    if (_executingContext)
        return _executingContext;
    return WorkflowRunContext::current();
}

} // namespace tarnis
