#pragma once

#include "browser/WebViewController.h"
#include "plugin/ExecutionResult.h"
#include "plugin/browser/HtmlContentType.h"
#include "plugin/browser/WebElementPathType.h"

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tarnis {

class PageLoadResult;

// State and browser operations of the browser panel: loading pages, evaluating scripts and reading the web view's
// events. The task editor owns one and binds it to the browser bridge.
class BrowserPanelLogic final : public QObject {
    Q_OBJECT
public:
    explicit BrowserPanelLogic(QObject* parent = nullptr);
    ~BrowserPanelLogic() override;

    // Called when the owning screen is ready: binds the browser bridge to this controller.
    void onReady();
    void initBrowserProxy();

    // Loads the address and waits until the view has stopped loading. An address that the view already shows is not
    // reloaded. Gives code 1000 with true, or "疑似页面重定向" when the view ended up at an address that neither
    // equals nor extends the requested one. Fails with "浏览器未初始化" when there is no web view yet.
    QCoro::Task<ExecutionResult> loadUrl(std::string url);
    // Shows the panel and evaluates the script: code 1000 with its value; a failing script gives absent data.
    QCoro::Task<ExecutionResult> evaluateJavascript(std::string jsCode);
    QCoro::Task<ExecutionResult> waitForElement(std::string path, WebElementPathType pathType,
        std::int64_t seconds = 5);
    QCoro::Task<ExecutionResult> browserGetContent(std::string path, WebElementPathType pathType,
        HtmlContentType contentType);

    static bool isBlankUrl(const std::string& url);
    // The result recorded for the page, recorded now when missing.
    PageLoadResult& pageResult(const std::string& url);
    void setPageProgress(const std::string& url, int progress);
    void setPageError(const std::string& url, const std::string& errorText);
    // Polls the view every 100 ms until it stops loading; false when the view went away or the load outlasted the
    // load timeout.
    QCoro::Task<bool> waitAllPageStopped();
    void clearPagesResult();
    const std::map<std::string, std::unique_ptr<PageLoadResult>>& pages() const { return _pages; }

    WebViewController* webViewController() const { return _webViewController; }
    void setWebViewController(WebViewController* controller);
    bool webViewVisible() const { return _webViewVisible; }
    void setWebViewVisible(bool visible);
    bool isLoading() const { return _isLoading; }
    void setIsLoading(bool loading);
    const std::optional<std::string>& loadingUrl() const { return _loadingUrl; }

    // The text of the panel's address box.
    const std::string& addressText() const { return _addressText; }
    void setAddressText(const std::string& text);

    // How long a page may keep loading before the load counts as failed.
    void setLoadTimeout(std::chrono::milliseconds timeout) { _loadTimeout = timeout; }

Q_SIGNALS:
    // The panel should redraw.
    void changed();
    void loadingChanged(bool loading);
    void pagesChanged();

private:
    QCoro::Task<ExecutionResult> _evaluate(std::string jsCode);

    QPointer<WebViewController> _webViewController;
    bool _webViewVisible = false;
    bool _isLoading = false;
    std::optional<std::string> _loadingUrl;
    std::map<std::string, std::unique_ptr<PageLoadResult>> _pages;
    std::string _addressText;
    std::chrono::milliseconds _loadTimeout{std::chrono::minutes(2)};
};

} // namespace tarnis
