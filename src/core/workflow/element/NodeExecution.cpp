// The frame in which every node runs, whichever engine or screen starts it.
#include "workflow/element/WorkflowNode.h"

#include "common/Failure.h"
#include "workflow/element/WorkflowRunContext.h"
#include "workflow/param/WorkflowValueConfigNoteOutput.h"

namespace tarnis {

QCoro::Task<bool> WorkflowNode::execute(WorkflowRunContext& context)
{
    // The canvas may drop the node while it waits; keep it alive until its run ends.
    auto self = shared_from_this();
    executionResult = NodeExecutionResult::createRunning();
    notifyChangeEvent(NodeChangeEventType::executionStateChanged);
    WorkflowRunContext* previous = _executingContext;
    _executingContext = &context;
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
    _executingContext = previous;
    executionResult = failure ? NodeExecutionResult::createFailed(std::move(*failure))
                              : NodeExecutionResult::createCompleted();
    notifyChangeEvent(NodeChangeEventType::executionStateChanged);
    co_return !executionResult.message.has_value();
}

void WorkflowNode::resolveParamValue(WorkflowRunContext& context, WorkflowParam& param)
{
    if (const auto& config = param.valueConfig) {
        switch (config->valueSource()) {
        case WorkflowParamValueSource::fromNodeOutput: {
            const auto* source = dynamic_cast<const WorkflowValueConfigNoteOutput*>(config.get());
            if (const Value* pinned = context.pinnedInput(param)) {
                setParamValue(param, *pinned);
            } else if (source && source->sourceNodeId) {
                const Value* output = context.getNodeOutputData(*source->sourceNodeId);
                setParamValue(param, output ? rawDataFromPath(*output, source->sourceParamPath) : Value());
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

WorkflowRunContext* WorkflowNode::runContext() const
{
    if (_executingContext)
        return _executingContext;
    return WorkflowRunContext::current();
}

} // namespace tarnis
