/*
 * Runs a single prompt step against a local server that plays the model service, and checks the
 * request it receives and the output or failure text of the step. A fixture ties together the
 * server, a list with one complete configuration and a step that refers to it by id. Tests then
 * take away or change one part at a time. Request counts show which failures happen before
 * anything is sent.
 */
#include "common/Failure.h"
#include "llm/LLMPromptStep.h"
#include "support/ChatTestServer.h"
#include "support/TestSupport.h"

using namespace tarnis;
using test::ChatTestServer;

namespace {

// Replaces {{a}} with the value of a, as the node does with its input sub-parameters.
std::string fillA(const std::string& text)
{
    std::string result = text;
    // The search goes on one character after the match, which is just behind the inserted "1", so
    // inserted text is not scanned again. The 5 in the replacement is the length of "{{a}}".
    for (auto at = result.find("{{a}}"); at != std::string::npos; at = result.find("{{a}}", at + 1))
        result.replace(at, 5, "1");
    return result;
}

// The server is declared first, so it is already built when the constructor asks for its address.
struct Fixture {
    ChatTestServer server;
    LLMModelConfigs configs;
    LLMModelConfigPtr config;

    Fixture()
    {
        config = configs.newConfig();
        config->developer = LLMDeveloper::deepseek;
        config->apiKey = "sk-node";
        config->baseUrl = server.baseUrl();
    }

    // Passing std::nullopt gives a step without a prompt, which is not the same as an empty
    // prompt. The default holds {{b}}, which fillA leaves alone.
    LLMPromptStep step(std::optional<std::string> prompt = "{{a}} and {{b}}") const
    {
        return LLMPromptStep{std::move(prompt), config->id, fillA};
    }

    std::string failureOf(LLMPromptStep step)
    {
        try {
            test::runTask(runLLMPromptStep(std::move(step), configs));
        } catch (const std::exception& error) {
            return failureText(error);
        }
        // A run that ends without an exception gives this text whether or not it produced output.
        return "(no failure)";
    }
};

} // namespace

TEST(LLMPromptStep, fencedAnswer_givesDecodedValueAndSendsFilledPrompt)
{
    Fixture f;
    f.server.answerWith("我找到了以下内容：\n```json\n{\"title\": \"A\", \"price\": 9.9}\n```");

    const auto output = test::runTask(runLLMPromptStep(f.step(), f.configs));

    ASSERT_TRUE(output);
    EXPECT_EQ(output->dump(), R"({"title":"A","price":9.9})");
    const Value sent = Value::parse(f.server.lastRequest().body);
    EXPECT_EQ(sent["messages"][0]["content"], "1 and {{b}}") << "unknown placeholders stay as they are";
    EXPECT_EQ(sent["messages"][0]["role"], "user");
    EXPECT_EQ(f.server.lastRequest().headers["authorization"], "Bearer sk-node");
}

TEST(LLMPromptStep, answers_thatHoldNoJson_failAsUnparsed)
{
    struct Case {
        const char* name;
        std::string body;
        const char* expected;
    };
    // The first row is the counterpart that succeeds: bare JSON needs no fence. Prose, an empty
    // fence, null content and an empty choices list all end in the same text.
    const Case cases[] = {
        {"bare-json", R"({"choices":[{"message":{"content":"  [1, 2] "}}]})", "(no failure)"},
        {"prose", R"({"choices":[{"message":{"content":"我不知道"}}]})", "内容未解析"},
        {"empty-fence", R"({"choices":[{"message":{"content":"```json\n```\n没有"}}]})", "内容未解析"},
        {"no-content", R"({"choices":[{"message":{"content":null}}]})", "内容未解析"},
        {"no-choices", R"({"choices":[]})", "内容未解析"},
    };
    Fixture f;
    for (const auto& c : cases) {
        f.server.setReply({200, c.body});
        EXPECT_EQ(f.failureOf(f.step()), c.expected) << c.name;
    }
}

TEST(LLMPromptStep, settingsAndServiceFailures_giveTheirTexts)
{
    Fixture f;
    EXPECT_EQ(f.failureOf(f.step(std::nullopt)), "缺少提示词");
    EXPECT_EQ(f.failureOf({"p", std::nullopt, fillA}), "未配置大模型");
    // An id that is absent means nothing was configured; an empty id is looked up like any other
    // and not found.
    EXPECT_EQ(f.failureOf({"p", "", fillA}), "未找到大模型配置");
    EXPECT_EQ(f.failureOf({"p", "no-such-id", fillA}), "未找到大模型配置");
    EXPECT_EQ(f.server.requestCount(), 0);

    // The body has no param or code, so the message shows both as null.
    f.server.setReply({401, R"({"error":{"message":"m","type":"t"}})"});
    EXPECT_EQ(f.failureOf(f.step()), "ApiException(message: m, statusCode: 401, type: t, param: null, code: null)");

    // The fixture and the list share this configuration object, so the step sees the key
    // disappear.
    f.config->apiKey.reset();
    EXPECT_EQ(f.failureOf(f.step()), "Exception: 缺少APIKey");
}

TEST(LLMPromptStep, emptyPrompt_isSent)
{
    Fixture f;
    // An empty prompt is valid and reaches the service as empty content; only an absent one is
    // refused.
    f.server.answerWith("{}");
    const auto output = test::runTask(runLLMPromptStep(f.step(""), f.configs));
    ASSERT_TRUE(output);
    EXPECT_EQ(output->dump(), "{}");
    EXPECT_EQ(Value::parse(f.server.lastRequest().body)["messages"][0]["content"], "");
}

TEST(LLMPromptStep, configurationWithoutDeveloper_succeedsWithoutOutputOrRequest)
{
    Fixture f;
    f.config->developer.reset();
    // This is neither a failure nor a result: the step ends normally with no value.
    EXPECT_EQ(test::runTask(runLLMPromptStep(f.step(), f.configs)), std::nullopt);
    EXPECT_EQ(f.server.requestCount(), 0);
}

TEST(LLMPromptStep, slowService_failsWithTimeout)
{
    Fixture f;
    // The body is a valid answer, so the 10000 ms delay against the 300 ms limit is the one cause
    // of failure. The message gives the limit in seconds, 300 ms as 0.3.
    f.server.setReply({200, R"({"choices":[{"message":{"content":"{}"}}]})", "application/json",
        std::chrono::milliseconds(10000)});
    auto step = f.step();
    step.timeout = std::chrono::milliseconds(300);
    EXPECT_EQ(f.failureOf(step), "请求大模型服务超时（0.3 秒内没有收到回答）");
}
