#pragma once

#include "plugin/browser/BrowserMethod.h"

namespace tarnis {

// Extracts the inner HTML, the text or the outer HTML of an element.
class BrowserMethodGetSection final : public BrowserMethod {
public:
    static constexpr const char* kTypeKey = "ae86fffa-6764-4584-8a0d-e794697215a4";
    static constexpr const char* kId = "26edf174-a8e4-44da-8673-8944b03a1c3c";

    explicit BrowserMethodGetSection(std::string pluginId, std::optional<std::string> name = std::nullopt,
        std::optional<std::string> description = std::nullopt, std::vector<WorkflowParamPtr> inputParams = {});

    std::string typeKey() const override { return kTypeKey; }
    std::string className() const override { return "BrowserMethodGetSection"; }
    // The common method JSON followed by "contentType", the JSON of that parameter.
    Value toJson() const override;
    static std::shared_ptr<BrowserMethodGetSection> fromJson(const Value& map);

    WorkflowParamPtr elementPath();
    // What to extract; its runtime value is the stored value of an HtmlContentType, "innerHtml" at first.
    WorkflowParamPtr contentType();

private:
    // The result parameter "content".
    void _buildOutput();
};

} // namespace tarnis
