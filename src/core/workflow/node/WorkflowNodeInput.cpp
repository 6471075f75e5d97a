/*
 * A user-input node: it adds no JSON fields of its own and offers access to the "value" parameter
 * under its output.
 */
#include "workflow/node/WorkflowNodeInput.h"

#include "workflow/WorkflowValueConfigRuntime.h"

namespace tarnis {

WorkflowNodeInput::WorkflowNodeInput(NodeParts parts)
    : WorkflowNode(WorkflowNodeType::userInput, std::move(parts))
{
}

std::shared_ptr<WorkflowNodeInput> WorkflowNodeInput::fromJson(const Value& map)
{
    return make<WorkflowNodeInput>(normalNodeFromJson(map));
}

WorkflowParamPtr WorkflowNodeInput::inputValueParam()
{
    // The lambda is the recipe for the parameter: text type, with its value supplied at run time
    // rather than typed in.
    return ensureSubParam(outputParam(), "value", [] {
        return std::make_shared<WorkflowParam>("value", DataType::typeString,
            ParamOptions {.valueConfig = std::make_shared<WorkflowValueConfigRuntime>()});
    });
}

} // namespace tarnis
