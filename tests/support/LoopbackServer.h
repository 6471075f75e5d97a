#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnis::test {

// What the server saw of one request.
struct RecordedRequest {
    std::string method;
    std::string path;
    std::string target; // path with the raw query, as sent
    std::multimap<std::string, std::string> params; // decoded query (and URL-encoded body) parameters
    std::multimap<std::string, std::string, httplib::detail::ci> headers;
    std::string body;
    std::map<std::string, std::string> multipartFields; // name → content of each multipart part

    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const { return headers.count(name) > 0; }
    std::string param(const std::string& name) const;
};

// An HTTP server on 127.0.0.1 at a free port, run on its own thread inside the test process. Register handlers on
// `server()` (or use `handleAll`) before `start()`; the destructor stops it.
class LoopbackServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& server() { return _server; }
    // Records every GET and POST request, then lets `handler` answer it.
    void handleAll(Handler handler);
    void start();
    void stop();

    int port() const { return _port; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path = "") const;

    std::vector<RecordedRequest> requests() const;
    RecordedRequest lastRequest() const;

    // For slow handlers: waits up to `duration`, returning early once the server is stopping.
    void sleepUnlessStopping(std::chrono::milliseconds duration) const;

private:
    void record(const httplib::Request& request);

    httplib::Server _server;
    std::thread _thread;
    int _port = 0;
    std::atomic<bool> _stopping{false};
    mutable std::mutex _mutex;
    std::vector<RecordedRequest> _requests;
};

} // namespace tarnis::test
