/*
 * Asks the user for a text in the middle of a run and publishes it under the output's "value"
 * sub-parameter. childExecute suspends while the dialog is open, then routes the answer through
 * inputValueParam, so the parameter's type shapes what later nodes receive.
 */
#include "node/WorkflowNodeInput.h"

#include "common/Failure.h"
#include "common/GlobalContext.h"

#include "workflow/param/WorkflowValueConfigRuntime.h"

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
    return ensureSubParam(outputParam(), "value", [] {
        return std::make_shared<WorkflowParam>("value", DataType::typeString,
            ParamOptions {.valueConfig = std::make_shared<WorkflowValueConfigRuntime>()});
    });
}

} // namespace tarnis

namespace tarnis {

QCoro::Task<> WorkflowNodeInput::childExecute()
{
    // Without a screen to ask on, the node passes.
    DialogHost* host = GlobalContext::instance().editorContext;
    if (!host)
        co_return;
    // Arguments are built before the co_await: g++ 12 destroys temporaries inside a co_await expression twice.
    std::string title = name.empty() ? std::string("请输入") : name;
    auto dialog = host->textInputDialog(std::move(title), std::nullopt);
    const auto answer = co_await std::move(dialog);
    // No answer means the dialog was cancelled, which fails the node; an empty text is still an
    // answer and goes on.
    if (!answer)
        throw Failure("用户取消数据");
    const auto param = inputValueParam();
    param->setValue(*answer);
    Value map = Value::object();
    // The published value is read back from the parameter, because setValue may have converted the
    // text.
    map[param->name] = param->runtimeValue;
    setOutputData(std::move(map));
}

} // namespace tarnis
