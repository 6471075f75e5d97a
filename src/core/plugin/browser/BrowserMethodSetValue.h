/*
 * Declares the browser method that sets an element's value. The path and the value are inputs that
 * the accessors find or create, and the success output is added during construction.
 */
#pragma once

#include "plugin/browser/BrowserMethod.h"

namespace tarnis {

// Sets the value of an element.
class BrowserMethodSetValue final : public BrowserMethod {
public:
    static constexpr const char* kTypeKey = "432e0579-d1db-4604-9d23-2cc8c0c410d2";
    // Identifies the method, not the plugin it belongs to, and is the same for every instance.
    static constexpr const char* kId = "1ddbc3b1-46c9-40fe-a32c-2169a83f7b31";

    explicit BrowserMethodSetValue(std::string pluginId, std::optional<std::string> description = std::nullopt,
        std::vector<WorkflowParamPtr> inputParams = {});

    std::string typeKey() const override { return kTypeKey; }
    std::string className() const override { return "BrowserMethodSetValue"; }
    static std::shared_ptr<BrowserMethodSetValue> fromJson(const Value& map);

    WorkflowParamPtr elementPath();
    WorkflowParamPtr value();

private:
    // The result parameter "success".
    void _buildOutput();
};

} // namespace tarnis
