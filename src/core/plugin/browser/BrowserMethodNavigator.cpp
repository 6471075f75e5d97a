/*
 * Builds the page load method, which takes a "url" input and gives a boolean "success" output. The
 * constructor ensures both, and fromJson goes through it, so a map without stored inputs still
 * yields both parameters.
 */
#include "plugin/browser/BrowserMethodNavigator.h"

#include "workflow/param/WorkflowValueConfigRuntime.h"
#include "workflow/param/WorkflowValueConfigUserInput.h"

namespace tarnis {

BrowserMethodNavigator::BrowserMethodNavigator(
    std::string pluginId, std::optional<std::string> description, std::vector<WorkflowParamPtr> inputParams)
    : BrowserMethod(kId, std::move(pluginId), "页面加载", std::move(description).value_or("加载指定页面"),
        std::move(inputParams))
{
    url();
    _buildOutput();
}

std::shared_ptr<BrowserMethodNavigator> BrowserMethodNavigator::fromJson(const Value& map)
{
    Stored stored = readStored(map);
    return std::make_shared<BrowserMethodNavigator>(
        std::move(stored.pluginId), std::move(stored.description), std::move(stored.inputParams));
}

WorkflowParamPtr BrowserMethodNavigator::url()
{
    // A "url" input passed to the constructor is returned as it is, with its value.
    return ensureInput("url", DataType::typeString);
}

void BrowserMethodNavigator::_buildOutput()
{
    ensureOutput("success", DataType::typeBoolean);
}

} // namespace tarnis
