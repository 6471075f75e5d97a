/*
 * A waiting node whose single setting, the duration, lives as an integer parameter under its input
 * rather than as a field.
 */
#include "workflow/node/WorkflowNodeWaiting.h"

#include "workflow/WorkflowValueConfigUserInput.h"

namespace tarnis {

WorkflowNodeWaiting::WorkflowNodeWaiting(NodeParts parts)
    : WorkflowNode(WorkflowNodeType::waiting, std::move(parts))
{
}

std::shared_ptr<WorkflowNodeWaiting> WorkflowNodeWaiting::fromJson(const Value& map)
{
    return make<WorkflowNodeWaiting>(normalNodeFromJson(map));
}

WorkflowParamPtr WorkflowNodeWaiting::duration()
{
    return ensureSubParam(inputParam(), "duration", [] {
        // The default is given twice, as a number for the runtime value and as text for the input,
        // so the two agree before anything is edited.
        return std::make_shared<WorkflowParam>("duration", DataType::typeInteger,
            ParamOptions {.valueConfig = std::make_shared<WorkflowValueConfigUserInput>(),
                .runtimeValue = kDefaultDuration,
                .inputValue = std::to_string(kDefaultDuration)});
    });
}

} // namespace tarnis
