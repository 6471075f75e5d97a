/*
 * Declares the browser method that reads an element's value: an element path goes in and a "value"
 * output comes out, both reached through accessors that create them when missing.
 */
#pragma once

#include "plugin/browser/BrowserMethod.h"

namespace tarnis {

// Reads the value of an element.
class BrowserMethodGetValue final : public BrowserMethod {
public:
    static constexpr const char* kTypeKey = "47c7caf8-5fc7-4baf-8998-1e6aafa78362";
    // Passed to the base class as the fixed id, so id() answers it for every instance.
    static constexpr const char* kId = "b607ba22-ac73-48dd-abdc-8cb2512f242d";

    explicit BrowserMethodGetValue(std::string pluginId, std::optional<std::string> description = std::nullopt,
        std::vector<WorkflowParamPtr> inputParams = {});

    std::string typeKey() const override { return kTypeKey; }
    std::string className() const override { return "BrowserMethodGetValue"; }
    static std::shared_ptr<BrowserMethodGetValue> fromJson(const Value& map);

    WorkflowParamPtr elementPath();
    // The output "value".
    WorkflowParamPtr value();
};

} // namespace tarnis
