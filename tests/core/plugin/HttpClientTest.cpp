/*
 * Sends requests through HttpClient to real servers on loopback and checks both ends: what the
 * caller gets back, and what the server recorded as its last request. The first fixture has one
 * server whose answer depends on the request path; the second has two servers, so that redirects
 * can stay within an origin or leave it. Calls are coroutines that runTask drives to their result,
 * and failureOf turns an HttpRequestError into its text for exact comparison. Records are read
 * only after the call has finished.
 */
#include "plugin/http/HttpClient.h"

#include "support/LoopbackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tarnis;
using tarnis::test::LoopbackServer;
using tarnis::test::runTask;

namespace {

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The handler is installed before start(), so the first request already finds it. A path
        // without its own branch falls to the last one and gets JSON; /echo, /p, /upload and
        // /target rely on that.
        server.handleAll([this](const httplib::Request& request, httplib::Response& response) {
            if (request.path == "/slow") {
                // Ten seconds is far beyond the 300 ms limit set by the timeout test, so the
                // client gives up first.
                server.sleepUnlessStopping(std::chrono::seconds(10));
                response.set_content("{}", "application/json");
            } else if (request.path == "/missing") {
                response.status = 404;
                response.set_content("no such thing", "text/plain");
            } else if (request.path == "/text") {
                response.set_content("plain words", "text/plain");
            } else if (request.path == "/badjson") {
                // Declared as JSON but not parseable, to reach the fallback to plain text.
                response.set_content("{not json", "application/json");
            } else if (request.path == "/to-file") {
                response.set_redirect("file:///etc/hostname");
            } else if (request.path == "/moved") {
                // A relative target, which the client has to resolve against the address it just
                // asked.
                response.set_redirect("/target?x=1");
            } else {
                response.set_content(R"({"ok":1,"list":[1.5]})", "application/json; charset=utf-8");
            }
        });
        server.start();
    }

    HttpResponse get(const std::string& path, HttpFields headers = {}, HttpFields query = {})
    {
        return runTask(client.get(server.url(path), std::move(headers), std::move(query)));
    }

    // Only HttpRequestError becomes text; any other exception escapes and fails the test. A task
    // that completes yields "no failure", which matches none of the expected messages.
    std::string failureOf(QCoro::Task<HttpResponse> task)
    {
        try {
            runTask(std::move(task));
        } catch (const HttpRequestError& error) {
            return error.text();
        }
        return "no failure";
    }

    // Members are destroyed in reverse order, so the client goes before the server it talks to.
    LoopbackServer server;
    HttpClient client;
};

} // namespace

// The address already has a query, so the new fields must be joined with & and not with a second
// question mark. The value x&y=z+1 holds three characters with a meaning in queries: unencoded, it
// would be split at & and its + could be read as a space.
TEST_F(HttpClientTest, get_sendsHeadersAndEncodedQueryAfterExistingQuery)
{
    get("/echo?keep=1", {{"X-Key", "v 1"}}, {{"a b", "x&y=z+1"}, {"empty", ""}, {"中", "文"}});
    const auto request = server.lastRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("X-Key"), "v 1");
    EXPECT_EQ(request.param("keep"), "1");
    EXPECT_EQ(request.param("a b"), "x&y=z+1");
    // The count proves that the key was sent with an empty value and not left out.
    EXPECT_EQ(request.params.count("empty"), 1u);
    EXPECT_EQ(request.param("empty"), "");
    EXPECT_EQ(request.param("中"), "文");
}

TEST_F(HttpClientTest, response_decodedOnlyWhenDeclaredJsonAndValid)
{
    const auto json = get("/echo");
    // The server adds a charset to the content type, so the JSON check has to accept parameters
    // after the type.
    EXPECT_FALSE(json.isText);
    EXPECT_EQ(json.status, 200);
    // Keys come back as they were sent, with ok ahead of list; a container that sorts its keys
    // would swap them.
    EXPECT_EQ(json.body.dump(), R"({"ok":1,"list":[1.5]})");

    const auto text = get("/text");
    EXPECT_TRUE(text.isText);
    EXPECT_EQ(text.body, "plain words");

    // A body that fails to parse is no error: the caller gets the raw text, marked by isText.
    const auto bad = get("/badjson");
    EXPECT_TRUE(bad.isText);
    EXPECT_EQ(bad.body, "{not json");
}

TEST_F(HttpClientTest, post_encodesBodyByContentType)
{
    const Value map = {{"name", "a b"}, {"n", 1}};
    runTask(client.post(server.url("/p"), {{"Content-Type", "application/json"}}, {}, map));
    EXPECT_EQ(server.lastRequest().body, R"({"name":"a b","n":1})");

    // The same kind of map now becomes key=value pairs. The & inside x&y turns into %26, so it
    // does not start a new field, and the empty value still leaves "e=".
    runTask(client.post(
        server.url("/p"), {{"Content-Type", "application/x-www-form-urlencoded"}}, {}, Value{{"k", "x&y"}, {"e", ""}}));
    auto request = server.lastRequest();
    EXPECT_EQ(request.body, "k=x%26y&e=");
    EXPECT_EQ(request.param("k"), "x&y");

    // A string body goes out as it stands even under a JSON content type; encoding it would have
    // added quotes around it.
    runTask(client.post(server.url("/p"), {{"Content-Type", "application/json"}}, {}, Value("raw text")));
    EXPECT_EQ(server.lastRequest().body, "raw text");
}

TEST_F(HttpClientTest, post_multipartFormCarriesBoundaryAndFields)
{
    MultipartForm form;
    form.add("token", "secret-1");
    form.add("say \"hi\"", "你好");
    // The caller gives the type in lower case and without a boundary, which only the code that
    // builds the body can know.
    runTask(client.post(server.url("/upload"), {{"content-type", "multipart/form-data"}}, {}, form));
    const auto request = server.lastRequest();
    // Searching with rfind from position 0 is a test for a prefix; the boundary after it varies.
    EXPECT_EQ(request.header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
    // One entry means that the header with the boundary took the place of the caller's instead of
    // being added beside it.
    EXPECT_EQ(request.headers.count("Content-Type"), 1u);
    EXPECT_EQ(request.multipartFields.at("token"), "secret-1");
    // A quote in a field name travels as %22, since a bare one would end the quoted name in the
    // part's header.
    EXPECT_EQ(request.multipartFields.at("say %22hi%22"), "你好");
}

TEST_F(HttpClientTest, statusOutsideSuccessRange_rejectedWithoutQueryInMessage)
{
    try {
        runTask(client.get(server.url("/missing"), {}, {{"token", "s3cret"}}));
        // Without this line a call that succeeded would skip the catch block and the test would
        // pass unnoticed.
        FAIL() << "expected a rejection";
    } catch (const HttpRequestError& error) {
        EXPECT_EQ(error.status(), 404);
        EXPECT_EQ(error.text(), "服务器返回状态码 404 (Not Found)");
    }
}

TEST_F(HttpClientTest, transportFailure_messageNamesNoSecret)
{
    // Relies on nothing listening on port 1, so that the connection itself fails.
    const std::string refused = "http://127.0.0.1:1/path";
    const std::string text = failureOf(client.get(refused, {}, {{"token", "s3cret"}}));
    // Needed because "no failure" contains no token either and would satisfy the next check.
    EXPECT_NE(text, "no failure");
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
}

TEST_F(HttpClientTest, slowServer_failsWithTimeout)
{
    client.setTransferTimeout(std::chrono::milliseconds(300));
    // The message quotes the limit set above, so the two numbers must change together.
    EXPECT_EQ(failureOf(client.get(server.url("/slow"), {}, {})), "请求超时（300 毫秒内未完成）");
}

TEST_F(HttpClientTest, redirect_followedOnSameScheme)
{
    const auto response = get("/moved");
    EXPECT_EQ(response.status, 200);
    // Two requests were made and the last one counts; path leaves out the query, hence no ?x=1
    // here.
    EXPECT_EQ(server.lastRequest().path, "/target");
}

TEST_F(HttpClientTest, redirectToLocalFile_refused)
{
    EXPECT_EQ(failureOf(client.get(server.url("/to-file"), {}, {})), "服务器重定向到不安全或不支持的地址，已拒绝");
}

TEST_F(HttpClientTest, nonHttpScheme_refused)
{
    EXPECT_EQ(failureOf(client.get("file:///etc/hostname", {}, {})),
        "不支持的地址: file:///etc/hostname（仅支持 http 和 https）");
}

TEST_F(HttpClientTest, unsafeHeader_refusedNamingItWithoutValueAndNothingSent)
{
    struct Case {
        const char* name;
        HttpFields headers;
        std::string expected;
    };
    // Each expected text is complete, so a message that also repeated the value, such as sec-1,
    // would not match.
    const std::string valueText = "\" 的值含有换行等控制字符，未发送请求";
    const std::string nameText = "\" 无效（只能使用字母、数字和 !#$%&'*+-.^_`|~），未发送请求";
    // The second case puts a valid header first, so checking must go past the first entry. The NUL
    // case passes the length 9 (five characters, the NUL, three more) because a string made from
    // the bare literal would end at the NUL. A line break in a name is expected as a visible \r\n
    // escape in the message.
    const Case cases[] = {
        {"CR LF in value", {{"X-Key", "sec-1\r\nX-Injected: yes"}}, "请求头 \"X-Key" + valueText},
        {"bare LF in value", {{"X-Trace", "a"}, {"X-Key", "sec-1\nX-Injected: yes"}}, "请求头 \"X-Key" + valueText},
        {"bare CR in value", {{"X-Key", "sec-1\rX-Injected: yes"}}, "请求头 \"X-Key" + valueText},
        {"NUL in value", {{"X-Key", std::string("sec-1\0yes", 9)}}, "请求头 \"X-Key" + valueText},
        {"CR LF in name", {{"X-Injected: yes\r\nX-Key", "v"}}, "请求头名称 \"X-Injected: yes\\r\\nX-Key" + nameText},
        {"space in name", {{"X Key", "v"}}, "请求头名称 \"X Key" + nameText},
        {"colon ending name", {{"X-Key:", "v"}}, "请求头名称 \"X-Key:" + nameText},
        {"non-ASCII name", {{"密钥", "v"}}, "请求头名称 \"密钥" + nameText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(client.get(server.url("/echo"), c.headers, {})), c.expected);
        EXPECT_EQ(failureOf(client.post(server.url("/echo"), c.headers, {}, Value{{"a", 1}})), c.expected);
    }
    // After both calls for each case the server has recorded nothing, so headers are checked
    // before anything is sent.
    EXPECT_TRUE(server.requests().empty());
}

// The counterpart of the refusals above: punctuation allowed in names, a tab and non-ASCII text in
// values all arrive unchanged. An entry with an empty name does not make the request fail.
TEST_F(HttpClientTest, unusualButValidHeaders_sentAsGiven)
{
    get("/echo", {{"X-A_b.c~!#$%&'*+^`|", "1"}, {"X-Tab", "a\tb"}, {"X-Text", "标题 Ünïcode"}, {"", "dropped"}});
    const auto request = server.lastRequest();
    EXPECT_EQ(request.header("X-A_b.c~!#$%&'*+^`|"), "1");
    EXPECT_EQ(request.header("X-Tab"), "a\tb");
    EXPECT_EQ(request.header("X-Text"), "标题 Ünïcode");
}

namespace {

// Two origins on loopback: the same address on two ports. Each redirect repeats the request's query, as forwarding
// services do, so a token placed there would travel on unless the client removes it.
class HttpRedirectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Target addresses are built when a request arrives, by which time SetUp has started both
        // servers. /there-and-back goes to the other server's /back and from there to /landing
        // here. For /status/303, substr(8) skips the prefix and leaves 303 as the status to answer
        // with.
        home.handleAll([this](const httplib::Request& request, httplib::Response& response) {
            const std::string& path = request.path;
            if (path == "/to-home")
                redirect(request, response, 307, home.url("/landing"));
            else if (path == "/to-away")
                redirect(request, response, 307, away.url("/landing"));
            else if (path == "/to-localhost")
                redirect(request, response, 307, "http://localhost:" + std::to_string(home.port()) + "/landing");
            else if (path == "/there-and-back")
                redirect(request, response, 307, away.url("/back"));
            else if (path.rfind("/status/", 0) == 0)
                redirect(request, response, std::stoi(path.substr(8)), home.url("/landing"));
            else if (path == "/loop")
                response.set_redirect("/loop");
            else
                response.set_content("{}", "application/json");
        });
        away.handleAll([this](const httplib::Request& request, httplib::Response& response) {
            if (request.path == "/back")
                redirect(request, response, 307, home.url("/landing"));
            else
                response.set_content("{}", "application/json");
        });
        home.start();
        away.start();
    }

    // Copies the query from the raw target, since path does not include it: /to-home?page=2 leads
    // to /landing?page=2. The question mark comes along, so the address passed in must not have a
    // query of its own.
    static void redirect(const httplib::Request& request, httplib::Response& response, int status, std::string to)
    {
        const auto query = request.target.find('?');
        if (query != std::string::npos)
            to += request.target.substr(query);
        response.set_redirect(to, status);
    }

    std::string failureOf(QCoro::Task<HttpResponse> task)
    {
        try {
            runTask(std::move(task));
        } catch (const HttpRequestError& error) {
            return error.text();
        }
        return "no failure";
    }

    LoopbackServer home;
    LoopbackServer away;
    HttpClient client;
};

} // namespace

TEST_F(HttpRedirectTest, credentials_droppedOnceRedirectLeavesOriginKeptWithinIt)
{
    struct Case {
        const char* name;
        const char* path;
        // The server where the redirects end, and so the one whose record is read.
        LoopbackServer& landing;
        bool kept;
    };
    // The third case reaches the same server and port under another host name, which already
    // counts as another origin. The last one ends where it began, yet credentials once removed
    // must not return.
    const Case cases[] = {
        {"same origin", "/to-home", home, true},
        {"another port", "/to-away", away, false},
        {"another host name, same port", "/to-localhost", home, false},
        {"away and back again", "/there-and-back", home, false},
    };
    const HttpFields headers = {{"Authorization", "Bearer sk-1"}, {"Cookie", "session=s-1"}, {"X-Key", "tok-1"},
        {"X-Trace", "t-1"}, {"Content-Type", "application/json"}};
    const HttpFields query = {{"api_key", "tok-1"}, {"page", "2"}};
    // Names the caller's own secret fields. The header is listed as x-key but sent as X-Key, so
    // names match regardless of case. Authorization and Cookie are not listed and are expected to
    // be dropped as well.
    const RequestCredentials credentials{{"x-key"}, {"api_key"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto response =
            runTask(client.post(home.url(c.path), headers, query, Value{{"a", 1}}, credentials));
        EXPECT_EQ(response.status, 200);
        const auto request = c.landing.lastRequest();
        EXPECT_EQ(request.path, "/landing");
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.body, R"({"a":1})");
        // Fields that are no credentials survive each of the redirects, as do the method and body
        // under 307.
        EXPECT_EQ(request.header("X-Trace"), "t-1");
        EXPECT_EQ(request.param("page"), "2");
        EXPECT_EQ(request.hasHeader("Authorization"), c.kept);
        EXPECT_EQ(request.hasHeader("Cookie"), c.kept);
        EXPECT_EQ(request.hasHeader("X-Key"), c.kept);
        EXPECT_EQ(request.params.count("api_key"), c.kept ? 1u : 0u);
    }
}

TEST_F(HttpRedirectTest, methodAndBody_keptBy307And308OtherwiseGet)
{
    struct Case {
        int status;
        const char* method;
        const char* body;
    };
    const Case cases[] = {
        {301, "GET", ""}, {302, "GET", ""}, {303, "GET", ""}, {307, "POST", R"({"a":1})"}, {308, "POST", R"({"a":1})"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        runTask(client.post(home.url("/status/" + std::to_string(c.status)), {{"Content-Type", "application/json"}},
            {}, Value{{"a", 1}}));
        const auto request = home.lastRequest();
        EXPECT_EQ(request.path, "/landing");
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.body, c.body);
        // Content-Type describes the body, so it has to go when the body does.
        EXPECT_EQ(request.hasHeader("Content-Type"), std::string(c.method) == "POST");
    }

    MultipartForm form;
    form.add("name", "值");
    // A form has to be sent a second time in full, not just text bodies.
    runTask(client.post(home.url("/status/307"), {}, {}, form));
    EXPECT_EQ(home.lastRequest().multipartFields, (std::map<std::string, std::string>{{"name", "值"}}));
}

TEST_F(HttpRedirectTest, endlessRedirects_stopWithClearText)
{
    // /loop redirects to itself, so only a limit in the client ends this call.
    EXPECT_EQ(failureOf(client.get(home.url("/loop"), {}, {})), "重定向次数过多");
}
