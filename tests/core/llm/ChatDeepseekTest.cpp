/*
 * Sends requests from ChatDeepseek to test servers and checks both ends: what the server received,
 * and the answer or failure text the caller gets. Most tests set a fixed reply on a
 * ChatTestServer, point a config at it with configFor, run the request to its end and then look at
 * the last request or the request count. The redirect test uses two LoopbackServer objects with
 * handlers of its own. Failures are compared as text, which failureOf takes from the exception
 * thrown by the request.
 */
#include "common/Failure.h"
#include "llm/ChatDeepseek.h"
#include "support/ChatTestServer.h"
#include "support/LoopbackServer.h"
#include "support/TestSupport.h"

using namespace tarnis;
using test::ChatTestServer;

namespace {

// The key has two kinds of nothing, which the tests tell apart: nullopt stands for no key at all,
// an empty string for a key that is set but empty.
LLMModelConfigPtr configFor(const ChatTestServer& server, std::optional<std::string> key = "sk-test")
{
    auto config = std::make_shared<LLMModelConfig>();
    config->developer = LLMDeveloper::deepseek;
    config->apiKey = std::move(key);
    config->baseUrl = server.baseUrl();
    return config;
}

// The failure text of a request that must fail.
std::string failureOf(ChatDeepseek& chat, const std::string& prompt)
{
    try {
        test::runTask(chat.request(prompt));
    } catch (const std::exception& error) {
        return failureText(error);
    }
    // Returned when the request succeeds. It is no failure text, so the comparisons with an exact
    // text fail on it, and a caller that only looks for parts has to rule it out itself.
    return "(no failure)";
}

} // namespace

TEST(ChatDeepseek, request_sendsExactRequestAndReturnsAnswer)
{
    ChatTestServer server;
    server.answerWith("你好 \"world\"");
    ChatDeepseek chat(configFor(server));
    // Quotes and a line break in the prompt show that it is escaped as a JSON string and not
    // pasted into the body.
    const std::string prompt = "提取 \"标题\"\n{\"a\":1}";

    const auto answer = test::runTask(chat.request(prompt));

    EXPECT_EQ(answer, "你好 \"world\"");
    auto received = server.lastRequest();
    EXPECT_EQ(received.method, "POST");
    EXPECT_EQ(received.path, "/chat/completions");
    EXPECT_EQ(received.headers["accept"], "application/json");
    EXPECT_EQ(received.headers["authorization"], "Bearer sk-test");
    EXPECT_EQ(received.headers["content-type"], "application/json");
    // Compared as text and not as parsed JSON, so the order of the members and the explicit null
    // for the name count too.
    EXPECT_EQ(received.body,
        R"({"messages":[{"content":"提取 \"标题\"\n{\"a\":1}","role":"user","name":null}],)"
        R"("model":"deepseek-chat","temperature":0.1,"max_tokens":4096})");
}

TEST(ChatDeepseek, endpoint_defaultsToServiceAndFollowsBaseUrl)
{
    auto config = std::make_shared<LLMModelConfig>();
    EXPECT_EQ(ChatDeepseek(config).endpoint(), "https://api.deepseek.com/chat/completions");
    // A base address of blanks only counts as not set and gives the default endpoint.
    config->baseUrl = "  ";
    EXPECT_EQ(ChatDeepseek(config).endpoint(), "https://api.deepseek.com/chat/completions");
    // The slash at the end is dropped before the path is added, so no double slash appears. The
    // request further down shows the same path arriving at a server.
    config->baseUrl = "https://llm.example/v1/";
    EXPECT_EQ(ChatDeepseek(config).endpoint(), "https://llm.example/v1/chat/completions");

    ChatTestServer server;
    server.answerWith("ok");
    auto local = configFor(server);
    local->baseUrl = server.baseUrl() + "/v1/";
    ChatDeepseek chat(local);
    EXPECT_EQ(test::runTask(chat.request("p")), "ok");
    EXPECT_EQ(server.lastRequest().path, "/v1/chat/completions");
}

TEST(ChatDeepseek, request_withoutKey_failsBeforeSending)
{
    ChatTestServer server;
    ChatDeepseek chat(configFor(server, std::nullopt));
    EXPECT_EQ(failureOf(chat, "p"), "Exception: 缺少APIKey");
    // Zero requests show that the missing key is noticed before anything is sent.
    EXPECT_EQ(server.requestCount(), 0);
}

// A line break inside the key would end the Authorization header early and turn the rest of the
// key into a header of its own. Such a key is refused with a message that doesn't repeat it, and
// the server sees no request.
TEST(ChatDeepseek, request_withLineBreakInKey_failsBeforeSending)
{
    ChatTestServer server;
    ChatDeepseek chat(configFor(server, "sk-test\r\nX-Injected: 1"));
    const std::string text = failureOf(chat, "p");
    EXPECT_EQ(text, "APIKey 含有换行等控制字符，请检查后重新填写");
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(ChatDeepseek, request_redirectToAnotherOrigin_leavesKeyBehind)
{
    // Two servers on different ports are two origins, even on the same machine.
    test::LoopbackServer other;
    test::LoopbackServer origin;
    auto answer = [](httplib::Response& response) {
        response.set_content(R"({"choices":[{"message":{"content":"ok"}}]})", "application/json");
    };
    other.handleAll([&](const httplib::Request&, httplib::Response& response) { answer(response); });
    origin.handleAll([&](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/away/chat/completions")
            response.set_redirect(other.url("/landing/chat/completions"), 307);
        else if (request.path == "/home/chat/completions")
            response.set_redirect(origin.url("/landing/chat/completions"), 307);
        else
            answer(response);
    });
    // Started after both handlers are set. The handlers ask for the servers' addresses only when a
    // request comes in, when both are running.
    other.start();
    origin.start();

    // Holds the base path that picks the redirect, the server where the request should land and
    // whether the key should still be with it.
    struct Case {
        const char* name;
        const char* base;
        test::LoopbackServer& landing;
        bool kept;
    };
    const Case cases[] = {
        {"same origin", "/home", origin, true},
        {"another port", "/away", other, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = std::make_shared<LLMModelConfig>();
        config->apiKey = "sk-test";
        // The endpoint path is added to this base, so "/home" arrives as "/home/chat/completions"
        // and matches the handler's second branch.
        config->baseUrl = origin.url(c.base);
        ChatDeepseek chat(config);
        EXPECT_EQ(test::runTask(chat.request("p")), "ok");
        const auto request = c.landing.lastRequest();
        EXPECT_EQ(request.path, "/landing/chat/completions");
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.body, ChatDeepseek::requestBody("p").dump());
        // Only this header may differ between the two cases; path, method and body are the same
        // wherever the request lands.
        EXPECT_EQ(request.hasHeader("Authorization"), c.kept);
    }
}

// An empty key is not a missing one: the request goes out, and the failure is the service's own
// 401 answer and not the local message about a missing key.
TEST(ChatDeepseek, request_withEmptyKey_isSentAndServiceDecides)
{
    ChatTestServer server;
    server.setReply({401, R"({"error":{"message":"Authentication Fails","type":"authentication_error"}})"});
    ChatDeepseek chat(configFor(server, ""));
    EXPECT_EQ(failureOf(chat, "p"),
        "ApiException(message: Authentication Fails, statusCode: 401, type: authentication_error, param: null, "
        "code: null)");
    EXPECT_EQ(server.requestCount(), 1);
}

TEST(ChatDeepseek, request_errorStatus_givesApiExceptionText)
{
    struct Case {
        const char* name;
        ChatTestServer::Reply reply;
        const char* expected;
    };
    // Fields that the reply lacks are shown as null, and the status comes from the HTTP response.
    // An error given as plain text isn't an error object, so its words are lost and "Unknown
    // error" takes their place. A body that isn't JSON is quoted in the message. Even 201 is
    // treated as an error.
    const Case cases[] = {
        {"401-message-and-type", {401, R"({"error":{"message":"m","type":"t"}})"},
            "ApiException(message: m, statusCode: 401, type: t, param: null, code: null)"},
        {"400-all-fields",
            {400, R"({"error":{"message":"bad","type":"invalid_request_error","param":"model","code":42}})"},
            "ApiException(message: bad, statusCode: 400, type: invalid_request_error, param: model, code: 42)"},
        {"500-no-error-object", {500, R"({"detail":"x"})"},
            "ApiException(message: Unknown error, statusCode: 500, type: null, param: null, code: null)"},
        {"402-error-not-object", {402, R"({"error":"Insufficient Balance"})"},
            "ApiException(message: Unknown error, statusCode: 402, type: null, param: null, code: null)"},
        {"502-not-json", {502, "<html>Bad Gateway</html>", "text/html"},
            "ApiException(message: Failed to parse error response: <html>Bad Gateway</html>, statusCode: 502, "
            "type: null, param: null, code: null)"},
        {"201-is-not-success", {201, R"({"choices":[]})"},
            "ApiException(message: Unknown error, statusCode: 201, type: null, param: null, code: null)"},
    };
    ChatTestServer server;
    // One client serves all cases, so a failed request must leave it fit for the next one.
    ChatDeepseek chat(configFor(server));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setReply(c.reply);
        EXPECT_EQ(failureOf(chat, "p"), c.expected);
    }
}

TEST(ChatDeepseek, request_answerWithoutText_givesNothing)
{
    ChatTestServer server;
    ChatDeepseek chat(configFor(server));
    // Valid JSON without an answer text, whether the list is empty, the content is null or there
    // is no list, gives nullopt and no failure.
    for (const char* body : {R"({"choices":[]})", R"({"choices":[{"message":{"content":null}}]})", R"({})"}) {
        server.setReply({200, body});
        EXPECT_EQ(test::runTask(chat.request("p")), std::nullopt) << body;
    }
    // With status 200 a body that isn't JSON is a failure of its own and not an empty answer.
    server.setReply({200, "not json", "text/plain"});
    EXPECT_NE(failureOf(chat, "p").find("不是有效的 JSON"), std::string::npos);
}

TEST(ChatDeepseek, request_slowService_failsWithTimeout)
{
    ChatTestServer server;
    // The reply is held back for 10 seconds against a limit of 0.3. Without the limit the request
    // would succeed with "late" and failureOf would report no failure.
    server.setReply({200, R"({"choices":[{"message":{"content":"late"}}]})", "application/json",
        std::chrono::milliseconds(10000)});
    ChatDeepseek chat(configFor(server));
    chat.setTimeout(std::chrono::milliseconds(300));
    EXPECT_EQ(failureOf(chat, "p"), "请求大模型服务超时（0.3 秒内没有收到回答）");
}

TEST(ChatDeepseek, request_unreachableService_failsWithTransportText)
{
    std::string address;
    {
        ChatTestServer server;
        address = server.baseUrl();
    }
    auto config = std::make_shared<LLMModelConfig>();
    config->apiKey = "sk-test";
    config->baseUrl = address;
    ChatDeepseek chat(config);
    const std::string text = failureOf(chat, "p");
    // The wording depends on the network layer, so the test only pins what must hold: there is a
    // failure, it isn't presented as an answer from the service, and it doesn't contain the key.
    EXPECT_NE(text, "(no failure)");
    EXPECT_EQ(text.find("ApiException"), std::string::npos) << text;
    EXPECT_EQ(text.find("sk-test"), std::string::npos) << "the key never appears in a failure";
}

TEST(ChatDeepseek, request_invalidBaseUrl_failsClearly)
{
    auto config = std::make_shared<LLMModelConfig>();
    config->apiKey = "k";
    config->baseUrl = "ftp://example.org";
    ChatDeepseek chat(config);
    // The message shows the full endpoint, so the address is judged after the path has been added
    // to the base.
    EXPECT_EQ(failureOf(chat, "p"), "大模型调用地址无效: ftp://example.org/chat/completions");
}
