#pragma once

#include "plugin/PluginMethod.h"
#include "plugin/PluginType.h"
#include "serialization/BaseObject.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnis {

class WorkflowPlugin;
using WorkflowPluginPtr = std::shared_ptr<WorkflowPlugin>;

// A named set of callable methods. User plugins are stored as plugins/<id>/plugin.json below the application
// directory; built-in ones live in memory only. Two plugins are equal when their ids are equal.
class WorkflowPlugin : public BaseObject {
public:
    static constexpr const char* kTypeKey = "34997cdd-af90-4505-a50b-837b8579633e";
    static constexpr const char* kFileName = "plugin.json";

    explicit WorkflowPlugin(PluginType type = PluginType::webapi, std::optional<std::string> id = std::nullopt,
        std::optional<std::string> name = std::nullopt, std::optional<std::string> description = std::nullopt,
        std::vector<PluginMethodPtr> methods = {});

    std::string typeKey() const override { return kTypeKey; }
    // The class name that failures report.
    virtual std::string className() const { return "WorkflowPlugin"; }
    Value toJson() const override;
    static WorkflowPluginPtr fromJson(const Value& map);

    // Built-in plugins answer fixed values; every reader of the id or name goes through these.
    virtual std::string id() const { return _id; }
    virtual std::optional<std::string> name() const { return _name; }
    void setId(std::string id) { _id = std::move(id); }
    void setName(std::optional<std::string> name) { _name = std::move(name); }

    // Replaces the first method of the same name in place, otherwise appends.
    void addMethod(PluginMethodPtr method);
    PluginMethodPtr getMethodWithId(const std::string& id) const;
    // Points every method at this plugin.
    void buildMethodRelationship();

    // Fails with "插件名称必须填写" without a name, then validates the methods in order.
    virtual QCoro::Task<bool> validate();
    // Writes plugins/<id>/plugin.json atomically, creating the folders. File errors reach the caller.
    QCoro::Task<bool> save();
    // Deletes the plugin's folder; false instead of a failure.
    QCoro::Task<bool> removeFile();

    bool samePlugin(const WorkflowPlugin& other) const { return id() == other.id(); }
    std::size_t hashCode() const { return std::hash<std::string>{}(id()); }

    PluginType type;
    std::optional<std::string> description;
    std::vector<PluginMethodPtr> methods;

protected:
    // Reads "id", "name" and "description" into `plugin`.
    static void readCommon(const Value& map, WorkflowPlugin& plugin);
    // The "id" field itself, which names the plugin's folder.
    const std::string& storedId() const { return _id; }

private:
    std::string _id;
    std::optional<std::string> _name;
};

// A plugin and one of its methods, as the method selection dialog returns them.
struct PluginWithMethod {
    WorkflowPluginPtr plugin;
    PluginMethodPtr method;
};

} // namespace tarnis
