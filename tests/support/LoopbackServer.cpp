/*
 * Runs an HTTP server on its own thread and keeps a copy of the requests that pass through
 * handleAll(), in order of recording. Handlers are registered first, then start() binds a port and
 * waits for the loop; stop() ends both and may be called again. The request list is shared between
 * server and test threads under a mutex, and readers get copies.
 */
#include "support/LoopbackServer.h"

#include <stdexcept>

namespace tarnis::test {

std::string RecordedRequest::header(const std::string& name) const
{
    // A missing header and an empty one both give an empty string; hasHeader() tells them apart.
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

std::string RecordedRequest::param(const std::string& name) const
{
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

LoopbackServer::LoopbackServer() = default;

LoopbackServer::~LoopbackServer()
{
    stop();
}

void LoopbackServer::handleAll(Handler handler)
{
    auto wrapped = [this, handler](const httplib::Request& request, httplib::Response& response) {
        // Recording comes first, so the request is already listed when the handler runs or the
        // client sees the answer.
        record(request);
        handler(request, response);
    };
    _server.Get(".*", wrapped);
    _server.Post(".*", wrapped);
}

void LoopbackServer::start()
{
    _port = _server.bind_to_any_port("127.0.0.1");
    if (_port <= 0)
        throw std::runtime_error("loopback server could not bind");
    _thread = std::thread([this] { _server.listen_after_bind(); });
    // stop() has no effect on a server whose loop has not started yet, so wait for the loop.
    for (int waited = 0; !_server.is_running(); ++waited) {
        // About 5 seconds at least: 5000 rounds of a 1 ms sleep.
        if (waited == 5000)
            throw std::runtime_error("loopback server did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void LoopbackServer::stop()
{
    // Set before the join, so that a handler in sleepUnlessStopping() returns at its next check,
    // about 10 ms later at most, instead of holding up the thread.
    _stopping = true;
    if (_thread.joinable()) {
        _server.stop();
        _thread.join();
    }
}

std::string LoopbackServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(_port) + path;
}

std::vector<RecordedRequest> LoopbackServer::requests() const
{
    std::lock_guard lock(_mutex);
    return _requests;
}

RecordedRequest LoopbackServer::lastRequest() const
{
    std::lock_guard lock(_mutex);
    if (_requests.empty())
        throw std::runtime_error("the loopback server received no request");
    return _requests.back();
}

void LoopbackServer::sleepUnlessStopping(std::chrono::milliseconds duration) const
{
    const auto until = std::chrono::steady_clock::now() + duration;
    while (!_stopping && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void LoopbackServer::record(const httplib::Request& request)
{
    RecordedRequest recorded;
    recorded.method = request.method;
    recorded.path = request.path;
    recorded.target = request.target;
    recorded.params = request.params;
    for (const auto& [name, value] : request.headers)
        recorded.headers.emplace(name, value);
    recorded.body = request.body;
    // A part name sent twice keeps only the content copied last, while repeated headers are all
    // kept.
    for (const auto& [name, file] : request.files)
        recorded.multipartFields[name] = file.content;
    std::lock_guard lock(_mutex);
    _requests.push_back(std::move(recorded));
}

} // namespace tarnis::test
