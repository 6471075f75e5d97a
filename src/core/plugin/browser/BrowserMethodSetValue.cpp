/*
 * Builds the method that writes text into an element, from an element path, a "value" input and a
 * boolean "success" output. The constructor ensures all three, and fromJson passes the stored
 * fields through it.
 */
#include "plugin/browser/BrowserMethodSetValue.h"

#include "workflow/param/WorkflowValueConfigRuntime.h"
#include "workflow/param/WorkflowValueConfigUserInput.h"

namespace tarnis {

BrowserMethodSetValue::BrowserMethodSetValue(
    std::string pluginId, std::optional<std::string> description, std::vector<WorkflowParamPtr> inputParams)
    : BrowserMethod(kId, std::move(pluginId), "元素赋值", std::move(description).value_or("给DOM元素赋值"),
        std::move(inputParams))
{
    elementPath();
    value();
    _buildOutput();
}

std::shared_ptr<BrowserMethodSetValue> BrowserMethodSetValue::fromJson(const Value& map)
{
    Stored stored = readStored(map);
    return std::make_shared<BrowserMethodSetValue>(
        std::move(stored.pluginId), std::move(stored.description), std::move(stored.inputParams));
}

WorkflowParamPtr BrowserMethodSetValue::elementPath()
{
    return ensureElementPath();
}

WorkflowParamPtr BrowserMethodSetValue::value()
{
    // This is an input, while the get method's parameter of the same name is an output. The
    // executor uses its name to find the text in the caller's parameters.
    return ensureInput("value", DataType::typeString, std::make_shared<WorkflowValueConfigRuntime>());
}

void BrowserMethodSetValue::_buildOutput()
{
    ensureOutput("success", DataType::typeBoolean);
}

} // namespace tarnis
