#include "workflow/node/WorkflowNodeWaiting.h"

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>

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
        return std::make_shared<WorkflowParam>("duration", DataType::typeInteger,
            ParamOptions {.valueConfig = std::make_shared<WorkflowValueConfigUserInput>(),
                .runtimeValue = kDefaultDuration,
                .inputValue = std::to_string(kDefaultDuration)});
    });
}

} // namespace tarnis

namespace tarnis {

QCoro::Task<> WorkflowNodeWaiting::childExecute()
{
    const Value& value = duration()->runtimeValue;
    std::int64_t milliseconds = kDefaultDuration;
    if (value.is_number_integer())
        milliseconds = value.get<std::int64_t>();
    else if (value.is_number_float())
        milliseconds = static_cast<std::int64_t>(value.get<double>());
    // The wait runs on the event loop, so the user interface stays live.
    co_await QCoro::sleepFor(std::chrono::milliseconds(std::max<std::int64_t>(milliseconds, 0)));
}

} // namespace tarnis
