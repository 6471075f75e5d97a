/*
 * Drives a web view on behalf of both the panel and the plugin bridge: it loads addresses, runs
 * scripts and holds the visibility, address and loading state that the panel displays. onReady
 * binds the bridge to coroutines that forward to the public methods here. A load runs through
 * loadUrl and waitAllPageStopped, while element waiting, content reading and plain scripts end in
 * _evaluate. The coroutines suspend, and this object or the view may be destroyed meanwhile, so
 * they hold QPointers and test them before going on.
 */
#include "browser/BrowserPanelLogic.h"

#include "browser/PageLoadResult.h"
#include "browser/WebViewController.h"
#include "common/Failure.h"
#include "plugin/browser/BrowserControllerProxy.h"
#include "plugin/browser/JsCodeGenerator.h"

#include <QElapsedTimer>
#include <qcoro/qcorotimer.h>

namespace tarnis {

namespace {

using namespace std::chrono_literals;

constexpr auto kLoadSettleDelay = 1s;
constexpr auto kLoadPollInterval = 100ms;
constexpr const char* kNoWebView = "浏览器未初始化";
constexpr const char* kNotAttached = "浏览器未接入";

// The bridge's slots hold plain functions that start these coroutines, so nothing the coroutine needs lives in a
// closure that a later binding could destroy.
QCoro::Task<ExecutionResult> bridgedLoadUrl(QPointer<BrowserPanelLogic> logic, std::string url)
{
    if (!logic)
        throw Failure(kNotAttached);
    co_return co_await logic->loadUrl(std::move(url));
}

QCoro::Task<ExecutionResult> bridgedGetContent(QPointer<BrowserPanelLogic> logic, std::string path,
    WebElementPathType pathType, HtmlContentType contentType)
{
    if (!logic)
        throw Failure(kNotAttached);
    co_return co_await logic->browserGetContent(std::move(path), pathType, contentType);
}

QCoro::Task<ExecutionResult> bridgedWaitForElement(QPointer<BrowserPanelLogic> logic, std::string path,
    WebElementPathType pathType, std::int64_t seconds)
{
    if (!logic)
        throw Failure(kNotAttached);
    co_return co_await logic->waitForElement(std::move(path), pathType, seconds);
}

QCoro::Task<ExecutionResult> bridgedEvaluate(QPointer<BrowserPanelLogic> logic, std::string jsCode)
{
    if (!logic)
        throw Failure(kNotAttached);
    co_return co_await logic->evaluateJavascript(std::move(jsCode));
}

// Clears the loading flag however a load ends, unless the controller is gone by then.
class LoadingGuard final {
public:
    // Lives in the coroutine frame of loadUrl, so its destructor runs on each co_return and on an
    // exception, including exits where the logic has been destroyed; the QPointer covers that last
    // case.
    explicit LoadingGuard(BrowserPanelLogic* logic)
        : _logic(logic)
    {
    }
    ~LoadingGuard()
    {
        if (_logic)
            _logic->setIsLoading(false);
    }
    LoadingGuard(const LoadingGuard&) = delete;
    LoadingGuard& operator=(const LoadingGuard&) = delete;

private:
    QPointer<BrowserPanelLogic> _logic;
};

} // namespace

BrowserPanelLogic::BrowserPanelLogic(QObject* parent)
    : QObject(parent)
{
}

BrowserPanelLogic::~BrowserPanelLogic()
{
    // Passes the same pointer that initBrowserProxy gave to bind as the owner.
    BrowserControllerProxy::instance().release(this);
}

void BrowserPanelLogic::onReady()
{
    initBrowserProxy();
}

void BrowserPanelLogic::initBrowserProxy()
{
    // The slots capture a QPointer rather than this, so a call arriving after destruction fails
    // with kNotAttached instead of reaching a dead object.
    QPointer<BrowserPanelLogic> self(this);
    BrowserControllerProxy::instance().bind(
        this, [self](std::string url) { return bridgedLoadUrl(self, std::move(url)); },
        [self](std::string path, WebElementPathType pathType, HtmlContentType contentType) {
            return bridgedGetContent(self, std::move(path), pathType, contentType);
        },
        [self](std::string path, WebElementPathType pathType, std::int64_t seconds) {
            return bridgedWaitForElement(self, std::move(path), pathType, seconds);
        },
        [self](std::string jsCode) { return bridgedEvaluate(self, std::move(jsCode)); });
}

QCoro::Task<ExecutionResult> BrowserPanelLogic::loadUrl(std::string url)
{
    QPointer<BrowserPanelLogic> self(this);
    QPointer<WebViewController> control = _webViewController;
    // Checked before any state changes: without a view the call throws and leaves visibility,
    // recorded pages and the loading flag as they were.
    if (!control)
        throw Failure(kNoWebView);
    if (!_webViewVisible)
        setWebViewVisible(true);
    control->stopLoading();
    clearPagesResult();
    _loadingUrl = url;
    // A view that has shown nothing yet has no address; it simply differs from any address asked for.
    const std::string current = control->currentUrl().value_or("");
    // Set before the view starts loading, because setPageProgress and setPageError ignore page
    // signals while the flag is on. The guard below turns it off again.
    setIsLoading(true);
    LoadingGuard guard(this);
    // The view is already at this address, so it is not loaded again. The comparison is exact: a
    // difference of one trailing slash leads to a full load.
    if (current == url)
        co_return ExecutionResult::createSuccessResult(true);

    control->loadUrl(url);
    // Gives the view time to begin. Polled at once, a load that has not started yet would look
    // like one that has already stopped.
    co_await QCoro::sleepFor(kLoadSettleDelay);
    co_await QCoro::sleepFor(0ms);
    // Both may have been destroyed during the sleeps; no member may be touched before this test.
    if (!self || !control)
        co_return ExecutionResult::createFailedResult();
    const bool stopped = co_await waitAllPageStopped();
    if (!self || !control || !stopped)
        co_return ExecutionResult::createFailedResult();

    const std::string reached = control->currentUrl().value_or("");
    // An address that merely extends the requested one is accepted, such as one with a trailing
    // slash or an added query, and so is a blank page. Anything else is reported as a suspected
    // redirect.
    if (reached != url && !isBlankUrl(reached) && !reached.starts_with(url))
        co_return ExecutionResult::create("疑似页面重定向");
    co_return ExecutionResult::createSuccessResult(true);
}

QCoro::Task<ExecutionResult> BrowserPanelLogic::evaluateJavascript(std::string jsCode)
{
    return _evaluate(std::move(jsCode));
}

QCoro::Task<ExecutionResult> BrowserPanelLogic::waitForElement(std::string path, WebElementPathType pathType,
    std::int64_t seconds)
{
    return _evaluate(JsCodeGenerator::genWaitingElementCode(path, pathType, seconds));
}

QCoro::Task<ExecutionResult> BrowserPanelLogic::browserGetContent(std::string path, WebElementPathType pathType,
    HtmlContentType contentType)
{
    return _evaluate(JsCodeGenerator::genContentScrapingCode(contentType, path, pathType));
}

QCoro::Task<ExecutionResult> BrowserPanelLogic::_evaluate(std::string jsCode)
{
    // Comes before the view is checked, so the panel is asked to show even when the call then
    // throws.
    if (!_webViewVisible)
        setWebViewVisible(true);
    QPointer<WebViewController> control = _webViewController;
    if (!control)
        throw Failure(kNoWebView);
    // A script that throws, rejects or yields nothing usable leaves the call successful without data.
    Value value;
    try {
        const ScriptOutcome outcome = co_await control->evaluateJavascript(std::move(jsCode));
        if (outcome.ok)
            value = outcome.value;
    } catch (const std::exception&) {
    }
    co_return ExecutionResult::createSuccessResult(std::move(value));
}

bool BrowserPanelLogic::isBlankUrl(const std::string& url)
{
    return url == "about:blank";
}

PageLoadResult& BrowserPanelLogic::pageResult(const std::string& url)
{
    // operator[] adds an empty slot for a new address, which is filled at once. The returned
    // reference is valid only until clearPagesResult.
    auto& slot = _pages[url];
    if (!slot)
        slot = std::make_unique<PageLoadResult>();
    return *slot;
}

void BrowserPanelLogic::setPageProgress(const std::string& url, int progress)
{
    // While loadUrl is running, it judges the outcome itself by polling the view, so only
    // navigation outside it is recorded here.
    if (isBlankUrl(url) || _isLoading)
        return;
    PageLoadResult& result = pageResult(url);
    if (progress == 100)
        result.complete(true);
    Q_EMIT pagesChanged();
}

void BrowserPanelLogic::setPageError(const std::string& url, const std::string& /*errorText*/)
{
    if (_isLoading)
        return;
    // Called for its side effect: the address gets an entry, but a new one is not marked complete.
    pageResult(url);
    Q_EMIT pagesChanged();
}

QCoro::Task<bool> BrowserPanelLogic::waitAllPageStopped()
{
    QPointer<BrowserPanelLogic> self(this);
    QPointer<WebViewController> control = _webViewController;
    // Copied to a local, like the view pointer, so the loop reads no member after a suspension.
    const auto limit = _loadTimeout;
    QElapsedTimer elapsed;
    elapsed.start();
    while (control && control->isLoading()) {
        // Tested once per poll, so the wait can overrun by about one interval: a limit of 250 ms
        // is passed at 0, 100 and 200 ms and ends the wait at about 300 ms.
        if (elapsed.elapsed() >= limit.count())
            co_return false;
        co_await QCoro::sleepFor(kLoadPollInterval);
    }
    // False when the view was destroyed during the wait, which also ends the loop.
    co_return static_cast<bool>(control);
}

void BrowserPanelLogic::clearPagesResult()
{
    _pages.clear();
}

void BrowserPanelLogic::setWebViewController(WebViewController* controller)
{
    if (_webViewController == controller)
        return;
    _webViewController = controller;
}

void BrowserPanelLogic::setWebViewVisible(bool visible)
{
    _webViewVisible = visible;
    Q_EMIT changed();
}

void BrowserPanelLogic::setIsLoading(bool loading)
{
    // Compared before the assignment. changed goes out on every call, loadingChanged only on a
    // real switch.
    const bool differs = _isLoading != loading;
    _isLoading = loading;
    // The screen is brought up to date first, so that listeners see it in the new state.
    Q_EMIT changed();
    if (differs)
        Q_EMIT loadingChanged(loading);
}

void BrowserPanelLogic::setAddressText(const std::string& text)
{
    // Progress steps repeat the same address; returning here spares the listeners of changed a
    // needless update.
    if (_addressText == text)
        return;
    _addressText = text;
    Q_EMIT changed();
}

} // namespace tarnis
