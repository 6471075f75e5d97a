#pragma once

#include "plugin/PluginMethod.h"
#include "plugin/WorkflowPlugin.h"
#include "workflow/element/WorkflowNode.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnis {

// Calls a plugin method. The node refers to its method by plugin id and method id, resolved through the plugin
// registry, and keeps its own copies of the method's parameters so that each input can have its own value source;
// it reconciles them with the method whenever it is attached, read or updated.
class WorkflowNodePlugin : public WorkflowNode {
public:
    static constexpr const char* kTypeKey = "c17e4b8c-e065-4f0a-aebf-50b643b9b470";

    explicit WorkflowNodePlugin(NodeParts parts = {}, WorkflowNodeType type = WorkflowNodeType::plugin);

    std::string typeKey() const override { return kTypeKey; }
    Value toJson() const override;
    // Fails with "未找到插件" or "未找到插件方法" when the ids do not resolve in the registry.
    static std::shared_ptr<WorkflowNodePlugin> fromJson(const Value& map);

    // Looked up in the registry once and kept.
    WorkflowPluginPtr plugin() const;
    PluginMethodPtr method() const;
    // True when the method was saved since the node was last attached.
    bool isPluginMethodOld() const;

    void attachPluginMethod(std::optional<std::string> methodId, std::optional<std::string> pluginId);
    // Brings the parameters and the version up to date after the method was edited.
    void refreshMethod();
    // Reconciles the node's parameters with a private copy of the method's; nothing while no method is attached.
    void buildDefaultParam() override;
    // Drops node parameters the method no longer has or has closed; adds the open ones the node lacks; takes the
    // method's data type (and, for web API parameters, location and required flag) while keeping the node's source
    // and values.
    static void processParams(const std::vector<WorkflowParamPtr>& methodParams, WorkflowParam& nodeRoot);

    // Calls the method with the node's inputs and publishes the result.
    QCoro::Task<> childExecute() override;
    // The call alone: fails with "插件或方法未配置" when unresolved; a web API call gives the decoded response.
    QCoro::Task<Value> callMethod();
    std::vector<NodeAction> actions() const override;

    std::optional<std::string> pluginId;
    std::optional<std::string> pluginMethodId;
    std::int64_t methodVersionCode = 1;

protected:
    // Attaches a node read from JSON to the method its ids name.
    static void attachFromJson(const Value& map, WorkflowNodePlugin& node);

private:
    mutable WorkflowPluginPtr _plugin;
    mutable PluginMethodPtr _method;
};

} // namespace tarnis
