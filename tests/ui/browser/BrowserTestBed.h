#pragma once

#include "support/LoopbackServer.h"

#include <QWidget>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace tarnis {
class BrowserPanel;
class BrowserPanelLogic;
} // namespace tarnis

namespace tarnis::test {

// One web view for all browser tests (starting the engine is slow): a host widget with a browser panel and its
// controller, and a loopback server with the pages of tests/fixtures/browser. Created on first use, destroyed after
// the last test while the application object still exists.
class BrowserTestBed final {
public:
    static BrowserTestBed& shared();
    static void destroyShared();

    ~BrowserTestBed();

    BrowserPanelLogic& logic() { return *_logic; }
    BrowserPanel& panel() { return *_panel; }
    QWidget& host() { return *_host; }
    LoopbackServer& server() { return _server; }
    std::string url(const std::string& path) const { return _server.url(path); }

    // Loads the fixture page under an address not shown before, so that it is really loaded; fails the test
    // otherwise. Returns the address.
    std::string loadFresh(const std::string& path);
    // Lets requests to "/held" answer.
    void releaseHeld();
    void holdRequests();

private:
    BrowserTestBed();

    LoopbackServer _server;
    std::unique_ptr<QWidget> _host;
    BrowserPanelLogic* _logic = nullptr;
    BrowserPanel* _panel = nullptr;
    std::mutex _mutex;
    std::condition_variable _released;
    bool _held = true;
    int _loads = 0;
};

} // namespace tarnis::test
