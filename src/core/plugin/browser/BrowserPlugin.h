#pragma once

#include "plugin/WorkflowPlugin.h"

namespace tarnis {

// The built-in plugin that drives the task editor's web view. It lives in memory only, answers a fixed id and name,
// and always offers the same six methods.
class BrowserPlugin final : public WorkflowPlugin {
public:
    static constexpr const char* kTypeKey = "1e5a838e-cf36-46d5-807f-3ef6af83e748";
    static constexpr const char* kId = "77dd89d6-f79c-4324-b754-b896ff162ec2";
    static constexpr const char* kName = "浏览器插件";

    BrowserPlugin();

    std::string typeKey() const override { return kTypeKey; }
    std::string className() const override { return "BrowserPlugin"; }
    // Whatever the map holds: a new browser plugin with its six methods.
    static std::shared_ptr<BrowserPlugin> fromJson(const Value& map);

    std::string id() const override { return kId; }
    std::optional<std::string> name() const override { return kName; }

    // Makes every plugin registry hold the browser plugin and lets the executor factory run its methods.
    static void registerBuiltIn();
};

} // namespace tarnis
