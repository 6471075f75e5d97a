#include "llm/ChatDeepseek.h"

#include "common/Failure.h"
#include "json/SecretMask.h"
#include "net/HttpHeaderCheck.h"
#include "net/HttpRedirects.h"
#include "json/JsonText.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace tarnis {

namespace {

std::string trimmedText(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The first `count` bytes of UTF-8 text, not cutting a character in two.
std::string leading(const std::string& text, std::size_t count)
{
    if (text.size() <= count)
        return text;
    while (count > 0 && (static_cast<unsigned char>(text[count]) & 0xC0) == 0x80)
        --count;
    return text.substr(0, count);
}

// The text of an error status, as the service's client library formats it.
std::string apiErrorText(int status, const std::string& body)
{
    Value message("Unknown error");
    Value type;
    Value param;
    Value code;
    Value decoded;
    try {
        decoded = parseForeignJson(body);
    } catch (const Value::parse_error&) {
        message = "Failed to parse error response: " + body;
    }
    const Value& error = field(decoded, "error");
    if (error.is_object()) {
        message = field(error, "message");
        type = field(error, "type");
        param = field(error, "param");
        code = field(error, "code");
    }
    return "ApiException(message: " + textOf(message) + ", statusCode: " + std::to_string(status) +
        ", type: " + textOf(type) + ", param: " + textOf(param) + ", code: " + textOf(code) + ")";
}

// The answer text of a successful reply, or nothing when it holds none.
std::optional<std::string> answerText(const std::string& body)
{
    Value decoded;
    try {
        decoded = parseForeignJson(body);
    } catch (const Value::parse_error&) {
        throw Failure("大模型服务的回答不是有效的 JSON: " + leading(body, 500));
    }
    if (!decoded.is_object())
        throw Failure("大模型服务的回答不是 JSON 对象: " + leading(body, 500));
    const Value& choices = field(decoded, "choices");
    if (!choices.is_array() || choices.empty())
        return std::nullopt;
    const Value& content = field(field(choices.front(), "message"), "content");
    if (!content.is_string())
        return std::nullopt;
    return content.get<std::string>();
}

std::string secondsText(std::chrono::milliseconds timeout)
{
    if (timeout.count() % 1000 == 0)
        return std::to_string(timeout.count() / 1000);
    return textOfDouble(static_cast<double>(timeout.count()) / 1000.0);
}

} // namespace

ChatDeepseek::ChatDeepseek(LLMModelConfigPtr config)
    : _config(std::move(config))
    , _network(std::make_unique<QNetworkAccessManager>())
{
}

ChatDeepseek::~ChatDeepseek() = default;

std::string ChatDeepseek::endpoint() const
{
    std::string base = _config && _config->baseUrl ? trimmedText(*_config->baseUrl) : std::string();
    if (base.empty())
        base = kDefaultBaseUrl;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + "/chat/completions";
}

Value ChatDeepseek::requestBody(const std::string& prompt)
{
    Value message = Value::object();
    message["content"] = prompt;
    message["role"] = "user";
    message["name"] = nullptr;
    Value body = Value::object();
    body["messages"] = Value::array({message});
    body["model"] = kModel;
    body["temperature"] = 0.1;
    body["max_tokens"] = 4096;
    return body;
}

QCoro::Task<std::optional<std::string>> ChatDeepseek::request(std::string prompt)
{
    if (!_config || !_config->apiKey) {
        if (_config && _config->apiKeyUnreadable())
            throw Exception("缺少APIKey（" + _config->apiKeyProblem() + "）");
        throw Exception("缺少APIKey");
    }
    // A pasted key with a line break would corrupt the request's headers.
    if (!isSafeHeaderValue(*_config->apiKey))
        throw Failure("APIKey 含有换行等控制字符，请检查后重新填写");
    const std::string address = endpoint();
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        throw Failure("大模型调用地址无效: " + address);

    QNetworkRequest request(url);
    request.setRawHeader("accept", "application/json");
    request.setRawHeader("Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(*_config->apiKey));
    request.setRawHeader("Content-Type", "application/json");
    request.setTransferTimeout(static_cast<int>(_timeout.count()));

    const QByteArray body = QByteArray::fromStdString(requestBody(prompt).dump());
    // Redirects to another origin go on without the Authorization header. The task is made before the co_await:
    // g++ 12 destroys temporaries inside a co_await expression twice.
    ReplyLimits limits;
    limits.deadline = _timeout;
    auto sending = sendFollowingRedirects(*_network, request,
        [body](QNetworkAccessManager& manager, const QNetworkRequest& next) { return manager.post(next, body); }, {},
        limits);
    FollowedReply followed = co_await std::move(sending);
    ReplyHolder& reply = followed.reply;
    if (followed.stop != RedirectStop::none)
        throw Failure(redirectStopText(followed.stop));
    if (followed.cut == ReplyCut::deadline)
        throw Failure("请求大模型服务超时（" + secondsText(_timeout) + " 秒内没有收到回答）");
    if (followed.cut != ReplyCut::none)
        throw Failure(replyCutText(followed.cut, limits));

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const auto error = reply->error();
    // Nothing here aborts a reply, so a cancelled one ran into the transfer timeout.
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        throw Failure("请求大模型服务超时（" + secondsText(_timeout) + " 秒内没有收到回答）");
    // Codes below 200 are failures of the connection itself; the others mirror an HTTP status.
    // Whatever the service echoed of the request, the key never reaches a failure text.
    const std::vector<std::optional<std::string>> secrets{_config->apiKey};
    if (!status.isValid() || (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied))
        throw Failure(maskSecrets(reply->errorString().toStdString(), secrets));
    // Through QString so that malformed UTF-8 cannot reach a message or an output that JSON encoding refuses later.
    const std::string answer = QString::fromUtf8(followed.body).toStdString();
    if (status.toInt() != 200)
        throw Failure(maskSecrets(apiErrorText(status.toInt(), answer), secrets));
    co_return answerText(answer);
}

} // namespace tarnis
