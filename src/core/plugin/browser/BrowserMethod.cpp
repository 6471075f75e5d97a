/*
 * Gives browser methods their fixed id and the helpers to set up parameters and read stored data.
 * The ensure helpers look a parameter up by name and create it when it is missing, so they can run
 * repeatedly, also over parameters that were loaded from storage.
 */
#include "plugin/browser/BrowserMethod.h"

#include "common/Failure.h"
#include "json/JsonReaders.h"
#include "serialization/SerDes.h"
#include "workflow/param/WorkflowValueConfigUserInput.h"

namespace tarnis {

BrowserMethod::BrowserMethod(const char* fixedId, std::string pluginId, std::string name,
    std::optional<std::string> description, std::vector<WorkflowParamPtr> inputParams)
    : PluginMethod(std::move(pluginId), std::move(name), std::move(description), std::string(fixedId))
    , _fixedId(fixedId)
{
    replaceParams(*inputParam, inputParams);
}

WorkflowParamPtr BrowserMethod::ensureParam(
    const WorkflowParamPtr& root, std::string_view name, const std::function<WorkflowParamPtr()>& make)
{
    // An existing parameter is returned as it is, even if its type or config differs from what
    // `make` would build.
    if (auto existing = root->subParamByName(name))
        return existing;
    auto created = make();
    root->addSubParam(created);
    return created;
}

WorkflowParamPtr BrowserMethod::ensureInput(std::string_view name, DataType type, WorkflowValueConfigPtr config)
{
    // The lambda captures by reference, which holds because ensureParam calls it before returning.
    return ensureParam(inputParam, name, [&] {
        return std::make_shared<WorkflowParam>(std::string(name), type, ParamOptions {.valueConfig = config});
    });
}

WorkflowParamPtr BrowserMethod::ensureOutput(std::string_view name, DataType type, WorkflowValueConfigPtr config)
{
    return ensureParam(outputParam, name, [&] {
        return std::make_shared<WorkflowParam>(std::string(name), type, ParamOptions {.valueConfig = config});
    });
}

WorkflowParamPtr BrowserMethod::ensureElementPath()
{
    return ensureInput("elementPath", DataType::typeString, std::make_shared<WorkflowValueConfigUserInput>());
}

BrowserMethod::Stored BrowserMethod::readStored(const Value& map)
{
    // A missing pluginId is an error here, unlike in PluginMethod::readCommon, which makes up a
    // GUID.
    auto pluginId = checkString(field(map, "pluginId"));
    if (!pluginId)
        throw TypeFailure("浏览器方法缺少 pluginId");
    return {std::move(*pluginId), checkString(field(map, "name")), checkString(field(map, "description")),
        parseMapList<WorkflowParam>(field(map, "inputParams"), deserializeAs<WorkflowParam>)};
}

} // namespace tarnis
