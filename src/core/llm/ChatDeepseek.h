#pragma once

#include "json/Value.h"
#include "llm/LLMModelConfig.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

class QNetworkAccessManager;

namespace tarnis {

// Sends one prompt to a chat-completion service for one configuration and returns the answer text. The service's
// default address is used unless the configuration names another one in `baseUrl`, so any service that speaks the
// same protocol can be used. The object must outlive the requests it runs.
class ChatDeepseek final {
public:
    static constexpr const char* kDefaultBaseUrl = "https://api.deepseek.com";
    static constexpr const char* kModel = "deepseek-chat";
    // Longest wait for the next bytes of an answer; the service sends nothing until the whole answer is ready.
    static constexpr std::chrono::milliseconds kDefaultTimeout{120000};

    explicit ChatDeepseek(LLMModelConfigPtr config);
    ~ChatDeepseek();
    ChatDeepseek(const ChatDeepseek&) = delete;
    ChatDeepseek& operator=(const ChatDeepseek&) = delete;

    void setTimeout(std::chrono::milliseconds timeout) { _timeout = timeout; }
    std::chrono::milliseconds timeout() const { return _timeout; }

    // The address the request goes to: the base address followed by "/chat/completions".
    std::string endpoint() const;

    // The JSON body sent for a prompt.
    static Value requestBody(const std::string& prompt);

    // The answer text (choices[0].message.content); nothing when the answer carries no text. Fails with the
    // exception "缺少APIKey" before sending when the configuration has no key, with "ApiException(...)" on an error
    // status, and with the transport's text when the service cannot be reached.
    QCoro::Task<std::optional<std::string>> request(std::string prompt);

private:
    LLMModelConfigPtr _config;
    std::unique_ptr<QNetworkAccessManager> _network;
    std::chrono::milliseconds _timeout = kDefaultTimeout;
};

} // namespace tarnis
