#include "serialization/SerializerInitializer.h"

#include "serialization/SerDes.h"
#include "workflow/WorkflowParam.h"
#include "workflow/WorkflowValueConfig.h"
#include "workflow/WorkflowValueConfigDataset.h"
#include "workflow/WorkflowValueConfigNoteOutput.h"
#include "workflow/WorkflowValueConfigRuntime.h"
#include "workflow/plugin/PluginMethod.h"
#include "workflow/plugin/WorkflowPlugin.h"
#include "workflow/plugin/http/WebapiMethod.h"
#include "workflow/plugin/http/WebapiMethodParam.h"
#include "workflow/plugin/http/WebapiPlugin.h"
#include "workflow/plugin/http/WorkflowParamWebapi.h"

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
    // WorkflowNodeLLM
    // NodeSlot
    // WorkflowNode
    // WorkflowNodeBegin
    // WorkflowNodeBrowser
    // WorkflowNodeCondition
    // WorkflowNodeEnd
    // WorkflowNodeInput
    // WorkflowNodeObjectMerge
    // WorkflowNodeOperation
    // WorkflowNodePlugin
    // WorkflowNodeRegex
    // WorkflowNodeStringConcatenation
    // WorkflowNodeTable
    // WorkflowNodeVar
    // WorkflowNodeWaiting
    // BrowserMethodClickElement
    // BrowserMethodGetSection
    // BrowserMethodGetValue
    // BrowserMethodNavigator
    // BrowserMethodSetValue
    // BrowserMethodWaitElement
    // BrowserPlugin
    add<WebapiMethod>();
    add<WebapiMethodParam>();
    add<WebapiPlugin>();
    add<PluginMethod>();
    add<WorkflowPlugin>();
    // WorkflowElement
    add<WorkflowParam>();
    add<WorkflowParamWebapi>();
    add<WorkflowValueConfig>();
    add<WorkflowValueConfigDataset>();
    add<WorkflowValueConfigNoteOutput>();
    add<WorkflowValueConfigRuntime>();
}

} // namespace tarnis
