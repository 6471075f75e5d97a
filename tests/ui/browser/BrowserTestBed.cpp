/*
 * Creates on first use the host widget, controller, panel and loopback server that the browser
 * tests share, and removes them after the last test. Engine setup and the registration of that
 * cleanup run during static initialisation, before main(). Requests are answered on server threads
 * while the test thread drives the view, so the flag for held requests is guarded by a mutex and a
 * condition variable.
 */
#include "BrowserTestBed.h"

#include "browser/BrowserPanel.h"
#include "browser/BrowserPanelLogic.h"
#include "browser/WebEngineSetup.h"
#include "plugin/ExecutionResult.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tarnis::test {

namespace {

std::unique_ptr<BrowserTestBed> gShared;

// Web view objects must go before the application object does.
class BrowserTestEnvironment final : public ::testing::Environment {
public:
    void TearDown() override { BrowserTestBed::destroyShared(); }
};

// Runs before main() creates the application object, which is when the engine's settings must be in place.
const bool kPrepared = [] {
    prepareWebEngine();
    ::testing::AddGlobalTestEnvironment(new BrowserTestEnvironment);
    return true;
}();

} // namespace

BrowserTestBed& BrowserTestBed::shared()
{
    // The first call has to come after the application object exists, since it creates widgets.
    if (!gShared)
        gShared.reset(new BrowserTestBed);
    return *gShared;
}

void BrowserTestBed::destroyShared()
{
    gShared.reset();
}

BrowserTestBed::BrowserTestBed()
{
    (void)kPrepared;
    _server.handleAll([this](const httplib::Request& request, httplib::Response& response) {
        const std::string& path = request.path;
        if (path == "/") {
            response.set_content("<html><body><p id=\"root\">root</p></body></html>", "text/html; charset=utf-8");
        } else if (path == "/redirect") {
            response.set_redirect("/form.html");
        } else if (path == "/data") {
            // Keeps the request open long enough for a click that does not wait to be told from
            // one that does.
            _server.sleepUnlessStopping(std::chrono::milliseconds(300));
            response.set_content("loaded", "text/plain");
        } else if (path == "/held") {
            std::unique_lock lock(_mutex);
            // Gives up the lock while waiting and answers after 10 seconds even if nobody releases
            // it.
            _released.wait_for(lock, std::chrono::seconds(10), [this] { return !_held; });
            response.set_content("released", "text/plain");
        } else if (path.ends_with(".html") && path.find("..") == std::string::npos) {
            response.set_content(fixture("browser" + path), "text/html; charset=utf-8");
        } else {
            response.status = 404;
        }
    });
    _server.start();

    _host = std::make_unique<QWidget>();
    _host->resize(1000, 700);
    // The host owns both objects as their parent; the raw pointers are valid only as long as it
    // lives.
    _logic = new BrowserPanelLogic(_host.get());
    _panel = new BrowserPanel(*_logic, _host.get());
    _host->show();
}

BrowserTestBed::~BrowserTestBed()
{
    // Wakes waiting handlers first, which could otherwise hold their threads for up to 10 seconds.
    // The server must be stopped here: its handler uses _mutex and _released, which are destroyed
    // before _server.
    releaseHeld();
    _host.reset();
    _server.stop();
}

std::string BrowserTestBed::loadFresh(const std::string& path)
{
    // The counter makes each address new: "/form.html" becomes "/form.html?load=1", and a path
    // that already has a query gets "&load=2".
    const std::string address = url(path) + (path.find('?') == std::string::npos ? "?load=" : "&load=")
        + std::to_string(++_loads);
    const ExecutionResult result = runTask(_logic->loadUrl(address));
    EXPECT_EQ(result.code, ExecutionResult::kSuccess) << address << " " << result.message.value_or("");
    return address;
}

void BrowserTestBed::releaseHeld()
{
    {
        // Changed under the lock, so a handler between testing the flag and going to sleep cannot
        // miss the wake-up.
        std::lock_guard lock(_mutex);
        _held = false;
    }
    _released.notify_all();
}

void BrowserTestBed::holdRequests()
{
    std::lock_guard lock(_mutex);
    _held = true;
}

} // namespace tarnis::test
