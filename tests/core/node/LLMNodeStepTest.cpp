/*
 * Runs the language model node against a chat service on the loopback interface and checks both
 * ends of the exchange: the request the service received and the output the node stored.
 * ChatConfig ties the two together by registering a configuration with the server's address, and
 * the node finds it by id. A second run with an unknown id must fail before anything is sent.
 */
#include "core/node/NodeStepSupport.h"
#include "llm/LLMModelConfigs.h"
#include "node/WorkflowNodeLLM.h"
#include "support/ChatTestServer.h"

using namespace tarnis;
using test::EngineFixture;

namespace {

// A configuration of the application's list that points at a loopback chat service, withdrawn afterwards.
struct ChatConfig {
    test::ChatTestServer server;
    LLMModelConfigPtr config;

    ChatConfig()
    {
        config = LLMModelConfigs::instance().newConfig();
        config->developer = LLMDeveloper::deepseek;
        config->apiKey = "sk-node";
        config->baseUrl = server.baseUrl();
    }
    // The list is shared by the whole process, so the entry must go before the next test.
    ~ChatConfig() { std::erase(LLMModelConfigs::instance().configs, config); }
};

} // namespace

TEST(WorkflowNodeLLM, run_fillsPromptFromInputsAndPublishesAnswerUnderOutput)
{
    EngineFixture f;
    ChatConfig chat;
    // The JSON sits in a fenced block after a sentence; only the parsed object may reach the
    // output.
    chat.server.answerWith("结果如下：\n```json\n{\"title\": \"标题\", \"price\": 9.9}\n```");
    auto page = test::sourceNode(f, Value::parse(R"({"html": "<h1>标题</h1>"})"));
    auto node = f.add<WorkflowNodeLLM>();
    node->llmConfigId = chat.config->id;
    auto input = std::make_shared<WorkflowParam>("page", DataType::typeString);
    node->inputParam()->addSubParam(input);
    test::readFrom(input, page, "output.html");
    node->prompt = "从{{page}}中提取标题";

    EXPECT_EQ(test::runNode(f, node), "");

    const Value sent = Value::parse(chat.server.lastRequest().body);
    EXPECT_EQ(sent["messages"][0]["content"], "从<h1>标题</h1>中提取标题");
    EXPECT_EQ(f.output(node), Value::parse(R"({"title": "标题", "price": 9.9})"));
    ASSERT_NE(f.context().getNodeOutputData(node->id), nullptr);
    EXPECT_TRUE(f.context().getNodeOutputData(node->id)->contains("output"));
}

TEST(WorkflowNodeLLM, run_withUnknownConfiguration_failsWithoutRequest)
{
    EngineFixture f;
    // The server is up although unused, so that a count of zero means something.
    ChatConfig chat;
    auto node = f.add<WorkflowNodeLLM>();
    node->llmConfigId = "no-such-config";
    node->prompt = "x";

    EXPECT_EQ(test::runNode(f, node), "未找到大模型配置");
    EXPECT_EQ(chat.server.requestCount(), 0);
    EXPECT_EQ(f.context().getNodeOutputData(node->id), nullptr);
}
