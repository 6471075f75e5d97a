#include "node/WorkflowNodeWaiting.h"

#include "json/JsonReaders.h"

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "workflow/param/WorkflowValueConfigUserInput.h"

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

std::chrono::milliseconds WorkflowNodeWaiting::waitDuration()
{
    const Value& value = duration()->runtimeValue;
    std::int64_t milliseconds = kDefaultDuration;
    if (const auto integer = int64Of(value)) {
        milliseconds = *integer;
    } else if (value.is_number_float()) {
        const double decimal = value.get<double>();
        milliseconds = decimal > 0 ? static_cast<std::int64_t>(std::min(decimal, 9.0e18)) : 0; // NaN gives 0
    }
    return std::chrono::milliseconds(std::max<std::int64_t>(milliseconds, 0));
}

QCoro::Task<> WorkflowNodeWaiting::childExecute()
{
    // The wait runs on the event loop, so the user interface stays live. A timer holds an int of milliseconds:
    // longer waits go in steps rather than wrapping around to a short or negative interval.
    constexpr std::chrono::milliseconds kLongestStep {std::numeric_limits<int>::max()};
    auto remaining = waitDuration();
    do {
        const auto step = std::min(remaining, kLongestStep);
        remaining -= step;
        auto sleep = QCoro::sleepFor(step);
        co_await std::move(sleep);
    } while (remaining.count() > 0);
}

} // namespace tarnis
