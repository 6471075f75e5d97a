#pragma once

#include "plugin/browser/BrowserMethod.h"

namespace tarnis {

// Waits until an element exists; success is false when the time ran out.
class BrowserMethodWaitElement final : public BrowserMethod {
public:
    static constexpr const char* kTypeKey = "822ad73b-394c-4c29-8727-725c7f800b81";
    static constexpr const char* kId = "b4c15e46-baaa-4f33-a7c3-decfe550715b";

    explicit BrowserMethodWaitElement(std::string pluginId, std::optional<std::string> description = std::nullopt,
        std::vector<WorkflowParamPtr> inputParams = {});

    std::string typeKey() const override { return kTypeKey; }
    std::string className() const override { return "BrowserMethodWaitElement"; }
    static std::shared_ptr<BrowserMethodWaitElement> fromJson(const Value& map);

    WorkflowParamPtr elementPath();
    // Created by the first call, not by the constructor.
    WorkflowParamPtr seconds();

private:
    // The result parameter "success".
    void _buildOutput();
};

} // namespace tarnis
