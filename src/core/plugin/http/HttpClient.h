#pragma once

#include "common/Failure.h"
#include "net/HttpRedirects.h"
#include "json/Value.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

class QNetworkAccessManager;

namespace tarnis {

// Ordered name/value pairs: request headers or query parameters.
using HttpFields = std::vector<std::pair<std::string, std::string>>;

// A multipart form of text fields, sent with a boundary of the client's choosing.
struct MultipartForm {
    HttpFields fields;

    void add(std::string name, std::string text) { fields.emplace_back(std::move(name), std::move(text)); }
};

// Nothing, a value (map, list or text) or a multipart form.
using HttpBody = std::variant<std::monostate, Value, MultipartForm>;

struct HttpResponse {
    int status = 0;
    // The decoded JSON when the server declared JSON and it decoded, otherwise the body as text.
    Value body;
    bool isText = true;
};

// A request that the client rejected: a header that cannot be sent, a transport failure or a status outside 200 to
// 299. The message names neither the address's query nor any header value, so it never carries a secret placed there.
class HttpRequestError final : public Failure {
public:
    HttpRequestError(std::string message, int status);
    // The HTTP status, 0 for a transport failure.
    int status() const { return _status; }

private:
    int _status;
};

// GET and POST over one QNetworkAccessManager. Every request has a transfer timeout, verifies TLS peers and follows
// redirects only to equally safe schemes, leaving `credentials` behind once a redirect changes the origin. A header
// whose name is not an HTTP token or whose value holds a line break is refused before anything is sent. A map or
// list body is sent as JSON text, or as URL-encoded form text when the "Content-Type" header says so; a text body is
// sent as it is.
class HttpClient final {
public:
    static constexpr std::chrono::milliseconds kDefaultTransferTimeout{60000};

    explicit HttpClient(std::chrono::milliseconds transferTimeout = kDefaultTransferTimeout);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    std::chrono::milliseconds transferTimeout() const { return _transferTimeout; }
    void setTransferTimeout(std::chrono::milliseconds timeout) { _transferTimeout = timeout; }

    QCoro::Task<HttpResponse> get(
        std::string url, HttpFields headers, HttpFields query, RequestCredentials credentials = {});
    QCoro::Task<HttpResponse> post(
        std::string url, HttpFields headers, HttpFields query, HttpBody body, RequestCredentials credentials = {});

private:
    QCoro::Task<HttpResponse> _send(bool isGet, std::string url, HttpFields headers, HttpFields query, HttpBody body,
        RequestCredentials credentials);

    std::unique_ptr<QNetworkAccessManager> _manager;
    std::chrono::milliseconds _transferTimeout;
};

} // namespace tarnis
