/*
 * Holds the one process-wide set of browser operations and remembers who supplied them.
 */
#include "plugin/browser/BrowserControllerProxy.h"

namespace tarnis {

BrowserControllerProxy& BrowserControllerProxy::instance()
{
    static BrowserControllerProxy proxy;
    return proxy;
}

void BrowserControllerProxy::bind(const void* owner, LoadUrl load, GetContent getContent, WaitForElement wait,
    EvaluateJavascript evaluate)
{
    _owner = owner;
    loadUrl = std::move(load);
    browserGetContent = std::move(getContent);
    waitForElement = std::move(wait);
    evaluateJavascript = std::move(evaluate);
}

void BrowserControllerProxy::release(const void* owner)
{
    // An owner that was already replaced must not empty its successor's slots: after bind by A and
    // then by B, release by A does nothing. A null owner is turned away too, as it would match an
    // unbound proxy.
    if (owner == nullptr || owner != _owner)
        return;
    _owner = nullptr;
    loadUrl = nullptr;
    browserGetContent = nullptr;
    waitForElement = nullptr;
    evaluateJavascript = nullptr;
}

} // namespace tarnis
