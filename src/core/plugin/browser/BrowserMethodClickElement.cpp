/*
 * Builds the click method from a plugin id, an optional description and the input parameters at
 * hand. The constructor calls both accessors, so a missing element path or "waitAjax" input is
 * created before the object is used, and fromJson passes stored fields through the same
 * constructor.
 */
#include "plugin/browser/BrowserMethodClickElement.h"

#include "workflow/param/WorkflowValueConfigRuntime.h"
#include "workflow/param/WorkflowValueConfigUserInput.h"

namespace tarnis {

BrowserMethodClickElement::BrowserMethodClickElement(
    std::string pluginId, std::optional<std::string> description, std::vector<WorkflowParamPtr> inputParams)
    : BrowserMethod(kId, std::move(pluginId), "元素点击", std::move(description).value_or("触发DOM元素的click事件"),
        std::move(inputParams))
{
    elementPath();
    waitAjax();
}

std::shared_ptr<BrowserMethodClickElement> BrowserMethodClickElement::fromJson(const Value& map)
{
    Stored stored = readStored(map);
    return std::make_shared<BrowserMethodClickElement>(
        std::move(stored.pluginId), std::move(stored.description), std::move(stored.inputParams));
}

WorkflowParamPtr BrowserMethodClickElement::elementPath()
{
    return ensureElementPath();
}

WorkflowParamPtr BrowserMethodClickElement::waitAjax()
{
    auto param = ensureInput("waitAjax", DataType::typeBoolean, std::make_shared<WorkflowValueConfigRuntime>());
    // A parameter that was loaded without a value gets false here too, while a value already set,
    // such as true, is kept.
    if (param->runtimeValue.is_null())
        param->runtimeValue = false;
    return param;
}

} // namespace tarnis
