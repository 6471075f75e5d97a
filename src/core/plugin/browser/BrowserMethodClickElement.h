#pragma once

#include "plugin/browser/BrowserMethod.h"

namespace tarnis {

// Clicks an element, optionally waiting for the page's requests to finish. Without an output parameter its result
// goes under the output root.
class BrowserMethodClickElement final : public BrowserMethod {
public:
    static constexpr const char* kTypeKey = "4da4a3ca-3e13-4d2e-9bf7-3c057f44f969";
    static constexpr const char* kId = "b84c5c9b-30f6-48a8-917b-fae9d46aa632";

    explicit BrowserMethodClickElement(std::string pluginId, std::optional<std::string> description = std::nullopt,
        std::vector<WorkflowParamPtr> inputParams = {});

    std::string typeKey() const override { return kTypeKey; }
    std::string className() const override { return "BrowserMethodClickElement"; }
    static std::shared_ptr<BrowserMethodClickElement> fromJson(const Value& map);

    WorkflowParamPtr elementPath();
    // False unless a value is set.
    WorkflowParamPtr waitAjax();
};

} // namespace tarnis
