/*
 * Sends a GET or POST as a coroutine and yields a decoded HttpResponse or throws HttpRequestError.
 * Both public calls end in _send(), which builds the URL, refuses bad schemes and headers before
 * any traffic, and wraps the body in a sender that can run again for a redirect. The awaited reply
 * is judged in a fixed order: cut, stopped redirect, status, transport error, and then the body is
 * decoded. Addresses quoted in errors go through safeAddress() or scrubbed() first.
 */
#include "plugin/http/HttpClient.h"

#include "net/HttpHeaderCheck.h"
#include "json/JsonText.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>

namespace tarnis {

namespace {

bool sameName(const std::string& a, const char* b)
{
    return QString::fromStdString(a).compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

std::string headerValue(const HttpFields& headers, const char* name)
{
    for (const auto& [key, value] : headers) {
        if (sameName(key, name))
            return value;
    }
    return {};
}

// Appends to `encoded`, keeping order and duplicate names. With "x=1" and the pair ("a b", "1&2")
// the result is "x=1&a%20b=1%262": a space becomes %20, not '+'.
QByteArray encodeFields(const HttpFields& fields, QByteArray encoded = {})
{
    for (const auto& [name, value] : fields) {
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += QUrl::toPercentEncoding(QString::fromStdString(name));
        encoded += '=';
        encoded += QUrl::toPercentEncoding(QString::fromStdString(value));
    }
    return encoded;
}

QUrl buildUrl(const std::string& address, const HttpFields& query)
{
    QUrl url(QString::fromStdString(address));
    // A query already in the address comes first and is extended. The joined text is already
    // percent-encoded and must not be encoded a second time.
    if (!query.empty())
        url.setQuery(QString::fromLatin1(encodeFields(query, url.query(QUrl::FullyEncoded).toLatin1())),
            QUrl::StrictMode);
    return url;
}

// Field names go into a quoted header parameter; escape what would end it as browsers do.
QByteArray dispositionName(const std::string& name)
{
    QByteArray escaped = QByteArray::fromStdString(name);
    // A raw line break in a name would start a new header line within the part.
    escaped.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return escaped;
}

QHttpMultiPart* buildMultipart(const MultipartForm& form)
{
    auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const auto& [name, text] : form.fields) {
        QHttpPart part;
        part.setRawHeader("Content-Disposition", "form-data; name=\"" + dispositionName(name) + "\"");
        part.setBody(QByteArray::fromStdString(text));
        multipart->append(part);
    }
    return multipart;
}

QByteArray encodeValueBody(const Value& body, const std::string& contentType)
{
    if (body.is_string())
        return QByteArray::fromStdString(body.get_ref<const std::string&>());
    // A prefix test, so that a suffix such as "; charset=utf-8" still counts as form encoding.
    const bool urlEncoded =
        QString::fromStdString(contentType).startsWith("application/x-www-form-urlencoded", Qt::CaseInsensitive);
    // Form encoding needs names, so a list falls through to JSON even under this content type.
    if (urlEncoded && body.is_object()) {
        HttpFields fields;
        for (const auto& [key, value] : body.items())
            fields.emplace_back(key, value.is_string() ? value.get<std::string>() : textOf(value));
        return encodeFields(fields);
    }
    return QByteArray::fromStdString(body.dump());
}

// The address as it may appear in a message: no user information, query or fragment.
QString safeAddress(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

QString scrubbed(QString text, const QUrl& url)
{
    const QString safe = safeAddress(url);
    // Qt may quote the address encoded or decoded, so each spelling is replaced: a space in the
    // query can appear as "%20" or as itself.
    for (const QString& form : {url.toString(QUrl::FullyEncoded), url.toString(), url.toDisplayString()}) {
        if (!form.isEmpty())
            text.replace(form, safe);
    }
    return text;
}

std::string transportMessage(QNetworkReply& reply, const QUrl& requested, std::chrono::milliseconds timeout)
{
    switch (reply.error()) {
    // An expired transfer timeout makes Qt abort the reply, which can surface as a cancellation,
    // so both codes give the timeout message.
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        return "请求超时（" + std::to_string(timeout.count()) + " 毫秒内未完成）";
    default:
        break;
    }
    QString text = scrubbed(reply.errorString(), requested);
    if (reply.url() != requested)
        text = scrubbed(text, reply.url());
    return text.toStdString();
}

bool declaresJson(const QNetworkReply& reply)
{
    // The substring test also accepts "application/problem+json"; a missing header counts as text.
    const QString type = reply.header(QNetworkRequest::ContentTypeHeader).toString().toLower();
    return type.contains("json");
}

HttpResponse readResponse(QNetworkReply& reply, int status, const QByteArray& data)
{
    HttpResponse response;
    response.status = status;
    if (declaresJson(reply)) {
        // Depth is checked on the raw bytes, before a value is built from them. The error keeps
        // the received status, which can be 200.
        if (jsonNestsDeeperThan(std::string_view(data.constData(), static_cast<std::size_t>(data.size()))))
            throw HttpRequestError(
                "响应的 JSON 嵌套超过 " + std::to_string(kMaxJsonNesting) + " 层，无法处理", status);
        // With exceptions off, malformed or empty JSON gives a discarded value, and the body falls
        // back to text with isText still true.
        Value decoded = Value::parse(data.constBegin(), data.constEnd(), nullptr, false);
        if (!decoded.is_discarded()) {
            response.body = std::move(decoded);
            response.isText = false;
            return response;
        }
    }
    // Through QString so that malformed UTF-8 cannot make a text that JSON encoding refuses later.
    response.body = QString::fromUtf8(data).toStdString();
    return response;
}

} // namespace

HttpRequestError::HttpRequestError(std::string message, int status)
    : Failure(std::move(message))
    , _status(status)
{
}

HttpClient::HttpClient(std::chrono::milliseconds transferTimeout)
    : _manager(std::make_unique<QNetworkAccessManager>())
    , _transferTimeout(transferTimeout)
{
}

// Defined here because the header only forward-declares QNetworkAccessManager, and deleting it
// through unique_ptr needs the full type.
HttpClient::~HttpClient() = default;

QCoro::Task<HttpResponse> HttpClient::get(
    std::string url, HttpFields headers, HttpFields query, RequestCredentials credentials)
{
    return _send(true, std::move(url), std::move(headers), std::move(query), {}, std::move(credentials));
}

QCoro::Task<HttpResponse> HttpClient::post(
    std::string url, HttpFields headers, HttpFields query, HttpBody body, RequestCredentials credentials)
{
    return _send(false, std::move(url), std::move(headers), std::move(query), std::move(body), std::move(credentials));
}

// Arguments are taken by value so that they live in the coroutine frame across the suspension. The
// client is not held, so it must outlive the task: its timeout is read again after the reply
// arrives. A throw in here reaches the caller when the task is awaited, not at the call to get()
// or post().
QCoro::Task<HttpResponse> HttpClient::_send(bool isGet, std::string address, HttpFields headers, HttpFields query,
    HttpBody body, RequestCredentials credentials)
{
    const QUrl url = buildUrl(address, query);
    // The access manager would also read local files and other schemes; a web API call is HTTP only.
    const QString scheme = url.scheme().toLower();
    if (scheme != "http" && scheme != "https")
        throw HttpRequestError("不支持的地址: " + safeAddress(url).toStdString() + "（仅支持 http 和 https）", 0);
    for (const auto& [name, value] : headers) {
        // Qt drops a header without a name, as it always has.
        if (name.empty())
            continue;
        if (auto problem = headerProblem(name, value))
            throw HttpRequestError(*problem, 0);
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(_transferTimeout.count()));
    if (scheme == "https") {
        QSslConfiguration ssl = request.sslConfiguration();
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(ssl);
    }
    for (const auto& [name, value] : headers)
        request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));

    RequestSender sender;
    if (isGet) {
        // A GET sends no body.
    } else if (auto* form = std::get_if<MultipartForm>(&body)) {
        // A caller's Content-Type lacks the boundary of the form; a null value unsets it.
        for (const auto& [name, value] : headers) {
            if (sameName(name, "Content-Type"))
                request.setRawHeader(QByteArray::fromStdString(name), {});
        }
        // Built anew for each send: sending consumes the parts, and a redirect may send them again.
        sender = [form = *form](QNetworkAccessManager& manager, const QNetworkRequest& next) {
            QHttpMultiPart* multipart = buildMultipart(form);
            // The declared type must carry the boundary, or the server cannot split the parts.
            QNetworkRequest typed(next);
            typed.setRawHeader("Content-Type", "multipart/form-data; boundary=" + multipart->boundary());
            QNetworkReply* reply = manager.post(typed, multipart);
            // Qt reads the parts while sending, so they must live as long as the reply; as its
            // child they are deleted with it.
            multipart->setParent(reply);
            return reply;
        };
    } else {
        const auto* value = std::get_if<Value>(&body);
        // Encoded once, so that a repeated send reuses the same bytes. An empty HttpBody posts
        // zero bytes.
        const QByteArray data = value ? encodeValueBody(*value, headerValue(headers, "Content-Type")) : QByteArray();
        sender = [data](QNetworkAccessManager& manager, const QNetworkRequest& next) {
            return manager.post(next, data);
        };
    }

    // The task is made before the co_await: g++ 12 destroys temporaries inside a co_await expression twice.
    ReplyLimits limits;
    limits.deadline = _transferTimeout;
    auto sending = sendFollowingRedirects(*_manager, request, std::move(sender), std::move(credentials), limits);
    FollowedReply followed = co_await std::move(sending);
    ReplyHolder& reply = followed.reply;
    // Comes first so that a cut body is not decoded, even under a status of 200.
    if (followed.cut != ReplyCut::none)
        throw HttpRequestError(replyCutText(followed.cut, limits), 0);

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    // A redirect that was not followed carries the redirect's status; say why it stopped instead.
    if (followed.stop != RedirectStop::none)
        throw HttpRequestError(redirectStopText(followed.stop), status);
    // Tested before reply->error(), since Qt also reports an error for statuses like 404 and its
    // text would replace this message. 200 and 299 pass, 300 does not; 0 goes on to the transport
    // check.
    if (status != 0 && (status < 200 || status > 299)) {
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        std::string message = "服务器返回状态码 " + std::to_string(status);
        if (!reason.isEmpty())
            message += " (" + reason.toStdString() + ")";
        throw HttpRequestError(message, status);
    }
    if (reply->error() != QNetworkReply::NoError)
        throw HttpRequestError(transportMessage(*reply, url, _transferTimeout), 0);
    co_return readResponse(*reply, status, followed.body);
}

} // namespace tarnis
