/*
 * Fills the SerDes registry that turns stored objects back into C++ ones. Each class is entered
 * under its type key with a reader for a parsed Value, and some classes get a second reader that
 * works on the parsed text's elements directly. The classes named here go through one small
 * template, while node kinds are entered in a loop over their table. The built-in browser plugin
 * is registered last, once the readers are in place.
 */
#include "registration/SerializerInitializer.h"

#include "node/NodeElementReaders.h"
#include "node/NodeKinds.h"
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

// T must offer a static fromJson taking a Value and a kTypeKey. The lambda's declared return type
// converts whatever pointer fromJson gives to BaseObjectPtr, so classes with different result
// types fit the one registry signature.
template <class T>
void add()
{
    SerDes::registerType([](const Value& map) -> BaseObjectPtr { return T::fromJson(map); }, T::kTypeKey);
}

} // namespace

void SerializerInitializer::init()
{
    // Set before any registration starts, so a call that arrives while the first is still running
    // returns at once instead of registering twice.
    static bool done = false;
    if (done)
        return;
    done = true;
    // Node kinds come from their table; every other class is added here.
    add<NodeSlot>();
    SerDes::registerElementReader(NodeSlot::kTypeKey, NodeSlot::fromElement);
    add<WorkflowNode>();
    for (const NodeKind& kind : nodeKinds())
        SerDes::registerType(kind.fromJson, kind.typeKey);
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
    // Readers straight from parsed text, for the classes of the diagram documents' thousands of objects.
    SerDes::registerElementReader(WorkflowParam::kTypeKey, WorkflowParam::fromElement);
    SerDes::registerElementReader(WorkflowValueConfig::kTypeKey, WorkflowValueConfig::fromElement);
    // The runtime and note-output configs share the base class's element reader, unlike their
    // Value readers above, which are their own. That one function therefore has to cope with
    // objects stored under any of these three keys.
    SerDes::registerElementReader(WorkflowValueConfigRuntime::kTypeKey, WorkflowValueConfig::fromElement);
    SerDes::registerElementReader(WorkflowValueConfigNoteOutput::kTypeKey, WorkflowValueConfig::fromElement);
    registerNodeElementReaders();

    // The built-in browser plugin is always registered.
    BrowserPlugin::registerBuiltIn();
}

} // namespace tarnis
