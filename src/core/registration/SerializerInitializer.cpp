#include "registration/SerializerInitializer.h"

#include "node/WorkflowNodeBegin.h"
#include "node/WorkflowNodeBrowser.h"
#include "node/WorkflowNodeCondition.h"
#include "node/WorkflowNodeEnd.h"
#include "node/WorkflowNodeInput.h"
#include "node/WorkflowNodeLLM.h"
#include "node/WorkflowNodeObjectMerge.h"
#include "node/WorkflowNodeOperation.h"
#include "node/WorkflowNodePlugin.h"
#include "node/WorkflowNodeRegex.h"
#include "node/WorkflowNodeStringConcatenation.h"
#include "node/WorkflowNodeTable.h"
#include "node/WorkflowNodeVar.h"
#include "node/WorkflowNodeWaiting.h"
#include "plugin/PluginMethod.h"
#include "plugin/WorkflowPlugin.h"
#include "plugin/browser/BrowserMethodClickElement.h"
#include "plugin/browser/BrowserMethodGetSection.h"
#include "plugin/browser/BrowserMethodGetValue.h"
#include "plugin/browser/BrowserMethodNavigator.h"
#include "plugin/browser/BrowserMethodSetValue.h"
#include "plugin/browser/BrowserMethodWaitElement.h"
#include "plugin/browser/BrowserPlugin.h"
#include "plugin/http/WebapiMethod.h"
#include "plugin/http/WebapiMethodParam.h"
#include "plugin/http/WebapiPlugin.h"
#include "plugin/http/WorkflowParamWebapi.h"
#include "serialization/SerDes.h"
#include "workflow/element/NodeSlot.h"
#include "workflow/element/WorkflowElement.h"
#include "workflow/element/WorkflowNode.h"
#include "workflow/param/WorkflowParam.h"
#include "workflow/param/WorkflowValueConfig.h"
#include "workflow/param/WorkflowValueConfigDataset.h"
#include "workflow/param/WorkflowValueConfigNoteOutput.h"
#include "workflow/param/WorkflowValueConfigRuntime.h"

namespace tarnis {

namespace {

template <class T>
void add()
{
    SerDes::registerType([](const Value& map) -> BaseObjectPtr { return T::fromJson(map); }, T::kTypeKey);
}

} // namespace

void SerializerInitializer::init()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // The order is fixed: each class is added here, in its place, by the change that builds it.
    add<WorkflowNodeLLM>();
    add<NodeSlot>();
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
    add<WorkflowValueConfigRuntime>();

    // The built-in browser plugin is always registered.
    BrowserPlugin::registerBuiltIn();
}

} // namespace tarnis
