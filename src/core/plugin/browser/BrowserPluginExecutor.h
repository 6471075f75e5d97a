#pragma once

#include "plugin/PluginExecutor.h"

namespace tarnis {

// Runs the browser methods through the browser bridge: page loads, element waits and content extraction through
// their own operations, the other methods as generated scripts. Gives an ExecutionResult.
class BrowserPluginExecutor final : public PluginExecutor {
public:
    QCoro::Task<PluginCallResult> execute(
        PluginMethodPtr method, std::vector<WorkflowParamPtr> params, WorkflowPluginPtr plugin) override;
};

} // namespace tarnis
