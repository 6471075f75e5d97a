#include "plugin/http/HttpClient.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>
#include <qcoro/qcoronetworkreply.h>

namespace tarnis {

namespace {

struct ReplyDeleter {
    // A reply may still be referenced by queued signals: plain delete after an await crashes.
    void operator()(QNetworkReply* reply) const
    {
        if (reply)
            reply->deleteLater();
    }
};

using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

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
    if (!query.empty())
        url.setQuery(QString::fromLatin1(encodeFields(query, url.query(QUrl::FullyEncoded).toLatin1())),
            QUrl::StrictMode);
    return url;
}

// Field names go into a quoted header parameter; escape what would end it as browsers do.
QByteArray dispositionName(const std::string& name)
{
    QByteArray escaped = QByteArray::fromStdString(name);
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
    const bool urlEncoded =
        QString::fromStdString(contentType).startsWith("application/x-www-form-urlencoded", Qt::CaseInsensitive);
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
    for (const QString& form : {url.toString(QUrl::FullyEncoded), url.toString(), url.toDisplayString()}) {
        if (!form.isEmpty())
            text.replace(form, safe);
    }
    return text;
}

std::string transportMessage(QNetworkReply& reply, const QUrl& requested, std::chrono::milliseconds timeout)
{
    switch (reply.error()) {
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        return "请求超时（" + std::to_string(timeout.count()) + " 毫秒内未完成）";
    case QNetworkReply::InsecureRedirectError:
        return "服务器重定向到不安全或不支持的地址，已拒绝";
    case QNetworkReply::TooManyRedirectsError:
        return "重定向次数过多";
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
    const QString type = reply.header(QNetworkRequest::ContentTypeHeader).toString().toLower();
    return type.contains("json");
}

HttpResponse readResponse(QNetworkReply& reply, int status)
{
    HttpResponse response;
    response.status = status;
    const QByteArray data = reply.readAll();
    if (declaresJson(reply)) {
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
    _manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

HttpClient::~HttpClient() = default;

QCoro::Task<HttpResponse> HttpClient::get(std::string url, HttpFields headers, HttpFields query)
{
    return _send(true, std::move(url), std::move(headers), std::move(query), {});
}

QCoro::Task<HttpResponse> HttpClient::post(std::string url, HttpFields headers, HttpFields query, HttpBody body)
{
    return _send(false, std::move(url), std::move(headers), std::move(query), std::move(body));
}

QCoro::Task<HttpResponse> HttpClient::_send(
    bool isGet, std::string address, HttpFields headers, HttpFields query, HttpBody body)
{
    const QUrl url = buildUrl(address, query);
    // The access manager would also read local files and other schemes; a web API call is HTTP only.
    const QString scheme = url.scheme().toLower();
    if (scheme != "http" && scheme != "https")
        throw HttpRequestError("不支持的地址: " + safeAddress(url).toStdString() + "（仅支持 http 和 https）", 0);
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(_transferTimeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (scheme == "https") {
        QSslConfiguration ssl = request.sslConfiguration();
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(ssl);
    }
    for (const auto& [name, value] : headers)
        request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));

    ReplyPtr reply;
    if (isGet) {
        reply.reset(_manager->get(request));
    } else if (auto* form = std::get_if<MultipartForm>(&body)) {
        QHttpMultiPart* multipart = buildMultipart(*form);
        // The declared type must carry the boundary, or the server cannot split the parts.
        for (const auto& [name, value] : headers) {
            if (sameName(name, "Content-Type"))
                request.setRawHeader(QByteArray::fromStdString(name), {});
        }
        request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + multipart->boundary());
        reply.reset(_manager->post(request, multipart));
        multipart->setParent(reply.get());
    } else if (auto* value = std::get_if<Value>(&body)) {
        reply.reset(_manager->post(request, encodeValueBody(*value, headerValue(headers, "Content-Type"))));
    } else {
        reply.reset(_manager->post(request, QByteArray()));
    }

    co_await reply.get();

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    // A redirect that was not followed carries the redirect's status; say why it stopped instead.
    const auto error = reply->error();
    if (error == QNetworkReply::TooManyRedirectsError)
        throw HttpRequestError(transportMessage(*reply, url, _transferTimeout), status);
    if (error != QNetworkReply::NoError && status >= 300 && status <= 399)
        throw HttpRequestError("服务器重定向到不安全或不支持的地址，已拒绝", status);
    if (status != 0 && (status < 200 || status > 299)) {
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        std::string message = "服务器返回状态码 " + std::to_string(status);
        if (!reason.isEmpty())
            message += " (" + reason.toStdString() + ")";
        throw HttpRequestError(message, status);
    }
    if (reply->error() != QNetworkReply::NoError)
        throw HttpRequestError(transportMessage(*reply, url, _transferTimeout), 0);
    co_return readResponse(*reply, status);
}

} // namespace tarnis
