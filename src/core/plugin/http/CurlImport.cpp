#include "plugin/http/CurlImport.h"

#include "common/Failure.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <set>

namespace tarnis {

namespace {

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::vector<std::string> splitWords(std::string_view line)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    std::size_t i = 0;
    auto fail = [] { throw Failure("命令中的引号没有闭合"); };
    while (i < line.size()) {
        const char c = line[i];
        if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '\n' || line[i + 1] == '\r')) {
            i += 2;
            if (i < line.size() && line[i - 1] == '\r' && line[i] == '\n')
                ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
            ++i;
            continue;
        }
        inWord = true;
        if (c == '\'') {
            const auto end = line.find('\'', i + 1);
            if (end == std::string_view::npos)
                fail();
            word.append(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else if (c == '$' && i + 1 < line.size() && line[i + 1] == '\'') {
            // ANSI-C quoting, as browsers copy bodies holding quotes or line breaks.
            i += 2;
            for (;; ++i) {
                if (i >= line.size())
                    fail();
                if (line[i] == '\'')
                    break;
                if (line[i] == '\\' && i + 1 < line.size()) {
                    const char e = line[++i];
                    switch (e) {
                    case 'n': word += '\n'; break;
                    case 't': word += '\t'; break;
                    case 'r': word += '\r'; break;
                    default: word += e; break;
                    }
                } else {
                    word += line[i];
                }
            }
            ++i;
        } else if (c == '"') {
            for (++i;; ++i) {
                if (i >= line.size())
                    fail();
                if (line[i] == '"')
                    break;
                if (line[i] == '\\' && i + 1 < line.size() && std::string_view("\"\\$`\n").find(line[i + 1]) != std::string_view::npos) {
                    if (line[i + 1] != '\n')
                        word += line[i + 1];
                    ++i;
                } else {
                    word += line[i];
                }
            }
            ++i;
        } else if (c == '\\' && i + 1 < line.size()) {
            word += line[i + 1];
            i += 2;
        } else {
            word += c;
            ++i;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

// Headers whose values are credentials: never copied into a plugin file as clear defaults.
bool isSecretHeader(const std::string& name)
{
    static const std::set<std::string> names {"authorization", "proxy-authorization", "cookie", "x-api-key", "api-key",
        "apikey", "x-auth-token", "x-access-token", "access-token", "x-csrf-token", "x-xsrf-token"};
    const std::string key = lower(name);
    return names.count(key) > 0 || key.find("token") != std::string::npos || key.find("secret") != std::string::npos;
}

// Set by the method's content type or by the transport, not by a parameter.
bool isTransportHeader(const std::string& name)
{
    static const std::set<std::string> names {"content-type", "content-length", "host", "accept-encoding", "connection"};
    return names.count(lower(name)) > 0;
}

std::string defaultText(const Value& value)
{
    if (value.is_string())
        return value.get<std::string>();
    return value.dump();
}

void addParam(WebapiMethod& method, WebParamLocation location, const std::string& name, DataType type,
    std::optional<std::string> defaultValue, bool must)
{
    method.inputParam->addSubParam(std::make_shared<WebapiMethodParam>(
        location, name, type, ParamOptions {.defaultValue = std::move(defaultValue)}, must));
}

} // namespace

std::string CurlRequest::origin() const
{
    const QUrl parsed(QString::fromStdString(url));
    return parsed.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString(QUrl::StripTrailingSlash)
        .toStdString();
}

CurlRequest parseCurlCommand(std::string_view commandLine)
{
    const auto words = splitWords(commandLine);
    if (words.empty() || words.front() != "curl")
        throw Failure("不是 curl 命令");
    CurlRequest request;
    std::string explicitMethod;
    static const std::set<std::string> ignoredFlags {"--compressed", "-s", "--silent", "-S", "--show-error", "-L",
        "--location", "-i", "--include", "-v", "--verbose", "-k", "--insecure", "-sS", "-Ss", "-sL", "-Ls", "-g",
        "--globoff", "--http1.1", "--http2"};
    static const std::set<std::string> ignoredWithValue {"-o", "--output", "-m", "--max-time", "--connect-timeout",
        "--retry"};
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= words.size())
                throw Failure("选项缺少取值: " + word);
            return words[++i];
        };
        if (word == "-X" || word == "--request") {
            explicitMethod = value();
        } else if (word == "-H" || word == "--header") {
            const std::string& header = value();
            const auto colon = header.find(':');
            if (colon == std::string::npos)
                throw Failure("请求头格式错误: " + header);
            std::string name = header.substr(0, colon);
            std::string content = header.substr(colon + 1);
            content.erase(0, content.find_first_not_of(' '));
            request.headers.emplace_back(std::move(name), std::move(content));
        } else if (word == "-d" || word == "--data" || word == "--data-raw" || word == "--data-binary"
            || word == "--data-ascii" || word == "--data-urlencode") {
            request.data.push_back(value());
        } else if (word == "-F" || word == "--form") {
            const std::string& field = value();
            const auto eq = field.find('=');
            if (eq == std::string::npos)
                throw Failure("表单字段格式错误: " + field);
            request.form.emplace_back(field.substr(0, eq), field.substr(eq + 1));
        } else if (word == "-G" || word == "--get") {
            request.dataInQuery = true;
        } else if (word == "--url") {
            request.url = value();
        } else if (word == "-A" || word == "--user-agent") {
            request.headers.emplace_back("User-Agent", value());
        } else if (word == "-e" || word == "--referer") {
            request.headers.emplace_back("Referer", value());
        } else if (word == "-u" || word == "--user" || word == "-b" || word == "--cookie") {
            (void)value();
            request.droppedSecrets.push_back(word == "-u" || word == "--user" ? "用户名和密码" : "Cookie");
        } else if (ignoredFlags.count(word)) {
        } else if (ignoredWithValue.count(word)) {
            (void)value();
        } else if (!word.empty() && word[0] == '-') {
            throw Failure("不支持的 curl 选项: " + word);
        } else if (request.url.empty()) {
            request.url = word;
        } else {
            throw Failure("命令中有多个地址: " + word);
        }
    }
    if (request.url.empty())
        throw Failure("命令中没有请求地址");
    if (!request.data.empty() && !request.form.empty())
        throw Failure("不能同时使用 -d 和 -F");
    const bool hasBody = (!request.data.empty() && !request.dataInQuery) || !request.form.empty();
    std::string method = explicitMethod.empty() ? (hasBody ? "POST" : "GET") : explicitMethod;
    std::transform(method.begin(), method.end(), method.begin(), [](unsigned char c) { return std::toupper(c); });
    if (method != "GET" && method != "POST")
        throw Failure("仅支持 GET 和 POST 请求: " + method);
    request.method = method;
    return request;
}

WebapiMethodPtr methodFromCurl(const CurlRequest& request, const std::string& pluginId, const std::string& baseUrl,
    std::vector<std::string>* droppedSecrets)
{
    const QUrl url(QString::fromStdString(request.url));
    const std::string withoutQuery = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString().toStdString();
    std::string base = baseUrl;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    if (!url.isValid() || withoutQuery.compare(0, base.size(), base) != 0)
        throw Failure("命令的地址不在插件访问地址之下: " + request.url);

    auto method = std::make_shared<WebapiMethod>(pluginId);
    method->url = withoutQuery.substr(base.size());
    method->requestMethod = request.method == "GET" ? ApiRequestMethod::get : ApiRequestMethod::post;
    const QString lastSegment = url.path().section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    if (!lastSegment.isEmpty())
        method->name = lastSegment.toStdString();

    std::vector<std::string> secrets = request.droppedSecrets;
    std::string contentType;
    for (const auto& [name, value] : request.headers) {
        if (lower(name) == "content-type")
            contentType = lower(value);
        if (isTransportHeader(name))
            continue;
        if (isSecretHeader(name)) {
            addParam(*method, WebParamLocation::header, name, DataType::typeString, std::nullopt, true);
            secrets.push_back(name);
        } else {
            addParam(*method, WebParamLocation::header, name, DataType::typeString, value, false);
        }
    }

    auto addPairs = [&](const QString& encoded, WebParamLocation location) {
        // In form encoding "+" stands for a space; a literal plus arrives as "%2B".
        QString spaced = encoded;
        spaced.replace(QLatin1Char('+'), QStringLiteral("%20"));
        for (const auto& [key, value] : QUrlQuery(spaced).queryItems(QUrl::FullyDecoded))
            addParam(*method, location, key.toStdString(), DataType::typeString, value.toStdString(), false);
    };
    addPairs(url.query(QUrl::FullyEncoded), WebParamLocation::query);

    std::string body;
    for (const auto& part : request.data)
        body += (body.empty() ? "" : "&") + part;
    if (!request.form.empty()) {
        method->contentType = HttpRequestContentType::formData;
        for (const auto& [name, value] : request.form) {
            // A file upload cannot be a default value.
            const bool file = !value.empty() && (value[0] == '@' || value[0] == '<');
            addParam(*method, WebParamLocation::body, name, DataType::typeString,
                file ? std::nullopt : std::optional<std::string>(value), file);
        }
    } else if (request.dataInQuery) {
        addPairs(QString::fromStdString(body), WebParamLocation::query);
    } else if (!body.empty()) {
        Value json = Value::parse(body, nullptr, false);
        const bool jsonBody = contentType.find("json") != std::string::npos || json.is_object();
        if (jsonBody) {
            if (!json.is_object())
                throw Failure("JSON 请求体必须是对象");
            method->contentType = HttpRequestContentType::json;
            for (auto it = json.begin(); it != json.end(); ++it) {
                const DataType type = DataTypes::parseType(it.value());
                std::optional<std::string> value;
                if (!it.value().is_null())
                    value = defaultText(it.value());
                addParam(*method, WebParamLocation::body, it.key(), type, value, false);
            }
        } else {
            method->contentType = HttpRequestContentType::formUrlencoded;
            addPairs(QString::fromStdString(body), WebParamLocation::body);
        }
    }
    if (droppedSecrets)
        *droppedSecrets = std::move(secrets);
    return method;
}

} // namespace tarnis
