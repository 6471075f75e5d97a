/*
 * Runs a browser method as a workflow node on top of the plugin node. Two settings, contentType
 * and seconds, live in fields: they are stored beside the plugin's keys and copied into input
 * parameters just before a run that needs them. childExecute then passes the parameters to the
 * browser executor and turns its result into the node's output.
 */
#include "node/WorkflowNodeBrowser.h"

#include "common/Failure.h"
#include "json/JsonReaders.h"
#include "plugin/PluginExecutorFactory.h"
#include "plugin/browser/BrowserMethodGetSection.h"
#include "plugin/browser/BrowserMethodNavigator.h"
#include "plugin/browser/BrowserMethodWaitElement.h"
#include "workflow/param/WorkflowValueConfigRuntime.h"

namespace tarnis {

WorkflowNodeBrowser::WorkflowNodeBrowser(NodeParts parts)
    : WorkflowNodePlugin(std::move(parts), WorkflowNodeType::browser)
{
}

Value WorkflowNodeBrowser::toJson() const
{
    Value map = WorkflowNodePlugin::toJson();
    map["contentType"] = HtmlContentTypes::value(contentType);
    map["seconds"] = seconds;
    return map;
}

std::shared_ptr<WorkflowNodeBrowser> WorkflowNodeBrowser::fromJson(const Value& map)
{
    auto node = make<WorkflowNodeBrowser>(normalNodeFromJson(map));
    node->contentType = HtmlContentTypes::fromValue(checkString(field(map, "contentType"), "innerHtml").value());
    // Falls back to the default when no integer can be read from the map.
    node->seconds = int64Of(field(map, "seconds")).value_or(kDefaultSeconds);
    attachFromJson(map, *node);
    return node;
}

// Throws instead of returning null, so callers may use the result unchecked; inputParamWithName is
// the lookup for parameters that may be absent.
WorkflowParamPtr WorkflowNodeBrowser::_required(const WorkflowParamPtr& root, std::string_view name) const
{
    auto param = root->subParamByName(name);
    if (!param)
        throw Failure("节点缺少参数: " + std::string(name));
    return param;
}

WorkflowParamPtr WorkflowNodeBrowser::url() const
{
    return _required(inputParam(), "url");
}

WorkflowParamPtr WorkflowNodeBrowser::elementPath() const
{
    return _required(inputParam(), "elementPath");
}

WorkflowParamPtr WorkflowNodeBrowser::valueToSet() const
{
    return _required(inputParam(), "value");
}

WorkflowParamPtr WorkflowNodeBrowser::waitAjaxParam() const
{
    return _required(inputParam(), "waitAjax");
}

WorkflowParamPtr WorkflowNodeBrowser::outValue() const
{
    return _required(outputParam(), "value");
}

bool WorkflowNodeBrowser::waitAjax() const
{
    // A missing parameter and a value that is not a boolean, such as the text "true", both count
    // as false.
    const auto param = inputParamWithName("waitAjax");
    return param && param->runtimeValue.is_boolean() && param->runtimeValue.get<bool>();
}

WorkflowParamPtr WorkflowNodeBrowser::secondsParam()
{
    return ensureSubParam(inputParam(), "seconds", [] {
        return std::make_shared<WorkflowParam>("seconds", DataType::typeInteger,
            ParamOptions {.valueConfig = std::make_shared<WorkflowValueConfigRuntime>()});
    });
}

WorkflowParamPtr WorkflowNodeBrowser::inputParamWithName(std::string_view name) const
{
    return inputParam()->subParamByName(name);
}

std::vector<DataType> WorkflowNodeBrowser::availableOutValueType()
{
    return {DataType::typeInteger, DataType::typeNumber, DataType::typeString};
}

std::optional<std::string> WorkflowNodeBrowser::bodyString() const
{
    // No value means the method is not a navigator; an empty string means it is one whose url has
    // no value yet.
    if (!std::dynamic_pointer_cast<BrowserMethodNavigator>(method()))
        return std::nullopt;
    const auto param = inputParamWithName("url");
    if (!param || param->runtimeValue.is_null())
        return std::string();
    return textOf(param->runtimeValue);
}

void WorkflowNodeBrowser::setParamValue(WorkflowParam& param, Value value)
{
    // Goes by the value held now, not the declared type: an object offered [a, b] becomes a, and
    // an empty array makes it null.
    if (param.runtimeValue.is_object() && value.is_array()) {
        param.runtimeValue = value.empty() ? Value() : value.front();
        return;
    }
    WorkflowNodePlugin::setParamValue(param, std::move(value));
}

QCoro::Task<> WorkflowNodeBrowser::childExecute()
{
    const auto owner = plugin();
    // Held across the co_await, so the output name read afterwards belongs to the method that was
    // run.
    const auto attached = method();
    if (!owner || !attached)
        throw Failure("插件或方法未配置");
    // Must happen before subParams() is handed over below. A missing contentType parameter fails
    // the run, while seconds goes through ensureSubParam. Other methods use neither setting.
    if (std::dynamic_pointer_cast<BrowserMethodGetSection>(attached))
        _required(inputParam(), "contentType")->runtimeValue = HtmlContentTypes::value(contentType);
    else if (std::dynamic_pointer_cast<BrowserMethodWaitElement>(attached))
        secondsParam()->setValueOverrideType(seconds);

    const auto executor = PluginExecutorFactory::createExecutor(PluginType::browser);
    PluginCallResult result = co_await executor->execute(attached, inputParam()->subParams(), owner);
    // The call result is a variant, and only an ExecutionResult is accepted here.
    auto* record = std::get_if<ExecutionResult>(&result);
    if (!record)
        throw Failure("插件返回数据类型错误");
    if (record->code != ExecutionResult::kSuccess)
        throw Failure(record->message.value_or(""));
    Value output = Value::object();
    // The data is filed under the method's output name: "abc" from an output called "value"
    // becomes {"value": "abc"}.
    output[attached->output()->name] = std::move(record->data);
    setOutputData(std::move(output));
}

} // namespace tarnis
