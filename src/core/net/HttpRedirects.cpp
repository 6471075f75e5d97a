/*
 * Sends a request and walks its redirects one reply at a time, within one deadline. For each hop
 * guard attaches handlers that collect the body and may abort the reply, while
 * sendFollowingRedirects waits for it to finish. The two share the body and the reason for a cut
 * through shared pointers, and the reason is looked at before the status. One request object is
 * altered from hop to hop, so a header taken out stays out for the rest of the way.
 */
#include "net/HttpRedirects.h"

#include <QNetworkAccessManager>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcoronetworkreply.h>

#include <algorithm>
#include <memory>

namespace tarnis {

namespace {

bool isFollowedStatus(int status)
{
    // Other 3xx codes, 304 for one, are handed back as answers.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isHttpScheme(const QString& scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool isAllowedTarget(const QUrl& from, const QUrl& to)
{
    if (!to.isValid() || to.host().isEmpty() || !isHttpScheme(to.scheme().toLower()))
        return false;
    // Only the step down from https is refused; http to http and http to https both pass.
    return !(from.scheme().toLower() == QLatin1String("https") && to.scheme().toLower() == QLatin1String("http"));
}

int effectivePort(const QUrl& url)
{
    // Filling in the default port makes an https address without a port equal to the same one with
    // 443.
    return url.port(url.scheme().toLower() == QLatin1String("https") ? 443 : 80);
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && effectivePort(a) == effectivePort(b);
}

bool isCredentialHeader(const QByteArray& name, const std::vector<std::string>& named)
{
    auto matches = [&name](const char* other) { return name.compare(other, Qt::CaseInsensitive) == 0; };
    return matches("Authorization") || matches("Cookie")
        || std::any_of(named.begin(), named.end(), [&](const std::string& other) { return matches(other.c_str()); });
}

void removeCredentialHeaders(QNetworkRequest& request, const std::vector<std::string>& named)
{
    // rawHeaderList returns a list of its own, so removing headers does not disturb the loop. A
    // null value unsets the header, where an empty but non-null one would still be sent.
    for (const QByteArray& name : request.rawHeaderList()) {
        if (isCredentialHeader(name, named))
            request.setRawHeader(name, QByteArray());
    }
}

// Compared decoded, both as plain percent-encoding and as form encoding ('+' for a space), so that no spelling of
// the name slips through.
bool isNamedParameter(const QString& pair, const std::vector<std::string>& names)
{
    // A pair without '=' is all name. With the name "token", "to%6Ben=1" matches once decoded;
    // "api+key" matches "api+key" by the plain reading and "api key" by the form reading.
    const QString encoded = pair.section(QLatin1Char('='), 0, 0);
    const QString plain = QUrl::fromPercentEncoding(encoded.toLatin1());
    const QString form =
        QUrl::fromPercentEncoding(QString(encoded).replace(QLatin1Char('+'), QLatin1Char(' ')).toLatin1());
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        const QString wanted = QString::fromStdString(name);
        return plain == wanted || form == wanted;
    });
}

QUrl withoutParameters(QUrl url, const std::vector<std::string>& names)
{
    if (names.empty() || !url.hasQuery())
        return url;
    QStringList kept;
    // Split while still encoded: a "%26" inside a value must not turn into a separator.
    for (const QString& pair : url.query(QUrl::FullyEncoded).split(QLatin1Char('&'))) {
        if (!isNamedParameter(pair, names))
            kept << pair;
    }
    // A null query removes the '?' as well; an empty one would leave it behind.
    if (kept.isEmpty())
        url.setQuery(QString());
    else
        url.setQuery(kept.join(QLatin1Char('&')), QUrl::StrictMode);
    return url;
}

// Reads `reply` into `body` as it arrives and aborts it once it passes `limits`, recording why in `cut`. Qt reads
// ahead of the reader without bound, so the read buffer is capped: the network thread then waits for us, and a
// fast endless sender cannot fill memory before the limit is seen.
void guard(QNetworkReply* reply, const ReplyLimits& limits, std::chrono::milliseconds remaining,
    std::shared_ptr<ReplyCut> cut, std::shared_ptr<QByteArray> body)
{
    auto stop = [reply, cut](ReplyCut why) {
        // The first reason wins, and a reply that has already finished keeps its result.
        if (*cut != ReplyCut::none || !reply->isRunning())
            return;
        *cut = why;
        // abort() can emit finished at once and so resume the waiting coroutine, which reads *cut;
        // the reason must therefore be stored before this call.
        reply->abort();
    };
    // The time left is counted from the first hop: with a deadline of 30000 ms and 12000 ms spent,
    // this hop gets 18000. A negative rest becomes 0 and fires at once. With the reply as context,
    // the timer does nothing after the reply is gone.
    if (limits.deadline.count() > 0)
        QTimer::singleShot(std::max(remaining, std::chrono::milliseconds(0)), reply,
            [stop] { stop(ReplyCut::deadline); });
    reply->setReadBufferSize(qint64(1) << 20);
    const qint64 maxBytes = limits.maxBytes;
    auto drain = [reply, body, maxBytes, stop] {
        body->append(reply->readAll());
        // A body of exactly maxBytes still passes.
        if (maxBytes > 0 && body->size() > maxBytes)
            stop(ReplyCut::tooLarge);
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);
    // Stops an oversized answer as soon as its headers announce it. Many answers declare no
    // length, so drain has to count as well.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, maxBytes, stop] {
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        if (maxBytes > 0 && declared.isValid() && declared.toLongLong() > maxBytes)
            stop(ReplyCut::tooLarge);
    });
}

} // namespace

QCoro::Task<FollowedReply> sendFollowingRedirects(QNetworkAccessManager& manager, QNetworkRequest request,
    RequestSender sender, RequestCredentials credentials, ReplyLimits limits)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // Without the manual policy Qt could follow the redirect itself and the checks below would not
    // see it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    int redirectsLeft = request.maximumRedirectsAllowed();
    bool leftOrigin = false;
    for (;;) {
        ReplyHolder reply(sender ? sender(manager, request) : manager.get(request));
        // Made anew for each hop and shared with the handlers, because the reply is only deleted
        // later and its handlers can outlive this pass of the loop.
        auto cut = std::make_shared<ReplyCut>(ReplyCut::none);
        auto body = std::make_shared<QByteArray>();
        guard(reply.get(), limits, limits.deadline - std::chrono::milliseconds(elapsed.elapsed()), cut, body);
        co_await reply.get();
        // Must come first: an aborted reply can still carry a status, but its body is incomplete,
        // so an empty one is returned.
        if (*cut != ReplyCut::none) {
            FollowedReply cutOff{std::move(reply), RedirectStop::none, *cut, QByteArray()};
            co_return cutOff;
        }

        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QVariant location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
        // A request that got no HTTP response has status 0 and also leaves here, so the caller
        // still has to look at the reply's error.
        if (!isFollowedStatus(status) || !location.isValid()) {
            // Picks up what arrived after the last readyRead.
            body->append(reply->readAll());
            FollowedReply answer{std::move(reply), RedirectStop::none, ReplyCut::none, std::move(*body)};
            co_return answer;
        }
        const QUrl from = request.url();
        // Location may be relative: "c" seen from /a/b becomes /a/c.
        QUrl target = from.resolved(location.toUrl());
        if (!isAllowedTarget(from, target))
            co_return FollowedReply{std::move(reply), RedirectStop::unsafeTarget};
        // With a maximum of 2, the first two redirects see 2 and 1 and go on; the third sees 0 and
        // stops.
        if (redirectsLeft-- <= 0)
            co_return FollowedReply{std::move(reply), RedirectStop::tooMany};

        // Never reset, so a chain that returns to the first host does not get the credentials
        // back.
        if (!leftOrigin && !sameOrigin(from, target)) {
            leftOrigin = true;
            removeCredentialHeaders(request, credentials.headers);
        }
        // A server that forwards the whole query would otherwise hand a token in it to the next host.
        if (leftOrigin)
            target = withoutParameters(target, credentials.query);
        // Without a sender the next hop is a GET, and it stays one even if a later redirect is a
        // 307. Content-Type described the body that is no longer sent.
        if (sender && status != 307 && status != 308) {
            sender = nullptr;
            request.setRawHeader("Content-Type", QByteArray());
        }
        request.setUrl(target);
    }
}

std::string replyCutText(ReplyCut cut, const ReplyLimits& limits)
{
    switch (cut) {
    case ReplyCut::deadline:
        return "请求超时（" + std::to_string(limits.deadline.count()) + " 毫秒内未完成）";
    case ReplyCut::tooLarge:
        // The shift turns bytes into units of 2^20, so the default limit reads as 64.
        return "响应过大（超过 " + std::to_string(limits.maxBytes >> 20) + " MB），已停止接收";
    case ReplyCut::none:
        break;
    }
    return {};
}

std::string redirectStopText(RedirectStop stop)
{
    // A stop of none gives an empty text.
    switch (stop) {
    case RedirectStop::unsafeTarget:
        return "服务器重定向到不安全或不支持的地址，已拒绝";
    case RedirectStop::tooMany:
        return "重定向次数过多";
    case RedirectStop::none:
        break;
    }
    return {};
}

} // namespace tarnis
