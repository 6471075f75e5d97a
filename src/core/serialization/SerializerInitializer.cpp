/*
 * Fills the SerDes registry with a factory for each workflow class that can be stored, then
 * registers the built-in browser plugin. It has to run before the first deserialize call, because
 * a key without a factory is refused there. Each factory hands the stored map to the static
 * fromJson of its class, so the reading rules stay with the classes and this code only ties keys
 * to them.
 */
#include "serialization/SerializerInitializer.h"

#include "serialization/SerDes.h"
#include "workflow/NodeSlot.h"
#include "workflow/WorkflowElement.h"
#include "workflow/WorkflowNode.h"
#include "workflow/WorkflowParam.h"
#include "workflow/WorkflowValueConfig.h"
#include "workflow/WorkflowValueConfigDataset.h"
#include "workflow/WorkflowValueConfigNoteOutput.h"
#include "workflow/WorkflowValueConfigRuntime.h"
#include "workflow/node/WorkflowNodeBegin.h"
#include "workflow/node/WorkflowNodeBrowser.h"
#include "workflow/node/WorkflowNodeCondition.h"
#include "workflow/node/WorkflowNodeEnd.h"
#include "workflow/node/WorkflowNodeInput.h"
#include "workflow/node/WorkflowNodeLLM.h"
#include "workflow/node/WorkflowNodeObjectMerge.h"
#include "workflow/node/WorkflowNodeOperation.h"
#include "workflow/node/WorkflowNodePlugin.h"
#include "workflow/node/WorkflowNodeRegex.h"
#include "workflow/node/WorkflowNodeStringConcatenation.h"
#include "workflow/node/WorkflowNodeTable.h"
#include "workflow/node/WorkflowNodeVar.h"
#include "workflow/node/WorkflowNodeWaiting.h"
#include "workflow/plugin/PluginMethod.h"
#include "workflow/plugin/WorkflowPlugin.h"
#include "workflow/plugin/browser/BrowserMethodClickElement.h"
#include "workflow/plugin/browser/BrowserMethodGetSection.h"
#include "workflow/plugin/browser/BrowserMethodGetValue.h"
#include "workflow/plugin/browser/BrowserMethodNavigator.h"
#include "workflow/plugin/browser/BrowserMethodSetValue.h"
#include "workflow/plugin/browser/BrowserMethodWaitElement.h"
#include "workflow/plugin/browser/BrowserPlugin.h"
#include "workflow/plugin/http/WebapiMethod.h"
#include "workflow/plugin/http/WebapiMethodParam.h"
#include "workflow/plugin/http/WebapiPlugin.h"
#include "workflow/plugin/http/WorkflowParamWebapi.h"

namespace tarnis {

namespace {

// T needs a kTypeKey and a static fromJson whose result converts to BaseObjectPtr. Both names can
// also be found in a base class: an inherited kTypeKey that is already registered makes
// registerType throw, and an inherited fromJson builds whatever the base's version builds.
template <class T>
void add()
{
    SerDes::registerType([](const Value& map) -> BaseObjectPtr { return T::fromJson(map); }, T::kTypeKey);
}

} // namespace

void SerializerInitializer::init()
{
    // Without this guard a second call would throw at the first add, since registerType refuses a
    // key it already has.
    static bool done = false;
    if (done)
        return;
    // Set before the work, so a nested call returns at once; a call that follows one ended by an
    // exception also returns here and does not resume the list.
    done = true;
    // The order is fixed: each class is added here, in its place, by the change that builds it.
    add<WorkflowNodeLLM>();
    add<NodeSlot>();
    // A general class needs its own entry beside the specific ones: lookup matches the exact key
    // and never falls back to a base class.
    add<WorkflowNode>();
    add<WorkflowNodeBegin>();
    add<WorkflowNodeBrowser>();
    add<WorkflowNodeCondition>();
    add<WorkflowNodeEnd>();
    add<WorkflowNodeInput>();
    add<WorkflowNodeObjectMerge>();
    add<WorkflowNodeOperation>();
    add<WorkflowNodePlugin>();
    add<WorkflowNodeRegex>();
    add<WorkflowNodeStringConcatenation>();
    add<WorkflowNodeTable>();
    add<WorkflowNodeVar>();
    add<WorkflowNodeWaiting>();
    add<BrowserMethodClickElement>();
    add<BrowserMethodGetSection>();
    add<BrowserMethodGetValue>();
    add<BrowserMethodNavigator>();
    add<BrowserMethodSetValue>();
    add<BrowserMethodWaitElement>();
    add<BrowserPlugin>();
    add<WebapiMethod>();
    add<WebapiMethodParam>();
    add<WebapiPlugin>();
    add<PluginMethod>();
    add<WorkflowPlugin>();
    add<WorkflowElement>();
    add<WorkflowParam>();
    add<WorkflowParamWebapi>();
    add<WorkflowValueConfig>();
    add<WorkflowValueConfigDataset>();
    add<WorkflowValueConfigNoteOutput>();
    // A class left out of this list still compiles; the gap shows only at run time, when
    // deserialize meets its key and throws UnsupportedError.
    add<WorkflowValueConfigRuntime>();

    // The built-in browser plugin is always registered.
    BrowserPlugin::registerBuiltIn();
}

} // namespace tarnis
