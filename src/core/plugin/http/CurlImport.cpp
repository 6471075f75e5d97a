/*
 * Turns a pasted curl command into a web API method in two stages. The parser splits the command
 * line into words by shell or cmd.exe rules, then walks the options once, collecting address,
 * headers, data and form fields, and settles cookies, basic authentication and the request method
 * only after the last word, since options may come in any order. The builder then checks the
 * address against the plugin's base address and turns headers, query and body, in that order, into
 * parameters. Values under credential-like names take a separate route there, so they do not
 * become ordinary defaults. Input that cannot be expressed ends in a Failure.
 */
#include "plugin/http/CurlImport.h"

#include "common/Failure.h"

#include <QByteArray>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>

namespace tarnis {

namespace {

// Works byte by byte for comparing header and field names. The lambda takes unsigned char because
// passing a negative char to std::tolower is undefined, and UTF-8 bytes above 0x7F may be negative
// as char.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Appends one code point as one to four UTF-8 bytes: the lead byte carries the length mark and the
// top bits, each following byte six more bits. U+4E2D, for example, takes the three-byte branch
// and becomes E4 B8 AD.
void appendUtf8(std::string& out, char32_t code)
{
    // Surrogate halves and values above 0x10FFFF have no UTF-8 form, so they are refused before
    // any byte is written.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        throw Failure("命令中有无效的 Unicode 转义");
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Gives the digit's value, or -1 when the character is no digit of `base`. The final comparison
// does the base check: '8' and 'a' give 8 and 10, which base 8 rejects and base 16 accepts.
int digitValue(char c, int base)
{
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    return value < base ? value : -1;
}

// Reads up to `most` digits of `base` from `at`; `read` tells how many there were.
std::uint32_t readDigits(std::string_view line, std::size_t at, int base, std::size_t most, std::size_t& read)
{
    // Callers ask for at most eight hexadecimal digits, which just fill 32 bits, so the value
    // cannot overflow. Zero is also the result when no digit was read; `read` tells the two apart.
    std::uint32_t value = 0;
    read = 0;
    while (read < most && at + read < line.size()) {
        const int digit = digitValue(line[at + read], base);
        if (digit < 0)
            break;
        value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
        ++read;
    }
    return value;
}

// One escape of bash's $'…' quoting, starting after its backslash; returns where the text goes on. \xHH and octal
// escapes give bytes (a browser writes UTF-8 that way), \u and \U give characters.
std::size_t decodeAnsiCEscape(std::string_view line, std::size_t at, std::string& word)
{
    // The caller must make sure that a character follows the backslash, since `at` is read here
    // without a further look at the length.
    const char e = line[at];
    std::size_t read = 0;
    switch (e) {
    case 'a': word += '\a'; return at + 1;
    case 'b': word += '\b'; return at + 1;
    case 'e':
    case 'E': word += '\x1B'; return at + 1;
    case 'f': word += '\f'; return at + 1;
    case 'n': word += '\n'; return at + 1;
    case 'r': word += '\r'; return at + 1;
    case 't': word += '\t'; return at + 1;
    case 'v': word += '\v'; return at + 1;
    case 'x': {
        // At most two digits belong to the escape, so "\x414" gives "A" followed by a plain "4".
        // "\xC3\xA9" appends two bytes that together form one UTF-8 character.
        const std::uint32_t byte = readDigits(line, at + 1, 16, 2, read);
        if (read == 0) {
            word += "\\x";
            return at + 1;
        }
        word += static_cast<char>(byte);
        return at + 1 + read;
    }
    case 'u':
    case 'U': {
        const std::uint32_t code = readDigits(line, at + 1, 16, e == 'u' ? 4 : 8, read);
        if (read == 0) {
            word += '\\';
            word += e;
            return at + 1;
        }
        appendUtf8(word, code);
        return at + 1 + read;
    }
    case 'c':
        if (at + 1 < line.size()) {
            // Keeping the low five bits gives the control character: "\cA" is 0x41 & 0x1F, which
            // is 1.
            word += static_cast<char>(line[at + 1] & 0x1F);
            return at + 2;
        }
        break;
    default:
        if (e >= '0' && e <= '7') {
            // Reading starts at `at` itself because the first octal digit is also the escape
            // letter. Three digits reach 0777, which is 511, so the mask below cuts the value to
            // one byte.
            const std::uint32_t byte = readDigits(line, at, 8, 3, read);
            word += static_cast<char>(byte & 0xFF);
            return at + read;
        }
        if (e == '\\' || e == '\'' || e == '"' || e == '?') {
            word += e;
            return at + 1;
        }
        break;
    }
    // Bash keeps an unknown escape as it stands.
    word += '\\';
    word += e;
    return at + 1;
}

// The command as Windows cmd.exe takes it, the way a browser's "copy as cURL (cmd)" writes it: ^ escapes the next
// character (and joins lines), then the arguments are split as Windows programs split them.
std::vector<std::string> splitCmdWords(std::string_view line)
{
    // The first pass removes the carets and the second splits the result. They cannot be merged
    // simply, because the quote and backslash rules must see the text as it is after the carets
    // are gone: ^"a^\^"b^" becomes "a\"b" and then the single word a"b.
    std::string plain;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '^') {
            plain += line[i];
            continue;
        }
        // A caret at the very end escapes nothing and is dropped.
        if (i + 1 >= line.size())
            break;
        if (line[i + 1] == '\r' || line[i + 1] == '\n') {
            // The step covers the line break after the caret, two characters for CR LF and one
            // otherwise; the loop's own increment then moves past it. The space added next keeps
            // the arguments on both lines apart.
            i += (line[i + 1] == '\r' && i + 2 < line.size() && line[i + 2] == '\n') ? 2 : 1;
            plain += ' ';
            continue;
        }
        // The increment skips the caret's partner, so that "^^" yields one caret and the second is
        // not taken for a new escape.
        plain += line[++i];
    }
    std::vector<std::string> words;
    std::string word;
    // Tracks that a word has begun even if it has no text yet, so that "" becomes an empty
    // argument instead of vanishing.
    bool inWord = false;
    bool quoted = false;
    for (std::size_t i = 0; i < plain.size();) {
        const char c = plain[i];
        if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
            ++i;
            continue;
        }
        inWord = true;
        if (c == '\\') {
            // Backslashes are special only directly before a double quote, so the whole run is
            // counted before deciding. Elsewhere, as in C:\dir, they stay as they are.
            std::size_t count = 0;
            while (i + count < plain.size() && plain[i + count] == '\\')
                ++count;
            if (i + count < plain.size() && plain[i + count] == '"') {
                // Each pair before a quote yields one backslash, and an odd one left over makes
                // the quote literal: \\\" gives \". With an even count the quote is not consumed
                // here, so the next turn of the loop opens or closes quoting with it.
                word.append(count / 2, '\\');
                if (count % 2 == 1) {
                    word += '"';
                    i += count + 1;
                } else {
                    i += count;
                }
            } else {
                word.append(count, '\\');
                i += count;
            }
        } else if (c == '"') {
            quoted = !quoted;
            ++i;
        } else {
            word += c;
            ++i;
        }
    }
    if (quoted)
        throw Failure("命令中的引号没有闭合");
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

// Caret before a double quote or a line break marks the cmd.exe form. One such sequence anywhere
// decides how the entire command line is split.
bool looksLikeCmd(std::string_view line)
{
    return line.find("^\"") != std::string_view::npos || line.find("^\n") != std::string_view::npos
        || line.find("^\r\n") != std::string_view::npos;
}

// What curl sends for one --data-urlencode argument.
std::string urlEncodedData(const std::string& argument)
{
    // toPercentEncoding leaves only letters, digits and "-", ".", "_", "~" as they are, so "&",
    // "=" and "+" inside a value cannot be mistaken for separators or spaces when the pairs are
    // split later.
    const auto encode = [](const std::string& text) {
        return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(text))).toStdString();
    };
    // The position of "@" relative to "=" decides: "name@file" asks for a file and is refused,
    // while "mail=a@b" is plain content.
    const auto eq = argument.find('=');
    const auto at = argument.find('@');
    if (at != std::string::npos && (eq == std::string::npos || at < eq))
        throw Failure("不支持从文件读取的 --data-urlencode: " + argument);
    if (eq == std::string::npos)
        return encode(argument);
    // A leading "=" only marks the rest as content and is not sent: "=a b" gives "a%20b".
    if (eq == 0)
        return encode(argument.substr(1));
    // The name is taken as already encoded and only the content is encoded: "q=a b" gives
    // "q=a%20b".
    return argument.substr(0, eq) + "=" + encode(argument.substr(eq + 1));
}

// Splits by POSIX shell quoting. Quoted and unquoted pieces that touch build up the same word, so
// a'b'"c" is the one argument abc; only unquoted white space or the end of the line finishes a
// word.
std::vector<std::string> splitWords(std::string_view line)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    std::size_t i = 0;
    auto fail = [] { throw Failure("命令中的引号没有闭合"); };
    while (i < line.size()) {
        const char c = line[i];
        // A line continuation disappears entirely and must be tested before the white space and
        // plain backslash cases. It leaves the current word open, so text directly before and
        // after it is joined.
        if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '\n' || line[i + 1] == '\r')) {
            i += 2;
            if (i < line.size() && line[i - 1] == '\r' && line[i] == '\n')
                ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inWord)
                words.push_back(std::move(word));
            // The word was moved from, which leaves its content unspecified, so it is cleared
            // before being used again.
            word.clear();
            inWord = false;
            ++i;
            continue;
        }
        // Set before the quotes are looked at, so that '' still counts as an argument, for
        // instance an empty -d value.
        inWord = true;
        if (c == '\'') {
            // Nothing is special inside single quotes, not even a backslash, so the next single
            // quote closes them.
            const auto end = line.find('\'', i + 1);
            if (end == std::string_view::npos)
                fail();
            word.append(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else if (c == '$' && i + 1 < line.size() && line[i + 1] == '\'') {
            // ANSI-C quoting, as browsers copy bodies holding quotes, line breaks or text beyond ASCII.
            i += 2;
            for (;;) {
                if (i >= line.size())
                    fail();
                if (line[i] == '\'')
                    break;
                // The decoder returns the position after the whole escape, so an escaped quote
                // (\') is consumed here and does not end the text. A backslash as the very last
                // character is kept, and the next turn reports the missing quote.
                if (line[i] == '\\' && i + 1 < line.size())
                    i = decodeAnsiCEscape(line, i + 1, word);
                else
                    word += line[i++];
            }
            ++i;
        } else if (c == '"') {
            for (++i;; ++i) {
                if (i >= line.size())
                    fail();
                if (line[i] == '"')
                    break;
                // Inside double quotes a backslash escapes only a double quote, a backslash, "$",
                // a backquote or a line break; before other characters it remains in the text, so
                // "\d" keeps both. An escaped line break drops out together with its backslash.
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
    // Header names are case-insensitive, hence the lowered key. The substring tests extend the
    // list to names such as "X-Refresh-Token" or "Client-Secret".
    const std::string key = lower(name);
    return names.count(key) > 0 || key.find("token") != std::string::npos || key.find("secret") != std::string::npos;
}

// Query and body fields whose values are credentials.
bool isSecretField(const std::string& name)
{
    const std::string key = lower(name);
    for (const char* part : {"token", "secret", "password", "passwd", "apikey", "api_key", "api-key", "access_key",
             "accesskey", "session", "signature", "auth"}) {
        if (key.find(part) != std::string::npos)
            return true;
    }
    // These short names are compared whole, because as substrings they would also catch ordinary
    // fields such as "keyword" or "design".
    return key == "key" || key == "sign" || key == "sig" || key == "pwd";
}

// Set by the method's content type or by the transport, not by a parameter.
bool isTransportHeader(const std::string& name)
{
    static const std::set<std::string> names {"content-type", "content-length", "host", "accept-encoding", "connection"};
    return names.count(lower(name)) > 0;
}

// Strings are taken without their JSON quotes, other values as JSON text: "a" gives a, 5 gives 5
// and a nested list gives [1,2].
std::string defaultText(const Value& value)
{
    if (value.is_string())
        return value.get<std::string>();
    return value.dump();
}

// Adds an ordinary, non-secret parameter. No default is different from an empty one: std::nullopt
// leaves the value open, while an empty string is itself a default. The method must already have
// its inputParam.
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
    const auto words = looksLikeCmd(commandLine) ? splitCmdWords(commandLine) : splitWords(commandLine);
    if (words.empty() || (words.front() != "curl" && words.front() != "curl.exe"))
        throw Failure("不是 curl 命令");
    CurlRequest request;
    std::string explicitMethod;
    std::optional<std::string> basicAuth;
    std::vector<std::string> cookies;
    // These options are accepted without effect on the result. Those in the next set also have a
    // value, which must be consumed, or it would be taken for the address.
    static const std::set<std::string> ignoredFlags {"--compressed", "-s", "--silent", "-S", "--show-error", "-L",
        "--location", "-i", "--include", "-v", "--verbose", "-k", "--insecure", "-sS", "-Ss", "-sL", "-Ls", "-g",
        "--globoff", "--http1.1", "--http2"};
    static const std::set<std::string> ignoredWithValue {"-o", "--output", "-m", "--max-time", "--connect-timeout",
        "--retry"};
    static const std::set<std::string> shortWithValue {"-X", "-H", "-d", "-F", "-A", "-e", "-u", "-b", "-o", "-m"};
    for (std::size_t i = 1; i < words.size(); ++i) {
        std::string word = words[i];
        // A short option may carry its value in the same word, as in -XPOST.
        std::optional<std::string> attached;
        // Long options are excluded by the second dash. "-XPOST" is split into "-X" and "POST",
        // whereas "-sS" stays whole because "-s" takes no value, and is then found among the
        // ignored flags.
        if (word.size() > 2 && word[0] == '-' && word[1] != '-' && shortWithValue.count(word.substr(0, 2))) {
            attached = word.substr(2);
            word.resize(2);
        }
        // Fetches the current option's value, attached or from the next word. In the second case
        // it advances the loop index, so it must be called exactly once for an option that takes a
        // value.
        auto value = [&]() -> std::string {
            if (attached)
                return *attached;
            if (i + 1 >= words.size())
                throw Failure("选项缺少取值: " + word);
            return words[++i];
        };
        if (word == "-X" || word == "--request") {
            explicitMethod = value();
        } else if (word == "-H" || word == "--header") {
            const std::string header = value();
            const auto colon = header.find(':');
            if (colon == std::string::npos) {
                // "Name;" is curl's way of sending a header with no value.
                if (header.size() > 1 && header.back() == ';' && header.find_first_of(" ;") == header.size() - 1) {
                    request.headers.emplace_back(header.substr(0, header.size() - 1), std::string());
                    continue;
                }
                throw Failure("请求头格式错误: " + header);
            }
            std::string name = header.substr(0, colon);
            std::string content = header.substr(colon + 1);
            // With only spaces after the colon the search returns npos and erase clears
            // everything, so "Name:   " is treated like "Name:".
            content.erase(0, content.find_first_not_of(' '));
            // "Name:" with nothing after it removes a header curl would send: nothing to keep.
            if (content.empty())
                continue;
            request.headers.emplace_back(std::move(name), std::move(content));
        } else if (word == "-d" || word == "--data" || word == "--data-raw" || word == "--data-binary"
            || word == "--data-ascii") {
            const std::string data = value();
            // Only --data-raw takes a leading "@" literally; for the other forms it names a file
            // to read, which is refused.
            if (word != "--data-raw" && !data.empty() && data[0] == '@')
                throw Failure("不支持从文件读取的请求体: " + data);
            request.data.push_back(data);
        } else if (word == "--data-urlencode") {
            request.data.push_back(urlEncodedData(value()));
        } else if (word == "--json") {
            request.data.push_back(value());
            request.headers.emplace_back("Content-Type", "application/json");
            request.headers.emplace_back("Accept", "application/json");
        } else if (word == "--form-string") {
            const std::string field = value();
            const auto eq = field.find('=');
            if (eq == std::string::npos)
                throw Failure("表单字段格式错误: " + field);
            request.form.emplace_back(field.substr(0, eq), field.substr(eq + 1));
            // Records the index of the field just added, so this has to follow the emplace_back.
            // methodFromCurl uses it to tell a literal "@" from a file upload.
            request.formStrings.insert(request.form.size() - 1);
        } else if (word == "-F" || word == "--form") {
            const std::string field = value();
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
        } else if (word == "-u" || word == "--user") {
            const std::string user = value();
            // Without a password curl asks for one at the terminal: there is nothing to take.
            if (user.find(':') == std::string::npos)
                throw Failure("-u 缺少密码（应为 用户名:密码）: " + word);
            // Held back until all options are read, because an Authorization header may still
            // follow. "a:b" becomes "Basic YTpi".
            basicAuth = "Basic " + QByteArray::fromStdString(user).toBase64().toStdString();
        } else if (word == "-b" || word == "--cookie") {
            const std::string cookie = value();
            // Without "=" the argument names a cookie file.
            if (cookie.find('=') == std::string::npos)
                throw Failure("不支持从文件读取的 Cookie: " + word + " " + cookie);
            cookies.push_back(cookie);
        } else if (ignoredFlags.count(word)) {
        } else if (ignoredWithValue.count(word)) {
            (void)value();
        } else if (!word.empty() && word[0] == '-') {
            // Unknown options are refused instead of skipped: without knowing whether one takes a
            // value, the next word could be misread as the address.
            throw Failure("不支持的 curl 选项: " + word);
        } else if (request.url.empty()) {
            request.url = word;
        } else {
            throw Failure("命令中有多个地址: " + word);
        }
    }
    // Finds the first header of that name, ignoring case on the stored side only, so callers must
    // pass the name in lower case.
    const auto header = [&](const char* name) {
        return std::find_if(request.headers.begin(), request.headers.end(),
            [&](const auto& entry) { return lower(entry.first) == name; });
    };
    // As curl sends them: an Authorization header given with -H wins over -u; -b cookies join a Cookie header.
    if (!cookies.empty()) {
        std::string joined;
        // Several -b options form one list: "a=1" and "b=2" give "a=1; b=2".
        for (const auto& cookie : cookies)
            joined += (joined.empty() ? "" : "; ") + cookie;
        if (const auto it = header("cookie"); it != request.headers.end())
            it->second += "; " + joined;
        else
            request.headers.emplace_back("Cookie", joined);
    }
    if (basicAuth && header("authorization") == request.headers.end())
        request.headers.emplace_back("Authorization", *basicAuth);
    if (request.url.empty())
        throw Failure("命令中没有请求地址");
    if (!request.data.empty() && !request.form.empty())
        throw Failure("不能同时使用 -d 和 -F");
    // With -G the data goes into the query and does not count as a body, so the method defaults to
    // GET. Form fields count either way.
    const bool hasBody = (!request.data.empty() && !request.dataInQuery) || !request.form.empty();
    std::string method = explicitMethod.empty() ? (hasBody ? "POST" : "GET") : explicitMethod;
    // Upper case lets "-X post" pass the check below and gives methodFromCurl the exact "GET" it
    // compares with.
    std::transform(method.begin(), method.end(), method.begin(), [](unsigned char c) { return std::toupper(c); });
    if (method != "GET" && method != "POST")
        throw Failure("仅支持 GET 和 POST 请求: " + method);
    request.method = method;
    return request;
}

WebapiMethodPtr methodFromCurl(const CurlRequest& request, const std::string& pluginId, const std::string& baseUrl,
    std::vector<std::string>* secretNames, CurlSecrets keeping)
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
    // Empty segments are skipped, so "/v1/users/" still names the method "users". An address
    // without a path leaves the name as the constructor set it.
    const QString lastSegment = url.path().section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    if (!lastSegment.isEmpty())
        method->name = lastSegment.toStdString();

    std::vector<std::string> secrets;
    // A credential is either kept as a secret default or left out, leaving a required parameter to fill in.
    auto addSecret = [&](WebParamLocation location, const std::string& name, DataType type, std::string value) {
        const bool keep = keeping == CurlSecrets::protect;
        // The description says what became of the value wherever the parameter is shown.
        auto param = std::make_shared<WebapiMethodParam>(location, name, type,
            ParamOptions {.description = keep ? "敏感值：默认值取自 curl 命令，已加密保存"
                                              : "敏感值：curl 命令中的值未保存，请填写",
                .defaultValue = keep ? std::optional<std::string>(std::move(value)) : std::nullopt},
            true);
        // The flag is set only when a value is kept; with `drop` the parameter is an ordinary
        // required one without a default.
        param->secret = keep;
        method->inputParam->addSubParam(std::move(param));
        // Recorded in both modes, so the caller learns which parameters were affected even when
        // their values were left out.
        secrets.push_back(name);
    };
    std::string contentType;
    for (const auto& [name, value] : request.headers) {
        // The content type must be read before transport headers are skipped, as it is one of
        // them. It becomes no parameter but helps to decide below how the body is read; the last
        // such header counts.
        if (lower(name) == "content-type")
            contentType = lower(value);
        if (isTransportHeader(name))
            continue;
        // An empty credential header ("X-Token;") holds nothing to keep.
        if (isSecretHeader(name) && !value.empty()) {
            addSecret(WebParamLocation::header, name, DataType::typeString, value);
        } else {
            addParam(*method, WebParamLocation::header, name, DataType::typeString, value, false);
        }
    }

    // A credential in the query or body is never an ordinary default.
    auto addField = [&](WebParamLocation location, const std::string& name, DataType type,
                        std::optional<std::string> value) {
        // An absent or empty value has nothing to protect, so such a field stays an ordinary
        // optional parameter even under a name like "token".
        if (value && !value->empty() && isSecretField(name)) {
            addSecret(location, name, type, std::move(*value));
        } else {
            addParam(*method, location, name, type, std::move(value), false);
        }
    };
    auto addPairs = [&](const QString& encoded, WebParamLocation location) {
        // In form encoding "+" stands for a space; a literal plus arrives as "%2B".
        QString spaced = encoded;
        // The replacement has to come before decoding, when a literal plus is still "%2B":
        // "a+b%2Bc" ends as "a b+c". Afterwards the two could not be told apart.
        spaced.replace(QLatin1Char('+'), QStringLiteral("%20"));
        for (const auto& [key, value] : QUrlQuery(spaced).queryItems(QUrl::FullyDecoded))
            addField(location, key.toStdString(), DataType::typeString, value.toStdString());
    };
    // The query is passed on still encoded, because splitting must come before decoding: in
    // "q=a%26b" the encoded ampersand belongs to the value and must not start another pair.
    addPairs(url.query(QUrl::FullyEncoded), WebParamLocation::query);

    std::string body;
    // Data arguments are joined with "&", so "-d a=1 -d b=2" is read as "a=1&b=2".
    for (const auto& part : request.data)
        body += (body.empty() ? "" : "&") + part;
    if (!request.form.empty()) {
        method->contentType = HttpRequestContentType::formData;
        for (std::size_t f = 0; f < request.form.size(); ++f) {
            const auto& [name, value] = request.form[f];
            // A file upload cannot be a default value; --form-string takes "@" and "<" literally.
            const bool file = !request.formStrings.count(f) && !value.empty() && (value[0] == '@' || value[0] == '<');
            // An upload leaves a required parameter without a default, and its name is not checked
            // for credentials since no value is kept.
            if (file)
                addParam(*method, WebParamLocation::body, name, DataType::typeString, std::nullopt, true);
            else
                addField(WebParamLocation::body, name, DataType::typeString, value);
        }
    } else if (request.dataInQuery) {
        // These parameters come after those already in the address; a name used in both is added
        // twice.
        addPairs(QString::fromStdString(body), WebParamLocation::query);
    } else if (!body.empty()) {
        // With exceptions switched off, text that is not JSON yields a discarded value, for which
        // is_object() is false, so "a=1" falls through to the form branch.
        Value json = Value::parse(body, nullptr, false);
        // Either sign is enough: a body that parses as an object is JSON even without a matching
        // header. A JSON header over anything but an object fails, since there would be no field
        // names to make parameters from.
        const bool jsonBody = contentType.find("json") != std::string::npos || json.is_object();
        if (jsonBody) {
            if (!json.is_object())
                throw Failure("JSON 请求体必须是对象");
            method->contentType = HttpRequestContentType::json;
            // Only the top level is taken apart. For {"a":{"b":1}} there is one parameter "a",
            // typed by its value, with the text {"b":1} as default.
            for (auto it = json.begin(); it != json.end(); ++it) {
                const DataType type = DataTypes::parseType(it.value());
                std::optional<std::string> value;
                // A JSON null leaves the default unset, so it does not turn into the text "null".
                if (!it.value().is_null())
                    value = defaultText(it.value());
                addField(WebParamLocation::body, it.key(), type, value);
            }
        } else {
            method->contentType = HttpRequestContentType::formUrlencoded;
            addPairs(QString::fromStdString(body), WebParamLocation::body);
        }
    }
    // Written only once the method is complete, so a Failure leaves the caller's list untouched.
    // On success it replaces what the list held.
    if (secretNames)
        *secretNames = std::move(secrets);
    return method;
}

} // namespace tarnis
