#pragma once

#include "plugin/PluginExecutor.h"
#include "plugin/PluginType.h"

#include <chrono>
#include <functional>
#include <memory>

namespace tarnis {

// Picks the executor for a plugin kind.
class PluginExecutorFactory final {
public:
    using Creator = std::function<std::unique_ptr<PluginExecutor>()>;

    // A new executor; a web API executor owns a new HTTP client. Fails when no browser executor is registered.
    static std::unique_ptr<PluginExecutor> createExecutor(PluginType type);

    // The browser plugin registers its executor here.
    static void setBrowserExecutorCreator(Creator creator);
    // The transfer timeout of new web API executors (60 s unless set).
    static void setWebapiTransferTimeout(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds webapiTransferTimeout();
};

} // namespace tarnis
