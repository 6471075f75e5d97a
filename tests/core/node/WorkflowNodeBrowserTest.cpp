/*
 * Checks how a browser workflow node takes its parameters from a plugin method, reads and writes
 * itself as JSON, and runs through the browser bridge. The plain tests build a node with
 * browserNode and inspect it directly. In the fixture tests childExecute reaches the shared
 * BrowserControllerProxy, whose bound callbacks record the call and hand back reply; the node then
 * publishes that data to the run context or throws. The proxy binding and the executor creator are
 * global state, so each is put back after use.
 */
#include "common/Failure.h"
#include "core/engine/EngineFixture.h"
#include "node/WorkflowNodeBrowser.h"
#include "plugin/PluginExecutorFactory.h"
#include "plugin/browser/BrowserControllerProxy.h"
#include "plugin/browser/BrowserMethodClickElement.h"
#include "plugin/browser/BrowserMethodGetSection.h"
#include "plugin/browser/BrowserMethodGetValue.h"
#include "plugin/browser/BrowserMethodNavigator.h"
#include "plugin/browser/BrowserMethodSetValue.h"
#include "plugin/browser/BrowserMethodWaitElement.h"
#include "plugin/browser/BrowserPlugin.h"
#include "plugin/browser/BrowserPluginExecutor.h"
#include "serialization/SerDes.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tarnis;
using tarnis::test::runTask;

namespace {

// Turns an exception into its text for comparison. A normal return gives "<no failure>", which
// stays distinct from an empty failure text, a result that childExecute_failures expects.
// Exceptions not derived from std::exception pass through.
std::string failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& error) {
        return failureText(error);
    }
    return "<no failure>";
}

// Flattens the direct children of a root to strings such as "url:string", so one vector comparison
// covers names, types, order and count. Nested parameters are not visited.
std::vector<std::string> namesOf(const WorkflowParam& root)
{
    std::vector<std::string> names;
    for (const auto& param : root.subParams())
        names.push_back(param->name + ":" + DataTypes::value(param->valueType));
    return names;
}

std::shared_ptr<WorkflowNodeBrowser> browserNode(const char* methodId)
{
    auto node = WorkflowNode::make<WorkflowNodeBrowser>();
    node->attachPluginMethod(std::string(methodId), std::string(BrowserPlugin::kId));
    return node;
}

// A bridge that answers every call with a fixed result and records what reached it.
class WorkflowNodeBrowserRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The callbacks are positional: page load, section content, wait, script. Each captures
        // this, so the binding must end before the fixture is destroyed; TearDown does that with
        // the same owner pointer.
        BrowserControllerProxy::instance().bind(
            this, [this](std::string url) { return answer("load " + url); },
            [this](std::string path, WebElementPathType, HtmlContentType content) {
                return answer("content " + path + " " + HtmlContentTypes::value(content));
            },
            [this](std::string path, WebElementPathType, std::int64_t seconds) {
                return answer("wait " + path + " " + std::to_string(seconds));
            },
            [this](std::string) { return answer("script"); });
    }
    void TearDown() override { BrowserControllerProxy::instance().release(this); }

    QCoro::Task<ExecutionResult> answer(std::string call)
    {
        calls.push_back(call);
        // QCoro moves from a non-const lvalue given to co_return; the fixture's reply must stay.
        ExecutionResult copy = reply;
        co_return copy;
    }

    // Texts of the calls in arrival order, for example "wait #b 9"; the path type and the script
    // itself are left out.
    std::vector<std::string> calls;
    ExecutionResult reply = ExecutionResult::createSuccessResult("data");
};

} // namespace

TEST(WorkflowNodeBrowser, attach_copiesTheMethodsParameters)
{
    const struct {
        const char* methodId;
        std::vector<std::string> inputs;
        std::vector<std::string> outputs;
    } rows[] = {
        {BrowserMethodNavigator::kId, {"url:string"}, {"success:boolean"}},
        {BrowserMethodGetSection::kId, {"elementPath:string", "contentType:string"}, {"content:string"}},
        {BrowserMethodGetValue::kId, {"elementPath:string"}, {"value:string"}},
        {BrowserMethodClickElement::kId, {"elementPath:string", "waitAjax:boolean"}, {}},
    };
    for (const auto& row : rows) {
        auto node = browserNode(row.methodId);
        EXPECT_EQ(node->type(), WorkflowNodeType::browser);
        EXPECT_EQ(namesOf(*node->inputParam()), row.inputs) << row.methodId;
        EXPECT_EQ(namesOf(*node->outputParam()), row.outputs) << row.methodId;
    }
}

TEST(WorkflowNodeBrowser, accessors_findTheNodesParametersOrFail)
{
    auto click = browserNode(BrowserMethodClickElement::kId);
    EXPECT_EQ(click->elementPath()->name, "elementPath");
    EXPECT_EQ(click->waitAjaxParam()->name, "waitAjax");
    EXPECT_FALSE(click->waitAjax());
    click->waitAjaxParam()->runtimeValue = true;
    EXPECT_TRUE(click->waitAjax());
    // The named accessors throw when the method has no such parameter, and the text ends with the
    // missing name; the lookup by name below returns an empty pointer instead.
    EXPECT_EQ(failureOf([&] { click->url(); }), "节点缺少参数: url");
    EXPECT_EQ(failureOf([&] { click->outValue(); }), "节点缺少参数: value");
    EXPECT_FALSE(click->inputParamWithName("value"));

    // "value" is an output of the get method but an input of the set method, so outValue and
    // valueToSet search different sides of the node.
    auto getValue = browserNode(BrowserMethodGetValue::kId);
    EXPECT_EQ(getValue->outValue()->name, "value");
    auto setValue = browserNode(BrowserMethodSetValue::kId);
    EXPECT_EQ(setValue->valueToSet()->name, "value");

    auto wait = browserNode(BrowserMethodWaitElement::kId);
    const auto seconds = wait->secondsParam();
    EXPECT_EQ(seconds->valueType, DataType::typeInteger);
    EXPECT_EQ(seconds->valueConfig->valueSource(), WorkflowParamValueSource::fromRuntime);
    EXPECT_EQ(wait->secondsParam(), seconds);
    EXPECT_EQ(WorkflowNodeBrowser::availableOutValueType(),
        (std::vector<DataType>{DataType::typeInteger, DataType::typeNumber, DataType::typeString}));
}

TEST(WorkflowNodeBrowser, bodyString_showsTheAddressOfPageLoadsOnly)
{
    auto load = browserNode(BrowserMethodNavigator::kId);
    // An empty text means a page load whose address is not set yet; nullopt, expected for the get
    // method below, means the node has no body to show.
    EXPECT_EQ(load->bodyString(), "");
    load->url()->runtimeValue = "http://example.test/";
    EXPECT_EQ(load->bodyString(), "http://example.test/");
    EXPECT_EQ(browserNode(BrowserMethodGetValue::kId)->bodyString(), std::nullopt);
}

TEST(WorkflowNodeBrowser, setParamValue_mapGivenAListTakesItsFirstElement)
{
    auto node = browserNode(BrowserMethodSetValue::kId);
    WorkflowParam map("m", DataType::typeObject);
    map.runtimeValue = Value::object();
    node->setParamValue(map, Value::parse(R"([{"a":1},{"a":2}])"));
    EXPECT_EQ(map.runtimeValue, Value::parse(R"({"a":1})"));
    // The value is reset to an empty object first, so the null seen afterwards can only come from
    // the empty list, which has no first element to take.
    map.runtimeValue = Value::object();
    node->setParamValue(map, Value::array());
    EXPECT_TRUE(map.runtimeValue.is_null());

    WorkflowParam text("t", DataType::typeString);
    node->setParamValue(text, 12);
    EXPECT_EQ(text.runtimeValue, "12");
}

TEST(WorkflowNodeBrowser, json_appendsContentTypeAndSecondsAndReadsBack)
{
    auto node = browserNode(BrowserMethodWaitElement::kId);
    node->seconds = 12;
    node->contentType = HtmlContentType::outerHtml;
    node->elementPath()->inputValue = "#late";
    const Value json = SerDes::serialize(*node);
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items())
        keys.push_back(key);
    // Stops the test when there are fewer than four keys, because keys.end() - 4 would otherwise
    // point before the start of the vector.
    ASSERT_GE(keys.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(keys.end() - 4, keys.end()),
        (std::vector<std::string>{"pluginId", "pluginMethodId", "contentType", "seconds"}));
    EXPECT_EQ(json["typeKey"], WorkflowNodeBrowser::kTypeKey);
    EXPECT_EQ(json["pluginId"], BrowserPlugin::kId);
    EXPECT_EQ(json["pluginMethodId"], BrowserMethodWaitElement::kId);
    EXPECT_EQ(json["contentType"], "outerHtml");
    EXPECT_EQ(json["seconds"], 12);

    const auto read = SerDes::deserialize<WorkflowNodeBrowser>(json);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->seconds, 12);
    EXPECT_EQ(read->contentType, HtmlContentType::outerHtml);
    EXPECT_EQ(read->elementPath()->inputValue, "#late");
    EXPECT_EQ(read->method(), node->method());
    EXPECT_EQ(SerDes::serialize(*read)["inputParam"]["subParams"], json["inputParam"]["subParams"]);

    // A null seconds marks the row that removes the key. Only integers that fit a signed 64-bit
    // value are taken: 0 stays 0 and INT64_MAX survives, while the text "7", the decimal 2.5 and
    // 18446744073709551615 fall back to 5.
    const struct {
        const char* name;
        Value seconds;
        std::int64_t expected;
    } rows[] = {{"missing", Value(), 5}, {"text", "7", 5}, {"decimal", 2.5, 5}, {"integer", 0, 0},
        {"largest", INT64_MAX, INT64_MAX}, {"beyond-64-bits", Value(std::uint64_t {18446744073709551615u}), 5}};
    for (const auto& row : rows) {
        Value changed = json;
        if (row.seconds.is_null())
            changed.erase("seconds");
        else
            changed["seconds"] = row.seconds;
        EXPECT_EQ(SerDes::deserialize<WorkflowNodeBrowser>(changed)->seconds, row.expected) << row.name;
    }
    Value noType = json;
    noType.erase("contentType");
    EXPECT_EQ(SerDes::deserialize<WorkflowNodeBrowser>(noType)->contentType, HtmlContentType::innerHtml);
}

TEST(WorkflowNodeBrowser, reading_failsForUnknownIdsOrContentType)
{
    // Each row starts from a copy of this valid JSON and changes one key, so a failure can be
    // traced to that key alone. An empty plugin id is treated like an unknown one.
    const Value json = SerDes::serialize(*browserNode(BrowserMethodNavigator::kId));
    const struct {
        const char* name;
        const char* key;
        Value value;
        const char* failure;
    } rows[] = {
        {"unknown plugin", "pluginId", "no-such-plugin", "未找到插件"},
        {"empty plugin id", "pluginId", "", "未找到插件"},
        {"unknown method", "pluginMethodId", "no-such-method", "未找到插件方法"},
        {"unknown content type", "contentType", "html", "Invalid argument(s): Unknown value: html"},
    };
    for (const auto& row : rows) {
        Value changed = json;
        changed[row.key] = row.value;
        EXPECT_EQ(failureOf([&] { SerDes::deserialize<WorkflowNodeBrowser>(changed); }), row.failure) << row.name;
    }
}

// The result data is stored as it comes: Navigator declares "success" as boolean, yet the text
// "data" is published unchanged. A method without outputs gets the name "root". The click reaches
// the bridge as a script call.
TEST_F(WorkflowNodeBrowserRun, childExecute_publishesTheDataUnderTheOutputName)
{
    test::EngineFixture f; // a run context that receives the node outputs
    auto load = browserNode(BrowserMethodNavigator::kId);
    load->url()->runtimeValue = "http://127.0.0.1/a";
    runTask(load->childExecute());
    EXPECT_EQ(f.output(load), Value::parse(R"({"success":"data"})"));

    auto click = browserNode(BrowserMethodClickElement::kId);
    click->elementPath()->runtimeValue = "#go";
    runTask(click->childExecute());
    EXPECT_EQ(f.output(click), Value::parse(R"({"root":"data"})"));
    EXPECT_EQ(calls, (std::vector<std::string>{"load http://127.0.0.1/a", "script"}));
}

TEST_F(WorkflowNodeBrowserRun, childExecute_nodeSettingsOverrideTheParameters)
{
    test::EngineFixture f; // a run context that receives the node outputs
    auto extract = browserNode(BrowserMethodGetSection::kId);
    extract->elementPath()->runtimeValue = "#a";
    // This value differs from the node's own contentType, so the check shows which one wins. The
    // run writes outerHtml into the parameter, and the bridge receives it as well.
    extract->inputParamWithName("contentType")->runtimeValue = "text";
    extract->contentType = HtmlContentType::outerHtml;
    runTask(extract->childExecute());
    EXPECT_EQ(extract->inputParamWithName("contentType")->runtimeValue, "outerHtml");

    auto wait = browserNode(BrowserMethodWaitElement::kId);
    wait->elementPath()->runtimeValue = "#b";
    // The type is made wrong first: the run must reset it to integer and store 9 as a number, not
    // as the text "9".
    wait->secondsParam()->valueType = DataType::typeString;
    wait->seconds = 9;
    runTask(wait->childExecute());
    EXPECT_EQ(wait->secondsParam()->runtimeValue, 9);
    EXPECT_EQ(wait->secondsParam()->valueType, DataType::typeInteger);
    EXPECT_EQ(calls, (std::vector<std::string>{"content #a outerHtml", "wait #b 9"}));
    EXPECT_EQ(f.output(wait), Value::parse(R"({"success":"data"})"));
}

TEST_F(WorkflowNodeBrowserRun, childExecute_failures)
{
    test::EngineFixture f; // a run context that receives the node outputs
    auto load = browserNode(BrowserMethodNavigator::kId);
    load->url()->runtimeValue = "http://127.0.0.1/a";
    // Three failing answers: a message passed to create comes through as it is, the plain failed
    // result gives the page-load text, and a failure without a message gives an empty text, which
    // still means that childExecute threw.
    reply = ExecutionResult::create("疑似页面重定向");
    EXPECT_EQ(failureOf([&] { runTask(load->childExecute()); }), "疑似页面重定向");
    reply = ExecutionResult::createFailedResult();
    EXPECT_EQ(failureOf([&] { runTask(load->childExecute()); }), "页面未能正确加载");
    reply = ExecutionResult{ExecutionResult::kFailure, std::nullopt, nullptr};
    EXPECT_EQ(failureOf([&] { runTask(load->childExecute()); }), "");
    EXPECT_TRUE(f.output(load).is_null());

    auto unattached = WorkflowNode::make<WorkflowNodeBrowser>();
    EXPECT_EQ(failureOf([&] { runTask(unattached->childExecute()); }), "插件或方法未配置");

    // An executor that answers with something other than a result record.
    class PlainExecutor final : public PluginExecutor {
    public:
        QCoro::Task<PluginCallResult> execute(PluginMethodPtr, std::vector<WorkflowParamPtr>, WorkflowPluginPtr) override
        {
            co_return Value("plain");
        }
    };
    // The creator is global, so the real one is set again before the result is checked. failureOf
    // turns the thrown error into text, so execution reaches the line that restores it.
    PluginExecutorFactory::setBrowserExecutorCreator([] { return std::make_unique<PlainExecutor>(); });
    const std::string failure = failureOf([&] { runTask(load->childExecute()); });
    PluginExecutorFactory::setBrowserExecutorCreator([] { return std::make_unique<BrowserPluginExecutor>(); });
    EXPECT_EQ(failure, "插件返回数据类型错误");
}
