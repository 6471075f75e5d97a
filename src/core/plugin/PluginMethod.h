#pragma once

#include "serialization/BaseObject.h"
#include "workflow/param/WorkflowParam.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnis {

class PluginMethod;
using PluginMethodPtr = std::shared_ptr<PluginMethod>;

// A callable method of a plugin. Its input and output parameters are the sub-parameters of two roots named "root".
// Two methods are equal when their names are equal.
class PluginMethod : public BaseObject {
public:
    static constexpr const char* kTypeKey = "55f7ae48-dd37-4407-a896-8dc24127c13f";

    explicit PluginMethod(std::string pluginId, std::optional<std::string> name = std::nullopt,
        std::optional<std::string> description = std::nullopt, std::optional<std::string> id = std::nullopt);

    std::string typeKey() const override { return kTypeKey; }
    // The class name that failures report.
    virtual std::string className() const { return "PluginMethod"; }
    Value toJson() const override;
    static PluginMethodPtr fromJson(const Value& map);

    // "" when absent; built-in methods answer fixed ids.
    virtual std::string id() const { return _id.value_or(""); }
    void setId(std::optional<std::string> id) { _id = std::move(id); }

    const std::vector<WorkflowParamPtr>& inputs() const { return inputParam->subParams(); }
    const std::vector<WorkflowParamPtr>& outputs() const { return outputParam->subParams(); }
    // The first output parameter, or the output root when there is none.
    WorkflowParamPtr output() const;
    // Appends an output parameter with an empty name of type string.
    WorkflowParamPtr newOutputParam();
    void removeInputParam(const WorkflowParam& param);

    // Gives each parameter without runtime value its default value, when it has one.
    static void resolveParams(const std::vector<WorkflowParamPtr>& params);
    void resolveInputParam() { resolveParams(inputs()); }
    std::int64_t incVersionCode() { return ++versionCode; }

    // A deep copy of the same class, read back from this method's JSON text.
    PluginMethodPtr duplicate() const;
    bool isSameValue(const PluginMethod& other) const;

    // Fails with "名称必须输入" when the name is absent or empty.
    virtual QCoro::Task<bool> validate();

    bool sameMethod(const PluginMethod& other) const { return name == other.name; }
    std::size_t hashCode() const { return std::hash<std::string>{}(name.value_or("")); }

    std::string pluginId;
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::int64_t versionCode = 1;
    WorkflowParamPtr inputParam;
    WorkflowParamPtr outputParam;

protected:
    // Reads the keys every method shares into `method`.
    static void readCommon(const Value& map, PluginMethod& method);
    static WorkflowParamPtr newRoot();
    // Replaces the sub-parameters of `root` with `params`.
    static void replaceParams(WorkflowParam& root, const std::vector<WorkflowParamPtr>& params);

private:
    std::optional<std::string> _id;
};

} // namespace tarnis
