/*
 * Runs the HTTP client, the chat client and the JSON helpers against a loopback server in the same
 * process that answers badly on purpose, and checks that each exchange ends in an exact failure
 * text or a usable value. Most tests fill their server through serveHostile, which picks the
 * misbehaviour by request path; two install a handler of their own. The client's coroutine is
 * driven by runTask, and a thrown exception is turned into text for the comparison. Handlers keep
 * a reference to the server where they sleep, so the server object has to outlive its requests.
 */
#include "BenchSupport.h"
#include "common/Failure.h"
#include "json/JsonText.h"
#include "json/SecretMask.h"
#include "llm/ChatDeepseek.h"
#include "plugin/http/HttpClient.h"
#include "support/LoopbackServer.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QTimer>


using namespace tarnis;
using tarnis::test::LoopbackServer;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kGigabyte = std::size_t(1) << 30;

// Servers that misbehave in the ways scraped services do, by path.
void serveHostile(LoopbackServer& server)
{
    server.handleAll([&server](const httplib::Request& request, httplib::Response& response) {
        // Incompressible, so that the server's compression cannot shrink what crosses the wire.
        std::string noise(kChunk, ' ');
        // A fixed start value gives each request the same letters. The multiplication wraps at 32
        // bits, and the letter comes from the top byte, since the low bits of such a generator
        // repeat after short periods.
        std::uint32_t state = 12345;
        for (char& c : noise) {
            state = state * 1664525u + 1013904223u;
            c = static_cast<char>('a' + (state >> 24) % 26);
        }
        if (request.path == "/gigabyte") {
            // The length is announced in advance, and the provider is called until that much is
            // written: 16384 writes of 64 KB. The minimum keeps a write from passing the announced
            // end. The lambda holds its own copy of the noise because it runs after this handler
            // has returned.
            response.set_content_provider(kGigabyte, "application/octet-stream",
                [noise](std::size_t, std::size_t length, httplib::DataSink& sink) {
                    return sink.write(noise.data(), std::min(length, noise.size()));
                });
        } else if (request.path == "/endless" || request.path == "/20mb") {
            const bool endless = request.path == "/endless";
            response.set_chunked_content_provider(
                "application/octet-stream", [noise, endless](std::size_t offset, httplib::DataSink& sink) {
                    // The offset grows by 65536 with each write, so 320 writes reach exactly
                    // 20971520 bytes and the body ends there. For "/endless" this branch is never
                    // taken, and done() is never called.
                    if (!endless && offset >= std::size_t(20) << 20) {
                        sink.done();
                        return true;
                    }
                    return sink.write(noise.data(), noise.size());
                });
        } else if (request.path == "/trickle") {
            response.set_chunked_content_provider("application/json", [&server](std::size_t, httplib::DataSink& sink) {
                // One byte a second keeps the connection busy, so a limit on idle time alone would
                // not end the request; the limit must cover the whole exchange.
                server.sleepUnlessStopping(1s);
                return sink.write("[", 1);
            });
        } else if (request.path == "/deep") {
            // The body is only 200000 bytes, far below the size bound, so it is the nesting that
            // gets it refused.
            const std::size_t depth = 100000;
            response.set_content(std::string(depth, '[') + std::string(depth, ']'), "application/json");
        } else if (request.path == "/invalid-utf8") {
            // The bytes FF and FE occur nowhere in UTF-8, and C3 opens a two-byte sequence that
            // the closing quote cuts short. The space before "b" also ends the hex escape, which
            // would otherwise swallow the letter.
            response.set_content(std::string("{\"name\":\"a\xff\xfe b\xc3\"}"), "application/json");
        } else if (request.path == "/chat/completions") {
            // The language model's endpoint answering with a nesting too deep to write back.
            const std::string deep = std::string(100000, '[') + std::string(100000, ']');
            // The brackets sit inside a JSON string, so the reply itself is shallow and parses;
            // the depth appears only when the content is parsed in turn.
            response.set_content(R"({"choices":[{"message":{"content":")" + deep + R"("}}]})", "application/json");
        }
    });
    server.start();
}

// Gives the failure's text, or a marker that matches no expected text, so a request that wrongly
// succeeds shows up as a readable mismatch.
std::string failureOf(QCoro::Task<HttpResponse> task)
{
    try {
        test::runTask(std::move(task), 60000);
    } catch (const std::exception& error) {
        return failureText(error);
    }
    return "(no failure)";
}

} // namespace

TEST(HostileServer, httpClient_endsEveryBadReplyWithAClearFailureAndBoundedMemory)
{
    LoopbackServer server;
    serveHostile(server);
    struct Case {
        const char* path;
        std::chrono::milliseconds timeout;
        std::string failure;
    };
    const Case cases[] = {
        {"/gigabyte", 50000ms, "响应过大（超过 64 MB），已停止接收"},
        {"/endless", 50000ms, "响应过大（超过 64 MB），已停止接收"},
        {"/trickle", 2500ms, "请求超时（2500 毫秒内未完成）"},
        {"/deep", 50000ms, "响应的 JSON 嵌套超过 5000 层，无法处理"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Only "/trickle" gets a short timeout. The others have 50 seconds, so that the size or
        // depth check ends them and not the clock.
        HttpClient client(c.timeout);
        // The peak is reset for each case, otherwise the high-water mark of an earlier one would
        // count again. The server's own memory is included, which is why the limit of 400 lies
        // well above the 64 MB bound and still well below a gigabyte.
        const double before = bench::statusMb("VmRSS");
        bench::resetPeakRss();
        EXPECT_EQ(failureOf(client.get(server.url(c.path), {}, {})), c.failure);
        // Without a bound a gigabyte would be held whole; a reply is cut off at 64 MB, buffers included.
        EXPECT_LT(bench::statusMb("VmHWM") - before, 400) << "peak resident memory grew too much";
    }
}

TEST(HostileServer, httpClient_invalidUtf8_arrivesAsTextThatStoresAsJson)
{
    LoopbackServer server;
    serveHostile(server);
    HttpClient client;

    const HttpResponse response = test::runTask(client.get(server.url("/invalid-utf8"), {}, {}));

    ASSERT_TRUE(response.isText);
    // EF BF BD is the replacement character U+FFFD in UTF-8. Writing JSON throws on malformed
    // text, so the last check shows that no bad byte is left in the body.
    const std::string text = response.body.get<std::string>();
    EXPECT_NE(text.find("\xEF\xBF\xBD"), std::string::npos) << "malformed bytes become replacement characters";
    EXPECT_NO_THROW(toJsonText(response.body));
}

TEST(HostileServer, httpClient_largeReplyWithinTheBound_arrivesWhole)
{
    LoopbackServer server;
    serveHostile(server);
    HttpClient client;

    const HttpResponse response = test::runTask(client.get(server.url("/20mb"), {}, {}), 60000);

    // Taken by reference, which spares a copy of the 20 MB text. The exact size shows that nothing
    // was cut off below the bound.
    EXPECT_EQ(response.body.get_ref<const std::string&>().size(), std::size_t(20) << 20);
}

TEST(HostileServer, eventLoop_keepsRunningWhileAReplyTrickles)
{
    LoopbackServer server;
    serveHostile(server);
    HttpClient client(3000ms);
    int ticks = 0;
    QTimer ticker;
    // The counter is declared before the timer and so outlives it. Three seconds at 50 ms allow
    // about 60 ticks; asking for more than 20 leaves room for a slow machine, while a blocked loop
    // would give almost none.
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(50);

    EXPECT_EQ(failureOf(client.get(server.url("/trickle"), {}, {})), "请求超时（3000 毫秒内未完成）");
    // The window's loop is the one awaiting the reply: it must have gone on handling its own events meanwhile.
    EXPECT_GT(ticks, 20);
}

TEST(HostileServer, languageModel_deepAnswerFailsCleanlyAndSlowServiceTimesOut)
{
    LoopbackServer server;
    serveHostile(server);
    auto config = std::make_shared<LLMModelConfig>();
    config->developer = LLMDeveloper::deepseek;
    config->apiKey = "sk-test";
    config->baseUrl = server.url();
    ChatDeepseek chat(config);

    // The answer's content is text; it is the extraction that must refuse the nesting, not crash writing it.
    const auto answer = test::runTask(chat.request("x"), 60000);
    ASSERT_TRUE(answer.has_value());
    EXPECT_THROW(parseForeignJson(*answer), Value::parse_error);
    EXPECT_TRUE(jsonNestsDeeperThan(*answer));
    // Exactly 5000 levels still pass. Brackets inside a text do not count: the next line has one
    // map and two lists, depth 3, which is not deeper than 3. In the last line an escaped quote
    // must not end the text, or the four real levels after it would be taken for text.
    EXPECT_FALSE(jsonNestsDeeperThan(std::string(5000, '[') + std::string(5000, ']')));
    EXPECT_FALSE(jsonNestsDeeperThan(R"({"a":"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[","b":[[1]]})", 3));
    EXPECT_TRUE(jsonNestsDeeperThan(R"({"a":"\"","b":[[[1]]]})", 3));
}

TEST(HostileServer, languageModel_replyCutOffByItsTimeout)
{
    LoopbackServer server;
    server.handleAll([&server](const httplib::Request&, httplib::Response& response) {
        // Blanks are valid before a JSON value, so the reply is never malformed, only unfinished,
        // and the timeout alone can end it.
        response.set_chunked_content_provider("application/json", [&server](std::size_t, httplib::DataSink& sink) {
            server.sleepUnlessStopping(1s);
            return sink.write(" ", 1);
        });
    });
    server.start();
    auto config = std::make_shared<LLMModelConfig>();
    config->developer = LLMDeveloper::deepseek;
    config->apiKey = "sk-test";
    config->baseUrl = server.url();
    ChatDeepseek chat(config);
    chat.setTimeout(2000ms);

    std::string failure = "(no failure)";
    try {
        test::runTask(chat.request("x"), 60000);
    } catch (const std::exception& error) {
        failure = failureText(error);
    }
    EXPECT_EQ(failure, "请求大模型服务超时（2 秒内没有收到回答）");
}

TEST(HostileServer, languageModel_keyEchoedBackNeverReachesTheFailure)
{
    const std::string key = "sk-live-0123456789/abc";
    LoopbackServer server;
    server.handleAll([](const httplib::Request& request, httplib::Response& response) {
        const std::string authorization = request.get_header_value("Authorization");
        response.status = 401;
        // The prompt travels in the request body, so the word "raw" in it selects the plain text
        // reply and the prompt "json" the structured one.
        if (request.get_header_value("Content-Type").find("json") != std::string::npos && request.body.find("raw") != std::string::npos) {
            // Not JSON: quoted whole into the failure.
            response.set_content("denied for " + authorization, "text/plain");
        } else {
            Value body = Value::object();
            // The key comes back in three fields. In "code" it is a JSON text inside a JSON text,
            // so it arrives with an extra layer of quotes and escapes.
            body["error"] = Value::object({{"message", "bad credentials: " + authorization},
                {"type", authorization}, {"param", "Authorization"}, {"code", Value(authorization).dump()}});
            response.set_content(body.dump(), "application/json");
        }
    });
    server.start();
    auto config = std::make_shared<LLMModelConfig>();
    config->developer = LLMDeveloper::deepseek;
    config->apiKey = key;
    config->baseUrl = server.url();
    for (const char* prompt : {"json", "raw"}) {
        ChatDeepseek chat(config);
        std::string failure = "(no failure)";
        try {
            test::runTask(chat.request(prompt), 60000);
        } catch (const std::exception& error) {
            failure = failureText(error);
        }
        // The stars prove that the server's answer was quoted with the key masked, not merely
        // dropped. The digits are searched for alone, so a key leaked in part fails too.
        EXPECT_NE(failure.find("***"), std::string::npos) << prompt << ": " << failure;
        EXPECT_EQ(failure.find("0123456789"), std::string::npos) << prompt << ": " << failure;
    }
}

TEST(HostileServer, maskSecrets_coversTheFormsAServerEchoes)
{
    const std::string key = "k/ey+1\"x";
    // The dump is the key as a JSON text; cutting its first and last character leaves the escaped
    // form without quotes. The third form is percent-encoded: / as %2F, + as %2B and the quote as
    // %22.
    const std::string escaped = Value(key).dump();
    for (const std::string& echoed : {key, escaped.substr(1, escaped.size() - 2), std::string("k%2Fey%2B1%22x")}) {
        const std::string masked = maskSecrets("got " + echoed + " twice " + echoed, {key});
        EXPECT_EQ(masked, "got *** twice ***") << echoed;
    }
    EXPECT_EQ(maskSecrets("abc abc", {std::string("abc")}), "abc abc") << "too short to search for";
    EXPECT_EQ(maskSecrets("nothing", {std::nullopt}), "nothing");
}
