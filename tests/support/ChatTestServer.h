#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace tarnis::test {

// A chat-completion service on 127.0.0.1 at a free port, run on its own thread. It records every request it gets
// and answers POST /chat/completions with the reply set by the test.
class ChatTestServer final {
public:
    struct Received {
        std::string method;
        std::string path;
        // Header names in lower case.
        std::map<std::string, std::string> headers;
        std::string body;
    };

    struct Reply {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        // Time to wait before answering; cut short when the server stops.
        std::chrono::milliseconds delay{0};
    };

    ChatTestServer();
    ~ChatTestServer();
    ChatTestServer(const ChatTestServer&) = delete;
    ChatTestServer& operator=(const ChatTestServer&) = delete;

    // "http://127.0.0.1:<port>".
    std::string baseUrl() const;

    void setReply(Reply reply);
    // A 200 answer in the service's format whose first choice carries `content`.
    void answerWith(const std::string& content);

    int requestCount() const;
    // The last request; empty fields when none came.
    Received lastRequest() const;

    void stop();

private:
    std::unique_ptr<httplib::Server> _server;
    std::thread _thread;
    int _port = 0;
    mutable std::mutex _mutex;
    std::condition_variable _stopping;
    bool _stopped = false;
    Reply _reply;
    Received _last;
    int _count = 0;
};

} // namespace tarnis::test
