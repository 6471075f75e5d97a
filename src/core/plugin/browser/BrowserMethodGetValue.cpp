/*
 * Builds the method that reads an element's value. Its constructor makes sure that the element
 * path input and the "value" output exist, and fromJson goes through that constructor with the
 * stored plugin id, description and inputs.
 */
#include "plugin/browser/BrowserMethodGetValue.h"

#include "workflow/param/WorkflowValueConfigRuntime.h"
#include "workflow/param/WorkflowValueConfigUserInput.h"

namespace tarnis {

BrowserMethodGetValue::BrowserMethodGetValue(
    std::string pluginId, std::optional<std::string> description, std::vector<WorkflowParamPtr> inputParams)
    : BrowserMethod(kId, std::move(pluginId), "元素值获取", std::move(description).value_or("获取DOM元素值"),
        std::move(inputParams))
{
    elementPath();
    // The base constructor receives inputs only, so this call supplies the output.
    value();
}

std::shared_ptr<BrowserMethodGetValue> BrowserMethodGetValue::fromJson(const Value& map)
{
    Stored stored = readStored(map);
    return std::make_shared<BrowserMethodGetValue>(
        std::move(stored.pluginId), std::move(stored.description), std::move(stored.inputParams));
}

WorkflowParamPtr BrowserMethodGetValue::elementPath()
{
    return ensureElementPath();
}

WorkflowParamPtr BrowserMethodGetValue::value()
{
    return ensureOutput("value", DataType::typeString, std::make_shared<WorkflowValueConfigUserInput>());
}

} // namespace tarnis
