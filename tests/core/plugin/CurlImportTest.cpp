/*
 * Checks how a curl command line becomes a web API method. Each command goes through
 * parseCurlCommand and then methodFromCurl, which also takes the plugin's base address, and the
 * resulting request method, path, content type and inputs are compared with a row of expected
 * values. The accepted commands run twice, once with secrets protected and once with them dropped;
 * describeInputs turns the inputs into short text lines, and droppedForm derives the second
 * expectation from the first. Rejected commands are checked by their exact failure text.
 */
#include "common/Failure.h"
#include "plugin/http/CurlImport.h"

#include <gtest/gtest.h>

using namespace tarnis;

namespace {

// The plugin's base address. A command must lie below it, and the method keeps only the rest as
// its path, for example "/items".
constexpr const char* kBase = "https://api.example.com/v1";

// "LOCATION name=default type" per input, in order; "!" after the name marks a required one without default, "*"
// a required secret one, its default protected at rest.
std::vector<std::string> describeInputs(const WebapiMethod& method)
{
    std::vector<std::string> lines;
    for (const auto& input : method.inputs()) {
        auto param = std::dynamic_pointer_cast<WebapiMethodParam>(input);
        std::string line = std::string(WebParamLocations::value(param->location)) + " " + param->name;
        // "?" stands for a secret that is not required. No expected row uses it, so such an input
        // makes the comparison fail.
        if (param->secret)
            line += param->must ? "*" : "?";
        // A default that exists but is empty still writes "=", as in "HEADER X-Empty= string",
        // which keeps it apart from a missing default: "BODY file! string" when required, no mark
        // when optional.
        line += param->defaultValue ? "=" + *param->defaultValue : (param->must ? "!" : "");
        line += std::string(" ") + DataTypes::value(param->valueType);
        lines.push_back(line);
    }
    return lines;
}

// The same inputs when secrets cannot be protected: a secret one is required and has no default.
std::vector<std::string> droppedForm(std::vector<std::string> lines)
{
    for (auto& line : lines) {
        // "HEADER Cookie*=c=3; a=1; b=2 string" becomes "HEADER Cookie! string": the cut is at the
        // star, and the last space marks the type, because the default may contain spaces itself.
        // The star disappears too, so a dropped secret must no longer be flagged as secret. Lines
        // without "*=" stay as they are.
        const auto star = line.find("*=");
        if (star != std::string::npos)
            line = line.substr(0, star) + "!" + line.substr(line.rfind(' '));
    }
    return lines;
}

} // namespace

// In the expected inputs headers come first, then query, then body, whatever their order in the
// command. A Content-Type header sets the content type instead of becoming an input. Body data
// without -X gives a POST, unless -G moves the data to the query.
TEST(CurlImport, commandLinesBecomeMethods)
{
    struct Case {
        const char* name;
        const char* command;
        ApiRequestMethod method;
        const char* path;
        HttpRequestContentType contentType;
        // Written as describeInputs prints them with secrets protected; droppedForm derives the
        // other mode.
        std::vector<std::string> inputs;
        // Names reported as credentials, in input order and the same in both modes. An empty value
        // is not reported: "X-Auth-Token;" and a JSON "secret" of "" are plain inputs. Cookies
        // from -H and -b end up in one Cookie input, with the header's part first, and -u becomes
        // an Authorization header only when the command brings none itself.
        std::vector<std::string> secrets;
    };
    // Decoding depends on where a value stands: the query value %E4%B8%AD+文 gives "中 文" and the
    // form value a+b%2Bc gives "a b+c", while a cookie keeps x%2By. With --data-urlencode the text
    // is taken literally, so "q=a b&c" stays one field, and "=x+y" gives a field named "x+y" with
    // an empty default. An @ marks a file for -F, which leaves no default, but is plain text for
    // --form-string.
    const Case cases[] = {
        {"get-with-query", "curl 'https://api.example.com/v1/items?page=2&q=%E4%B8%AD+文'", ApiRequestMethod::get,
            "/items", HttpRequestContentType::json, {"QUERY page=2 string", "QUERY q=中 文 string"}, {}},
        {"json-body-typed", R"(curl -X POST https://api.example.com/v1/search -H "Content-Type: application/json" )"
                            R"(--data-raw '{"kw":"书","n":3,"r":1.5,"on":true,"tags":["a"],"f":{"x":1}}')",
            ApiRequestMethod::post, "/search", HttpRequestContentType::json,
            {"BODY kw=书 string", "BODY n=3 integer", "BODY r=1.5 number", "BODY on=true boolean",
                R"(BODY tags=["a"] array_string)", R"(BODY f={"x":1} object)"},
            {}},
        {"form-urlencoded-implies-post", "curl https://api.example.com/v1/login -d 'user=ann&note=a+b%2Bc'",
            ApiRequestMethod::post, "/login", HttpRequestContentType::formUrlencoded,
            {"BODY user=ann string", "BODY note=a b+c string"}, {}},
        {"multipart-file-has-no-default", "curl https://api.example.com/v1/upload -F name=doc -F file=@/tmp/a.pdf",
            ApiRequestMethod::post, "/upload", HttpRequestContentType::formData,
            {"BODY name=doc string", "BODY file! string"}, {}},
        {"browser-copy-bash", "curl $'https://api.example.com/v1/q' \\\n  -H $'Accept: application/json' \\\n"
                              "  -H 'Cookie: sid=1' --data-raw $'{\"t\":\"it\\'s\"}' --compressed",
            ApiRequestMethod::post, "/q", HttpRequestContentType::json,
            {"HEADER Accept=application/json string", "HEADER Cookie*=sid=1 string", "BODY t=it's string"}, {"Cookie"}},
        {"credentials-become-secrets", "curl -u 'ann:p w:x' -H 'X-Api-Key: k' -b 'a=1; b=2' -H 'Cookie: c=3' "
                                       "https://api.example.com/v1/me",
            ApiRequestMethod::get, "/me", HttpRequestContentType::json,
            {"HEADER X-Api-Key*=k string", "HEADER Cookie*=c=3; a=1; b=2 string",
                "HEADER Authorization*=Basic YW5uOnAgdzp4 string"},
            {"X-Api-Key", "Cookie", "Authorization"}},
        {"header-authorization-wins-over-user", "curl -H 'authorization: Bearer sk-1' -u ann:pw "
                                                "https://api.example.com/v1/me",
            ApiRequestMethod::get, "/me", HttpRequestContentType::json, {"HEADER authorization*=Bearer sk-1 string"},
            {"authorization"}},
        {"get-flag-moves-data-to-query", "curl -G https://api.example.com/v1/find -d city=bj",
            ApiRequestMethod::get, "/find", HttpRequestContentType::json, {"QUERY city=bj string"}, {}},
        // As browsers copy requests.
        {"chrome-bash-unicode-escapes",
            "curl 'https://api.example.com/v1/search' -H 'accept: application/json' "
            "-H 'content-type: application/json' --data-raw $'{\"kw\":\"\\u4e2d\\u6587\",\"note\":\"a\\u0021\"}'",
            ApiRequestMethod::post, "/search", HttpRequestContentType::json,
            {"HEADER accept=application/json string", "BODY kw=中文 string", "BODY note=a! string"}, {}},
        {"firefox-bash-byte-escapes",
            "curl 'https://api.example.com/v1/search' -X POST -H 'Content-Type: application/json' "
            "--data-raw $'{\"kw\":\"\\xe4\\xb8\\xad\",\"o\":\"\\101\\U0001F600\"}'",
            ApiRequestMethod::post, "/search", HttpRequestContentType::json,
            {"BODY kw=中 string", "BODY o=A\U0001F600 string"}, {}},
        {"chrome-cmd", "curl ^\"https://api.example.com/v1/items?page=2^&q=^%^E4^%^B8^%^AD^\" ^\n"
                       "  -H ^\"accept: application/json^\" ^\n"
                       "  -H ^\"content-type: application/json^\" ^\n"
                       "  --data-raw ^\"^{^\\^\"kw^\\^\":^\\^\"a b^\\^\"^}^\" ^\n"
                       "  --compressed",
            ApiRequestMethod::post, "/items", HttpRequestContentType::json,
            {"HEADER accept=application/json string", "QUERY page=2 string", "QUERY q=中 string", "BODY kw=a b string"},
            {}},
        {"safari", "curl 'https://api.example.com/v1/me' \\\n-X 'GET' \\\n-H 'Accept: application/json' \\\n"
                   "-H 'Authorization: Bearer x'",
            ApiRequestMethod::get, "/me", HttpRequestContentType::json,
            {"HEADER Accept=application/json string", "HEADER Authorization*=Bearer x string"}, {"Authorization"}},
        {"method-attached", "curl -XPOST https://api.example.com/v1/ping", ApiRequestMethod::post, "/ping",
            HttpRequestContentType::json, {}, {}},
        {"empty-header", "curl -H 'X-Empty;' -H 'X-Removed:' -H 'X-Auth-Token;' https://api.example.com/v1/e",
            ApiRequestMethod::get, "/e", HttpRequestContentType::json,
            {"HEADER X-Empty= string", "HEADER X-Auth-Token= string"}, {}},
        {"data-urlencode", "curl https://api.example.com/v1/s --data-urlencode 'q=a b&c' --data-urlencode '=x+y'",
            ApiRequestMethod::post, "/s", HttpRequestContentType::formUrlencoded, {"BODY q=a b&c string", "BODY x+y= string"},
            {}},
        {"json-option", "curl --json '{\"n\":1}' https://api.example.com/v1/j", ApiRequestMethod::post, "/j",
            HttpRequestContentType::json, {"HEADER Accept=application/json string", "BODY n=1 integer"}, {}},
        {"credentials-in-query-and-body",
            "curl 'https://api.example.com/v1/x?access_token=abc&page=1' -d 'password=pw&user=ann'",
            ApiRequestMethod::post, "/x", HttpRequestContentType::formUrlencoded,
            {"QUERY access_token*=abc string", "QUERY page=1 string", "BODY password*=pw string",
                "BODY user=ann string"},
            {"access_token", "password"}},
        {"credentials-in-json-and-form-fields",
            "curl https://api.example.com/v1/j -H 'Content-Type: application/json' "
            "--data-raw $'{\"apiKey\":\"k\\u00e9y\",\"pin\":1234,\"secret\":\"\"}'",
            ApiRequestMethod::post, "/j", HttpRequestContentType::json,
            {"BODY apiKey*=k\u00e9y string", "BODY pin=1234 integer", "BODY secret= string"}, {"apiKey"}},
        {"credentials-in-multipart", "curl https://api.example.com/v1/u -F 'token=t0k' -F 'doc=@a.pdf'",
            ApiRequestMethod::post, "/u", HttpRequestContentType::formData, {"BODY token*=t0k string", "BODY doc! string"},
            {"token"}},
        {"chrome-cmd-with-credentials", "curl ^\"https://api.example.com/v1/me^\" ^\n"
                                        "  -H ^\"authorization: Bearer a^^b^\" ^\n"
                                        "  -b ^\"sid=x^%^2By^\"",
            ApiRequestMethod::get, "/me", HttpRequestContentType::json,
            {"HEADER authorization*=Bearer a^b string", "HEADER Cookie*=sid=x%2By string"}, {"authorization", "Cookie"}},
        {"form-string-is-literal", "curl https://api.example.com/v1/f --form-string 'at=@home'", ApiRequestMethod::post,
            "/f", HttpRequestContentType::formData, {"BODY at=@home string"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both modes must give the same method apart from the secret inputs and their
        // descriptions.
        for (const CurlSecrets keeping : {CurlSecrets::protect, CurlSecrets::drop}) {
            SCOPED_TRACE(keeping == CurlSecrets::protect ? "protect" : "drop");
            std::vector<std::string> secrets;
            WebapiMethodPtr method;
            try {
                method = methodFromCurl(parseCurlCommand(c.command), "p", kBase, &secrets, keeping);
            } catch (const Failure& error) {
                ADD_FAILURE() << error.text();
                // Leaves the mode loop only: method is still null and must not be read below, and
                // the next command is still tried.
                break;
            }
            EXPECT_EQ(method->requestMethod, c.method);
            EXPECT_EQ(method->url, c.path);
            EXPECT_EQ(method->contentType, c.contentType);
            EXPECT_EQ(describeInputs(*method), keeping == CurlSecrets::protect ? c.inputs : droppedForm(c.inputs));
            EXPECT_EQ(secrets, c.secrets);
            // Each credential's parameter says what became of its value.
            std::size_t told = 0;
            // rfind with position 0 matches only at the start, so this counts the descriptions
            // that begin with the text of the current mode; each comparison adds 0 or 1.
            for (const auto& input : method->inputs())
                told += input->description.rfind(keeping == CurlSecrets::protect ? "敏感值：默认值" : "敏感值：curl", 0) == 0;
            EXPECT_EQ(told, c.secrets.size());
        }
    }
}

TEST(CurlImport, commandsItCannotTakeFailClearly)
{
    struct Case {
        const char* name;
        const char* command;
        const char* message;
    };
    const Case cases[] = {
        {"not-curl", "wget https://api.example.com/v1/x", "不是 curl 命令"},
        {"put", "curl -X PUT https://api.example.com/v1/x", "仅支持 GET 和 POST 请求: PUT"},
        {"unknown-option", "curl --proxy h:1 https://api.example.com/v1/x",
            "不支持的 curl 选项: --proxy"},
        {"open-quote", "curl 'https://api.example.com/v1/x", "命令中的引号没有闭合"},
        {"no-address", "curl -H 'A: b'", "命令中没有请求地址"},
        {"other-host", "curl https://evil.example.net/v1/x",
            "命令的地址不在插件访问地址之下: https://evil.example.net/v1/x"},
        {"data-from-file", "curl https://api.example.com/v1/x -d @body.json", "不支持从文件读取的请求体: @body.json"},
        {"urlencode-from-file", "curl https://api.example.com/v1/x --data-urlencode q@f.txt",
            "不支持从文件读取的 --data-urlencode: q@f.txt"},
        {"cmd-open-quote", "curl ^\"https://api.example.com/v1/x", "命令中的引号没有闭合"},
        {"user-without-password", "curl -u ann https://api.example.com/v1/x", "-u 缺少密码（应为 用户名:密码）: -u"},
        {"cookie-file", "curl -b cookies.txt https://api.example.com/v1/x",
            "不支持从文件读取的 Cookie: -b cookies.txt"},
        {"json-list-body", "curl https://api.example.com/v1/x -H 'Content-Type: application/json' -d '[1]'",
            "JSON 请求体必须是对象"},
    };
    for (const auto& c : cases) {
        try {
            methodFromCurl(parseCurlCommand(c.command), "p", kBase);
            // Reached only when nothing was thrown, so a command that is wrongly accepted cannot
            // pass unnoticed.
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const Failure& error) {
            EXPECT_EQ(error.text(), c.message) << c.name;
        }
    }
}

TEST(CurlImport, originOfTheAddress)
{
    // The origin keeps scheme, host and port; path and query are cut off.
    EXPECT_EQ(parseCurlCommand("curl http://127.0.0.1:8080/a/b?c=1").origin(), "http://127.0.0.1:8080");
}
