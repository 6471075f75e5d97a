#pragma once

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class QNetworkAccessManager;

namespace tarnis {

// Owns a reply on every path and releases it with deleteLater (plain delete after an await crashes). The manager may
// have deleted it already if the manager went first.
class ReplyHolder final {
public:
    explicit ReplyHolder(QNetworkReply* reply = nullptr)
        : _reply(reply)
    {
    }
    ~ReplyHolder() { release(); }
    ReplyHolder(ReplyHolder&& other) noexcept
        : _reply(other._reply)
    {
        other._reply = nullptr;
    }
    ReplyHolder& operator=(ReplyHolder&& other) noexcept
    {
        if (this != &other) {
            release();
            _reply = other._reply;
            other._reply = nullptr;
        }
        return *this;
    }
    ReplyHolder(const ReplyHolder&) = delete;
    ReplyHolder& operator=(const ReplyHolder&) = delete;

    QNetworkReply* operator->() const { return _reply; }
    QNetworkReply& operator*() const { return *_reply; }
    QNetworkReply* get() const { return _reply; }

private:
    void release()
    {
        if (_reply)
            _reply->deleteLater();
    }

    QPointer<QNetworkReply> _reply;
};

// The header fields and query parameters of a request that carry credentials, by name. Authorization and Cookie
// headers always do.
struct RequestCredentials {
    std::vector<std::string> headers;
    std::vector<std::string> query;
};

// Why redirects stopped before an answer came.
enum class RedirectStop { none, unsafeTarget, tooMany };

// Bounds on one exchange, redirects included. Qt's transfer timeout only notices silence, so a server that sends a
// byte now and then, or without end, would otherwise hold the caller for ever or fill its memory.
struct ReplyLimits {
    // The whole exchange; zero for none.
    std::chrono::milliseconds deadline{0};
    // The body's size, declared or received; zero for none.
    qint64 maxBytes = qint64(64) << 20;
};

// Why the exchange was cut off before its answer was complete.
enum class ReplyCut { none, deadline, tooLarge };

struct FollowedReply {
    // The answer, or the redirect that was not followed.
    ReplyHolder reply;
    RedirectStop stop = RedirectStop::none;
    ReplyCut cut = ReplyCut::none;
    // The answer's body, read as it came: read it here, not from `reply`.
    QByteArray body;
};

// Sends a request with a body (POST); called again for each redirect that keeps the method, since a multipart body
// is consumed by sending it.
using RequestSender = std::function<QNetworkReply*(QNetworkAccessManager&, const QNetworkRequest&)>;

// Sends a request (a GET when `sender` is empty) and follows redirects itself, because Qt's own following sends every
// header to whatever host the redirect names. 307 and 308 repeat the method and body, 301, 302 and 303 continue with
// a GET. A redirect goes only to http or https, never from https to http, at most `maximumRedirectsAllowed()` times.
// Once a redirect changes scheme, host or port, the credentials stay behind for the rest of the way: their headers
// are left out, and their query parameters are removed from the addresses redirects name.
// An exchange past `limits` is aborted and says so in `cut`.
QCoro::Task<FollowedReply> sendFollowingRedirects(QNetworkAccessManager& manager, QNetworkRequest request,
    RequestSender sender = {}, RequestCredentials credentials = {}, ReplyLimits limits = {});

// The failure text of a redirect that was not followed.
std::string redirectStopText(RedirectStop stop);

// The failure text of an exchange cut off by its limits.
std::string replyCutText(ReplyCut cut, const ReplyLimits& limits);

} // namespace tarnis
