/*
 * Creates executors from two process-wide settings, the registered browser creator and the web API
 * timeout. Both sit in function-local statics built on first use, so another file's static
 * initialiser can already register a creator.
 */
#include "plugin/PluginExecutorFactory.h"

#include "common/Failure.h"
#include "plugin/http/WebapiPluginExecutor.h"

namespace tarnis {

namespace {

PluginExecutorFactory::Creator& browserCreator()
{
    static PluginExecutorFactory::Creator creator;
    return creator;
}

std::chrono::milliseconds& webapiTimeout()
{
    static std::chrono::milliseconds timeout = HttpClient::kDefaultTransferTimeout;
    return timeout;
}

} // namespace

std::unique_ptr<PluginExecutor> PluginExecutorFactory::createExecutor(PluginType type)
{
    if (type == PluginType::webapi)
        return std::make_unique<WebapiPluginExecutor>(webapiTimeout());
    // Calling an empty std::function would throw std::bad_function_call, so a missing browser
    // creator is reported with its own error first.
    if (!browserCreator())
        throw UnsupportedError("浏览器插件不可用");
    return browserCreator()();
}

void PluginExecutorFactory::setBrowserExecutorCreator(Creator creator)
{
    browserCreator() = std::move(creator);
}

void PluginExecutorFactory::setWebapiTransferTimeout(std::chrono::milliseconds timeout)
{
    webapiTimeout() = timeout;
}

std::chrono::milliseconds PluginExecutorFactory::webapiTransferTimeout()
{
    return webapiTimeout();
}

} // namespace tarnis
