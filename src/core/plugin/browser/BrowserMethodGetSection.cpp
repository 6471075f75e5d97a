/*
 * Defines the content extraction method, with an element path and a "contentType" input and a
 * "content" output. Construction adds whichever of these is missing, so a method restored by
 * fromJson is as complete as a new one. toJson puts the content type parameter on top of the base
 * JSON.
 */
#include "plugin/browser/BrowserMethodGetSection.h"

#include "plugin/browser/HtmlContentType.h"
#include "workflow/param/WorkflowValueConfigRuntime.h"

namespace tarnis {

BrowserMethodGetSection::BrowserMethodGetSection(std::string pluginId, std::optional<std::string> name,
    std::optional<std::string> description, std::vector<WorkflowParamPtr> inputParams)
    : BrowserMethod(kId, std::move(pluginId), std::move(name).value_or("内容提取"),
        std::move(description).value_or("根据给定的元素路径，获取其指定的内容"), std::move(inputParams))
{
    elementPath();
    contentType();
    _buildOutput();
}

Value BrowserMethodGetSection::toJson() const
{
    Value map = PluginMethod::toJson();
    // Looked up directly because contentType() may append the parameter and cannot be called on a
    // const object. Without the parameter the key is still written, as null.
    const auto param = inputParam->subParamByName("contentType");
    map["contentType"] = param ? param->toJson() : Value();
    return map;
}

std::shared_ptr<BrowserMethodGetSection> BrowserMethodGetSection::fromJson(const Value& map)
{
    Stored stored = readStored(map);
    return std::make_shared<BrowserMethodGetSection>(std::move(stored.pluginId), std::move(stored.name),
        std::move(stored.description), std::move(stored.inputParams));
}

WorkflowParamPtr BrowserMethodGetSection::elementPath()
{
    return ensureElementPath();
}

WorkflowParamPtr BrowserMethodGetSection::contentType()
{
    // The lambda runs only when the parameter is missing, so the "innerHtml" default never
    // overwrites a stored choice.
    return ensureParam(inputParam, "contentType", [] {
        return std::make_shared<WorkflowParam>("contentType", DataType::typeString,
            ParamOptions {.valueConfig = std::make_shared<WorkflowValueConfigRuntime>(),
                .runtimeValue = HtmlContentTypes::value(HtmlContentType::innerHtml)});
    });
}

void BrowserMethodGetSection::_buildOutput()
{
    ensureOutput("content", DataType::typeString);
}

} // namespace tarnis
