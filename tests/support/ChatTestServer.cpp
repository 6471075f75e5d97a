/*
 * Answers GET and POST requests on a loopback port with one preset reply and keeps the last
 * request for the test to inspect. The handler and the test's calls share the reply, the last
 * request and the count under one mutex. The constructor returns once the server is running, so a
 * test can send at once.
 */
#include "support/ChatTestServer.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace tarnis::test {

namespace {

std::string lowerCase(std::string text)
{
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF, and a non-ASCII byte in a plain char may be negative.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

ChatTestServer::ChatTestServer()
    : _server(std::make_unique<httplib::Server>())
{
    auto handle = [this](const httplib::Request& request, httplib::Response& response) {
        Reply reply;
        {
            std::unique_lock lock(_mutex);
            _last = Received{request.method, request.path, {}, request.body};
            for (const auto& [name, value] : request.headers)
                _last.headers[lowerCase(name)] = value;
            ++_count;
            // The copy fixes the answer before the wait: wait_for releases the mutex, so a
            // setReply() during the delay affects only later requests.
            reply = _reply;
            if (reply.delay.count() > 0)
                _stopping.wait_for(lock, reply.delay, [this] { return _stopped; });
        }
        response.status = reply.status;
        response.set_content(reply.body, reply.contentType.c_str());
    };
    _server->Post(".*", handle);
    _server->Get(".*", handle);
    _port = _server->bind_to_any_port("127.0.0.1");
    if (_port <= 0)
        throw std::runtime_error("chat test server cannot bind to 127.0.0.1");
    _thread = std::thread([this] { _server->listen_after_bind(); });
    while (!_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ChatTestServer::~ChatTestServer()
{
    stop();
}

void ChatTestServer::stop()
{
    {
        std::lock_guard lock(_mutex);
        _stopped = true;
    }
    // A handler may still be waiting out its delay; waking it first keeps the join below from
    // lasting that long.
    _stopping.notify_all();
    _server->stop();
    if (_thread.joinable())
        _thread.join();
}

std::string ChatTestServer::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(_port);
}

void ChatTestServer::setReply(Reply reply)
{
    std::lock_guard lock(_mutex);
    _reply = std::move(reply);
}

void ChatTestServer::answerWith(const std::string& content)
{
    // The extra braces around the choice make "choices" an array holding one object.
    nlohmann::ordered_json body = {
        {"id", "chatcmpl-1"},
        {"object", "chat.completion"},
        {"created", 1700000000},
        {"model", "deepseek-chat"},
        {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}},
                        {"finish_reason", "stop"}}}},
        {"usage", {{"prompt_tokens", 10}, {"completion_tokens", 5}, {"total_tokens", 15}}},
    };
    setReply(Reply{200, body.dump(), "application/json", std::chrono::milliseconds(0)});
}

int ChatTestServer::requestCount() const
{
    std::lock_guard lock(_mutex);
    return _count;
}

ChatTestServer::Received ChatTestServer::lastRequest() const
{
    std::lock_guard lock(_mutex);
    return _last;
}

} // namespace tarnis::test
