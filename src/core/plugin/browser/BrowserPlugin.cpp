/*
 * Assembles the browser plugin from its six methods and registers it. registerBuiltIn hands over
 * two factories: one creates the executor that runs the methods, the other creates a new plugin on
 * each call. The constructor adds all the methods and fromJson ignores its map, so new instances
 * start out alike.
 */
#include "plugin/browser/BrowserPlugin.h"

#include "plugin/PluginExecutorFactory.h"
#include "plugin/WorkflowPluginManager.h"
#include "plugin/browser/BrowserMethodClickElement.h"
#include "plugin/browser/BrowserMethodGetSection.h"
#include "plugin/browser/BrowserMethodGetValue.h"
#include "plugin/browser/BrowserMethodNavigator.h"
#include "plugin/browser/BrowserMethodSetValue.h"
#include "plugin/browser/BrowserMethodWaitElement.h"
#include "plugin/browser/BrowserPluginExecutor.h"

namespace tarnis {

BrowserPlugin::BrowserPlugin()
    : WorkflowPlugin(PluginType::browser, std::string(kId), std::string(kName))
{
    // Each method gets the plugin's fixed id and falls back to its own default name and
    // description.
    addMethod(std::make_shared<BrowserMethodNavigator>(kId));
    addMethod(std::make_shared<BrowserMethodGetSection>(kId));
    addMethod(std::make_shared<BrowserMethodWaitElement>(kId));
    addMethod(std::make_shared<BrowserMethodSetValue>(kId));
    addMethod(std::make_shared<BrowserMethodGetValue>(kId));
    addMethod(std::make_shared<BrowserMethodClickElement>(kId));
}

std::shared_ptr<BrowserPlugin> BrowserPlugin::fromJson(const Value& /*map*/)
{
    return std::make_shared<BrowserPlugin>();
}

void BrowserPlugin::registerBuiltIn()
{
    static bool done = false;
    if (done)
        return;
    // Later calls return early, so the factories are not registered a second time.
    done = true;
    PluginExecutorFactory::setBrowserExecutorCreator([] { return std::make_unique<BrowserPluginExecutor>(); });
    WorkflowPluginManager::addNativePluginFactory([] { return std::make_shared<BrowserPlugin>(); });
}

} // namespace tarnis
