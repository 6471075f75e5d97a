/*
 * Ties a node to a method of a plugin and runs that method with the node's inputs. Both are stored
 * as ids and looked up on first use through plugin() and method(). attachPluginMethod sets the
 * ids, records the method's version and calls buildDefaultParam, which brings the node's
 * parameters in line with the method's. At run time callMethod picks an executor by plugin type
 * and returns the data, and childExecute publishes it.
 */
#include "node/WorkflowNodePlugin.h"

#include "common/Failure.h"
#include "json/JsonReaders.h"
#include "plugin/PluginExecutorFactory.h"
#include "plugin/WorkflowPluginManager.h"
#include "plugin/http/WebapiMethodParam.h"

#include <algorithm>
#include <set>

namespace tarnis {

WorkflowNodePlugin::WorkflowNodePlugin(NodeParts parts, WorkflowNodeType type)
    : WorkflowNode(type, std::move(parts))
{
}

Value WorkflowNodePlugin::toJson() const
{
    Value map = WorkflowNode::toJson();
    map["pluginId"] = pluginId.value_or("");
    map["pluginMethodId"] = pluginMethodId ? Value(*pluginMethodId) : Value();
    return map;
}

void WorkflowNodePlugin::attachFromJson(const Value& map, WorkflowNodePlugin& node)
{
    node.attachPluginMethod(checkString(field(map, "pluginMethodId")), checkString(field(map, "pluginId")));
}

std::shared_ptr<WorkflowNodePlugin> WorkflowNodePlugin::fromJson(const Value& map)
{
    // The stored parameters are restored first, because attaching then compares them with the
    // method's. An unknown plugin or method makes the load fail.
    auto node = make<WorkflowNodePlugin>(normalNodeFromJson(map));
    attachFromJson(map, *node);
    return node;
}

WorkflowPluginPtr WorkflowNodePlugin::plugin() const
{
    if (!pluginId)
        return nullptr;
    // A plugin once found is kept for later calls; a failed lookup leaves null and is tried again
    // next time.
    if (!_plugin)
        _plugin = WorkflowPluginManager::instance().getPlugin(*pluginId);
    return _plugin;
}

PluginMethodPtr WorkflowNodePlugin::method() const
{
    if (!pluginMethodId)
        return nullptr;
    const auto owner = plugin();
    if (!owner)
        return nullptr;
    if (!_method)
        _method = owner->getMethodWithId(*pluginMethodId);
    return _method;
}

bool WorkflowNodePlugin::isPluginMethodOld() const
{
    const auto current = method();
    // A method that cannot be found does not count as old.
    return current && current->versionCode != methodVersionCode;
}

void WorkflowNodePlugin::attachPluginMethod(std::optional<std::string> methodId, std::optional<std::string> pluginId)
{
    // The id is set before plugin() is called because plugin() reads it; the same goes for
    // pluginMethodId and method() below.
    this->pluginId = std::move(pluginId);
    if (!plugin())
        throw Failure("未找到插件");
    pluginMethodId = std::move(methodId);
    const auto attached = method();
    if (!attached)
        throw Failure("未找到插件方法");
    methodVersionCode = attached->versionCode;
    buildDefaultParam();
}

void WorkflowNodePlugin::refreshMethod()
{
    // The arguments are taken by value, so attachPluginMethod works on copies of the members it
    // assigns.
    attachPluginMethod(pluginMethodId, pluginId);
}

void WorkflowNodePlugin::buildDefaultParam()
{
    const auto attached = method();
    if (!attached)
        return;
    // Parameters the node lacks are added as the very objects passed in, so they come from a
    // duplicate and not from the method's own definition.
    const auto copy = attached->duplicate();
    processParams(copy->inputs(), *inputParam());
    processParams(copy->outputs(), *outputParam());
}

// Matches parameters by name. A method with open parameters url and body, applied to a node
// holding url and old, removes old, keeps url with the value set on the node and adds body.
void WorkflowNodePlugin::processParams(const std::vector<WorkflowParamPtr>& methodParams, WorkflowParam& nodeRoot)
{
    std::set<std::string> methodNames;
    for (const auto& param : methodParams)
        methodNames.insert(param->name);
    std::vector<std::string> gone;
    for (const auto& param : nodeRoot.subParams()) {
        if (!methodNames.count(param->name) && std::find(gone.begin(), gone.end(), param->name) == gone.end())
            gone.push_back(param->name);
    }
    // Names are collected first, since removing a parameter while looping over subParams() would
    // disturb that loop.
    for (const auto& name : gone) {
        if (auto param = nodeRoot.subParamByName(name))
            nodeRoot.removeSubParam(*param);
    }

    for (const auto& methodParam : methodParams) {
        const auto nodeParam = nodeRoot.subParamByName(methodParam->name);
        if (!methodParam->open) {
            // A parameter the method does not open is kept off the node, even if the node held it
            // before.
            if (nodeParam)
                nodeRoot.removeSubParam(*nodeParam);
            continue;
        }
        if (!nodeParam) {
            nodeRoot.addSubParam(methodParam);
            continue;
        }
        nodeParam->valueType = methodParam->valueType;
        // Where a parameter goes and whether it is required belong to the method: a node keeping an old location
        // would keep sending the value where the service no longer reads it.
        auto nodeWeb = std::dynamic_pointer_cast<WorkflowParamWebapi>(nodeParam);
        auto methodWeb = std::dynamic_pointer_cast<WorkflowParamWebapi>(methodParam);
        if (nodeWeb && methodWeb)
            nodeWeb->location = methodWeb->location;
        auto nodeRequired = std::dynamic_pointer_cast<WebapiMethodParam>(nodeParam);
        auto methodRequired = std::dynamic_pointer_cast<WebapiMethodParam>(methodParam);
        if (nodeRequired && methodRequired)
            nodeRequired->must = methodRequired->must;
    }
}

QCoro::Task<Value> WorkflowNodePlugin::callMethod()
{
    const auto owner = plugin();
    const auto attached = method();
    if (!owner || !attached)
        throw Failure("插件或方法未配置");
    const auto executor = PluginExecutorFactory::createExecutor(owner->type);
    PluginCallResult result = co_await executor->execute(attached, inputParam()->subParams(), owner);
    // The result holds either plain data, returned as it is, or a record with its own success
    // state, checked below.
    if (auto* value = std::get_if<Value>(&result))
        co_return std::move(*value);
    // A browser method called through a plain plugin node.
    auto& record = std::get<ExecutionResult>(result);
    if (!record.isSuccess())
        throw Failure(record.message.value_or(""));
    co_return std::move(record.data);
}

QCoro::Task<> WorkflowNodePlugin::childExecute()
{
    auto call = callMethod();
    Value output = co_await std::move(call);
    setOutputData(std::move(output));
}

std::vector<NodeAction> WorkflowNodePlugin::actions() const
{
    auto all = WorkflowNode::actions();
    all.push_back(NodeAction::update);
    all.push_back(NodeAction::pluginDetail);
    return all;
}

} // namespace tarnis
