/*
 * Settles which parameters a plugin call runs with. Values set on the node go in first, then the
 * method's defaults fill in the names still missing.
 */
#include "plugin/PluginExecutor.h"

namespace tarnis {

namespace {

bool isPresent(const Value& value)
{
    // Null, "", [] and {} count as no value; false and 0 are real values and are kept.
    if (value.is_null())
        return false;
    if (value.is_string())
        return !value.get_ref<const std::string&>().empty();
    if (value.is_array() || value.is_object())
        return !value.empty();
    return true;
}

} // namespace

WorkflowParamPtr PluginExecutor::paramWithName(const std::vector<WorkflowParamPtr>& params, std::string_view name)
{
    for (const auto& param : params) {
        if (param->name == name)
            return param;
    }
    return nullptr;
}

std::vector<WorkflowParamPtr> PluginExecutor::mergeParams(
    const std::vector<WorkflowParamPtr>& methodParams, const std::vector<WorkflowParamPtr>& nodeParams)
{
    std::vector<WorkflowParamPtr> merged;
    for (const auto& param : nodeParams) {
        if (isPresent(param->runtimeValue))
            merged.push_back(param);
    }
    for (const auto& param : methodParams) {
        // A node parameter with a blank value was not merged, so its name is still free: node a=""
        // and b=0 with method defaults a="x" and b="5" give b=0, then a="x".
        if (paramWithName(merged, param->name))
            continue;
        if (!param->defaultValue || param->defaultValue->empty())
            continue;
        auto copy = param->duplicate();
        copy->runtimeValue = *param->defaultValue;
        merged.push_back(std::move(copy));
    }
    return merged;
}

} // namespace tarnis
