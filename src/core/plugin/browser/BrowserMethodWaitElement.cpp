/*
 * Builds the method that waits for an element, with an element path input and a boolean "success"
 * output ensured at construction. The "seconds" input is optional and is added only when its
 * accessor is called.
 */
#include "plugin/browser/BrowserMethodWaitElement.h"

#include "workflow/param/WorkflowValueConfigRuntime.h"
#include "workflow/param/WorkflowValueConfigUserInput.h"

namespace tarnis {

BrowserMethodWaitElement::BrowserMethodWaitElement(
    std::string pluginId, std::optional<std::string> description, std::vector<WorkflowParamPtr> inputParams)
    : BrowserMethod(kId, std::move(pluginId), "等待元素",
        std::move(description).value_or("等待元素出现,success值为true表示元素出现，否则超时"), std::move(inputParams))
{
    elementPath();
    _buildOutput();
}

std::shared_ptr<BrowserMethodWaitElement> BrowserMethodWaitElement::fromJson(const Value& map)
{
    Stored stored = readStored(map);
    return std::make_shared<BrowserMethodWaitElement>(
        std::move(stored.pluginId), std::move(stored.description), std::move(stored.inputParams));
}

WorkflowParamPtr BrowserMethodWaitElement::elementPath()
{
    return ensureElementPath();
}

WorkflowParamPtr BrowserMethodWaitElement::seconds()
{
    // The executor calls this to learn the parameter's name, so a run adds the input to a method
    // that had none. A "seconds" input passed to the constructor is returned unchanged.
    return ensureInput("seconds", DataType::typeArrayInteger, std::make_shared<WorkflowValueConfigRuntime>());
}

void BrowserMethodWaitElement::_buildOutput()
{
    ensureOutput("success", DataType::typeBoolean, std::make_shared<WorkflowValueConfigRuntime>());
}

} // namespace tarnis
