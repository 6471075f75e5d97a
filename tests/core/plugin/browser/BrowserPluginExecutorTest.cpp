/*
 * Drives BrowserPluginExecutor through the methods of BrowserPlugin and checks what arrives at the
 * process-wide BrowserControllerProxy. The fixture binds callbacks to the proxy that turn their
 * arguments into one text, record it in calls and hand the same text back as a success result, so
 * a single expected string verifies both the result and the operation used. Failing cases are
 * compared by their message instead, and must not reach the bridge. The proxy outlives each test,
 * so it has to be bound before a run and released afterwards.
 */
#include "common/Failure.h"
#include "plugin/browser/BrowserControllerProxy.h"
#include "plugin/browser/BrowserMethodClickElement.h"
#include "plugin/browser/BrowserMethodGetSection.h"
#include "plugin/browser/BrowserMethodWaitElement.h"
#include "plugin/browser/BrowserPlugin.h"
#include "plugin/browser/BrowserPluginExecutor.h"
#include "plugin/browser/JsCodeGenerator.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tarnis;
using tarnis::test::runTask;

namespace {

// The bridge as a task editor would fill it, recording what reaches it instead of driving a web view (the web view
// itself is exercised by the UI tests).
class BrowserPluginExecutorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixture's address identifies the binding, and release must be given the same one.
        // The callbacks capture this, so the binding must not outlive the fixture.
        BrowserControllerProxy::instance().bind(
            this,
            [this](std::string url) { return answer("load " + url); },
            [this](std::string path, WebElementPathType type, HtmlContentType content) {
                // The type and content are written by their text values, giving for example
                // "content //div[1] xpath outerHtml".
                return answer("content " + path + " " + WebElementPathTypes::value(type) + " "
                    + HtmlContentTypes::value(content));
            },
            [this](std::string path, WebElementPathType type, std::int64_t seconds) {
                return answer("wait " + path + " " + WebElementPathTypes::value(type) + " " + std::to_string(seconds));
            },
            [this](std::string code) { return answer(code); });
    }
    // Also runs after the test that has already released the proxy itself, so a second release by
    // the same owner has to be harmless.
    void TearDown() override { BrowserControllerProxy::instance().release(this); }

    // Takes the text by value because a coroutine keeps its parameters in its own frame; a
    // reference could dangle once the calling lambda has returned.
    QCoro::Task<ExecutionResult> answer(std::string call)
    {
        calls.push_back(call);
        co_return ExecutionResult::createSuccessResult(call);
    }

    static WorkflowParamPtr param(const std::string& name, Value value)
    {
        // The type is derived from the value here, before the next line moves the value away.
        auto param = std::make_shared<WorkflowParam>(name, DataTypes::parseType(value));
        param->runtimeValue = std::move(value);
        return param;
    }

    // Runs one method to its end with a fresh plugin and executor. runTask gives back the finished
    // result, not a task, so the local executor is alive for the whole call.
    PluginCallResult run(const char* methodId, std::vector<WorkflowParamPtr> params)
    {
        auto plugin = std::make_shared<BrowserPlugin>();
        BrowserPluginExecutor executor;
        return runTask(executor.execute(plugin->getMethodWithId(methodId), std::move(params), plugin));
    }

    std::string failureOf(const char* methodId, std::vector<WorkflowParamPtr> params)
    {
        try {
            run(methodId, std::move(params));
        } catch (const std::exception& error) {
            return failureText(error);
        }
        // Equal to none of the expected messages, so a call that unexpectedly succeeds shows up as
        // a mismatch.
        return "<no failure>";
    }

    // The texts in order of arrival. GoogleTest builds a new fixture for each test, but rows
    // inside one test share this list.
    std::vector<std::string> calls;
};

} // namespace

TEST_F(BrowserPluginExecutorTest, execute_routesEachMethodToItsBridgeOperation)
{
    // Loading, extraction and waiting have callbacks of their own, while setting, reading and
    // clicking arrive as generated script. The path type is never passed in: "#late" arrives as
    // selector and "//div[1]" as xpath. Left out, seconds becomes 0 and waitAjax false, and the
    // number 12 is used as the path "12".
    const struct {
        const char* name;
        const char* methodId;
        std::vector<WorkflowParamPtr> params;
        std::string call;
    } rows[] = {
        {"load", "6d9d3915-54fc-47da-8578-bbf6ed05ae24", {param("url", "http://127.0.0.1/a")},
            "load http://127.0.0.1/a"},
        {"extract by xpath", "26edf174-a8e4-44da-8673-8944b03a1c3c",
            {param("elementPath", "//div[1]"), param("contentType", "outerHtml")}, "content //div[1] xpath outerHtml"},
        {"wait", "b4c15e46-baaa-4f33-a7c3-decfe550715b", {param("elementPath", "#late"), param("seconds", 3)},
            "wait #late selector 3"},
        {"wait without seconds", "b4c15e46-baaa-4f33-a7c3-decfe550715b", {param("elementPath", "#late")},
            "wait #late selector 0"},
        {"set value", "1ddbc3b1-46c9-40fe-a32c-2169a83f7b31", {param("elementPath", "#q"), param("value", "it's")},
            JsCodeGenerator::genSetElementValueCode("#q", WebElementPathType::typeSelector, "it's")},
        {"get value", "b607ba22-ac73-48dd-abdc-8cb2512f242d", {param("elementPath", "#q")},
            JsCodeGenerator::genGetElementValueCode("#q", WebElementPathType::typeSelector)},
        {"click", "b84c5c9b-30f6-48a8-917b-fae9d46aa632", {param("elementPath", "#go")},
            JsCodeGenerator::genClickElementCode("#go", WebElementPathType::typeSelector, false)},
        {"click waiting", "b84c5c9b-30f6-48a8-917b-fae9d46aa632",
            {param("elementPath", "//button"), param("waitAjax", true)},
            JsCodeGenerator::genClickElementCode("//button", WebElementPathType::typeXPath, true)},
        {"path of a number", "b607ba22-ac73-48dd-abdc-8cb2512f242d", {param("elementPath", 12)},
            JsCodeGenerator::genGetElementValueCode("12", WebElementPathType::typeSelector)},
    };
    for (const auto& row : rows) {
        calls.clear();
        const PluginCallResult result = run(row.methodId, row.params);
        ASSERT_TRUE(std::holds_alternative<ExecutionResult>(result)) << row.name;
        EXPECT_EQ(std::get<ExecutionResult>(result).data, row.call) << row.name;
        // Comparing with a one-element list also proves that no second operation ran; this relies
        // on the clear at the start of the row.
        EXPECT_EQ(calls, std::vector<std::string>{row.call}) << row.name;
    }
}

TEST_F(BrowserPluginExecutorTest, execute_missingOrWrongParameters_fail)
{
    const char* navigator = "6d9d3915-54fc-47da-8578-bbf6ed05ae24";
    const char* section = "26edf174-a8e4-44da-8673-8944b03a1c3c";
    const char* wait = "b4c15e46-baaa-4f33-a7c3-decfe550715b";
    const char* setValue = "1ddbc3b1-46c9-40fe-a32c-2169a83f7b31";
    const char* getValue = "b607ba22-ac73-48dd-abdc-8cb2512f242d";
    const char* click = "b84c5c9b-30f6-48a8-917b-fae9d46aa632";
    // An absent and an empty address give the same message. The text "2" is refused although it
    // looks like a number, and 18446744073709551615 is refused because it fits an unsigned 64-bit
    // integer but exceeds the signed maximum of 9223372036854775807.
    const struct {
        const char* name;
        const char* methodId;
        std::vector<WorkflowParamPtr> params;
        const char* failure;
    } rows[] = {
        {"no address", navigator, {}, "缺少地址参数"},
        {"empty address", navigator, {param("url", "")}, "缺少地址参数"},
        {"no content type", section, {param("elementPath", "#a")}, "缺少参数"},
        {"no path to extract", section, {param("contentType", "text")}, "缺少参数"},
        {"unknown content type", section, {param("elementPath", "#a"), param("contentType", "html")},
            "Invalid argument(s): Unknown value: html"},
        {"blank path", section, {param("elementPath", "  "), param("contentType", "text")}, "Path cannot be empty"},
        {"no path to wait for", wait, {param("seconds", 2)}, "缺少参数"},
        {"seconds not an integer", wait, {param("elementPath", "#a"), param("seconds", "2")},
            "等待时间必须是整数: 2"},
        {"seconds beyond 64 bits", wait,
            {param("elementPath", "#a"), param("seconds", Value(std::uint64_t {18446744073709551615u}))},
            "等待时间必须是整数: 18446744073709551615"},
        {"no value to set", setValue, {param("elementPath", "#a")}, "元素路径，以及值必须指定"},
        {"no path to set", setValue, {param("value", "x")}, "元素路径，以及值必须指定"},
        {"no path to read", getValue, {}, "元素路径必须指定"},
        {"no path to click", click, {param("waitAjax", true)}, "元素路径必须指定"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(failureOf(row.methodId, row.params), row.failure) << row.name;
    // Checked once after all rows: parameters are validated before the bridge is used, so not even
    // a partly valid call may leave a record.
    EXPECT_TRUE(calls.empty());
}

TEST_F(BrowserPluginExecutorTest, execute_withoutBridge_fails)
{
    BrowserControllerProxy& proxy = BrowserControllerProxy::instance();
    auto params = std::vector<WorkflowParamPtr>{param("elementPath", "#a")};

    // A moved-from callable need not be empty, so it is set to null explicitly. With one operation
    // missing from a bound bridge, the message names that operation.
    auto wait = std::move(proxy.waitForElement);
    proxy.waitForElement = nullptr;
    EXPECT_EQ(failureOf("b4c15e46-baaa-4f33-a7c3-decfe550715b", params), "浏览器代理方法waitForElement未初始化");
    proxy.waitForElement = std::move(wait);

    // With the whole bridge gone the message is a general one, the same for a script method and
    // for loading. The wait callback was put back first, so this part starts from a complete
    // bridge.
    proxy.release(this);
    EXPECT_EQ(failureOf("b607ba22-ac73-48dd-abdc-8cb2512f242d", params), "浏览器未接入");
    EXPECT_EQ(failureOf("6d9d3915-54fc-47da-8578-bbf6ed05ae24", {param("url", "http://a/")}), "浏览器未接入");
}

TEST_F(BrowserPluginExecutorTest, execute_otherMethod_givesNothing)
{
    auto plugin = std::make_shared<BrowserPlugin>();
    BrowserPluginExecutor executor;
    // Carries the browser plugin's id but a method id that the plugin does not define. The
    // executor answers with the Value alternative holding null, neither an ExecutionResult nor an
    // exception.
    auto foreign = std::make_shared<PluginMethod>(BrowserPlugin::kId, "other");
    const PluginCallResult result = runTask(executor.execute(foreign, {}, plugin));
    ASSERT_TRUE(std::holds_alternative<Value>(result));
    EXPECT_TRUE(std::get<Value>(result).is_null());
}
