#pragma once

#include "plugin/ExecutionResult.h"
#include "plugin/browser/HtmlContentType.h"
#include "plugin/browser/WebElementPathType.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <string>

namespace tarnis {

// The only way from the browser plugin to a web view: the task editor fills in these operations with its own, and
// an empty slot means that no browser is attached.
class BrowserControllerProxy final {
public:
    using LoadUrl = std::function<QCoro::Task<ExecutionResult>(std::string url)>;
    using GetContent = std::function<QCoro::Task<ExecutionResult>(std::string path, WebElementPathType pathType,
        HtmlContentType contentType)>;
    using WaitForElement = std::function<QCoro::Task<ExecutionResult>(std::string path, WebElementPathType pathType,
        std::int64_t seconds)>;
    using EvaluateJavascript = std::function<QCoro::Task<ExecutionResult>(std::string jsCode)>;

    static BrowserControllerProxy& instance();

    BrowserControllerProxy(const BrowserControllerProxy&) = delete;
    BrowserControllerProxy& operator=(const BrowserControllerProxy&) = delete;

    // Fills in all four slots on behalf of `owner`, replacing whatever was bound before.
    void bind(const void* owner, LoadUrl loadUrl, GetContent getContent, WaitForElement waitForElement,
        EvaluateJavascript evaluateJavascript);
    // Empties the slots when `owner` is still the one that filled them, so no call reaches a destroyed editor.
    void release(const void* owner);
    const void* owner() const { return _owner; }

    LoadUrl loadUrl;
    GetContent browserGetContent;
    WaitForElement waitForElement;
    EvaluateJavascript evaluateJavascript;

private:
    BrowserControllerProxy() = default;

    const void* _owner = nullptr;
};

} // namespace tarnis
