/*
 * Declares the browser method that loads a page, with the address as its "url" input and a
 * "success" output added by the constructor.
 */
#pragma once

#include "plugin/browser/BrowserMethod.h"

namespace tarnis {

// Loads a page.
class BrowserMethodNavigator final : public BrowserMethod {
public:
    static constexpr const char* kTypeKey = "1e9ea065-dd20-4a3e-9c90-bfa9b5e564d4";
    static constexpr const char* kId = "6d9d3915-54fc-47da-8578-bbf6ed05ae24";

    explicit BrowserMethodNavigator(std::string pluginId, std::optional<std::string> description = std::nullopt,
        std::vector<WorkflowParamPtr> inputParams = {});

    std::string typeKey() const override { return kTypeKey; }
    std::string className() const override { return "BrowserMethodNavigator"; }
    static std::shared_ptr<BrowserMethodNavigator> fromJson(const Value& map);

    // Returns the existing input or appends a new one, so a call can change the method's
    // parameters.
    WorkflowParamPtr url();

private:
    // The result parameter "success".
    void _buildOutput();
};

} // namespace tarnis
