/*
 * Assembles the browser plugin from its six methods and makes it known to the plugin system.
 * Registration hands over two factories, one for the executor and one for the plugin, so neither
 * object is built at that moment.
 */
#include "workflow/plugin/browser/BrowserPlugin.h"

#include "workflow/plugin/PluginExecutorFactory.h"
#include "workflow/plugin/WorkflowPluginManager.h"
#include "workflow/plugin/browser/BrowserMethodClickElement.h"
#include "workflow/plugin/browser/BrowserMethodGetSection.h"
#include "workflow/plugin/browser/BrowserMethodGetValue.h"
#include "workflow/plugin/browser/BrowserMethodNavigator.h"
#include "workflow/plugin/browser/BrowserMethodSetValue.h"
#include "workflow/plugin/browser/BrowserMethodWaitElement.h"
#include "workflow/plugin/browser/BrowserPluginExecutor.h"

namespace tarnis {

BrowserPlugin::BrowserPlugin()
    : WorkflowPlugin(PluginType::browser, std::string(kId), std::string(kName))
{
    addMethod(std::make_shared<BrowserMethodNavigator>(kId));
    addMethod(std::make_shared<BrowserMethodGetSection>(kId));
    addMethod(std::make_shared<BrowserMethodWaitElement>(kId));
    addMethod(std::make_shared<BrowserMethodSetValue>(kId));
    addMethod(std::make_shared<BrowserMethodGetValue>(kId));
    addMethod(std::make_shared<BrowserMethodClickElement>(kId));
}

std::shared_ptr<BrowserPlugin> BrowserPlugin::fromJson(const Value& /*map*/)
{
    // The stored map is ignored: a loaded plugin gets the method set that the constructor builds,
    // whatever was saved.
    return std::make_shared<BrowserPlugin>();
}

void BrowserPlugin::registerBuiltIn()
{
    // Later calls return at once, so the plugin factory is not added to the manager a second time.
    static bool done = false;
    if (done)
        return;
    done = true;
    PluginExecutorFactory::setBrowserExecutorCreator([] { return std::make_unique<BrowserPluginExecutor>(); });
    WorkflowPluginManager::addNativePluginFactory([] { return std::make_shared<BrowserPlugin>(); });
}

} // namespace tarnis
