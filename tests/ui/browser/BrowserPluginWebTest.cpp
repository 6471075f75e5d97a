/*
 * Runs the browser plugin's methods, and the workflow nodes built on them, end to end against the
 * shared web view. Calls reach the page through BrowserControllerProxy, so each test first binds
 * the proxy to the shared controller; it may be empty or bound elsewhere before that. Steps within
 * a test build on the page left by the step before. Called directly, a method reports a redirect
 * as a failed result, whereas a node throws a Failure and puts its successful output into the run
 * context.
 */
#include "BrowserTestBed.h"
#include "core/engine/EngineFixture.h"

#include "browser/BrowserPanelLogic.h"
#include "common/Failure.h"
#include "node/WorkflowNodeBrowser.h"
#include "plugin/browser/BrowserControllerProxy.h"
#include "plugin/browser/BrowserMethodClickElement.h"
#include "plugin/browser/BrowserMethodGetSection.h"
#include "plugin/browser/BrowserMethodGetValue.h"
#include "plugin/browser/BrowserMethodNavigator.h"
#include "plugin/browser/BrowserMethodSetValue.h"
#include "plugin/browser/BrowserMethodWaitElement.h"
#include "plugin/browser/BrowserPlugin.h"
#include "plugin/browser/BrowserPluginExecutor.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tarnis;
using tarnis::test::BrowserTestBed;
using tarnis::test::runTask;

namespace {

// Builds a parameter as if a run had already resolved it. The declared type is derived from the
// value, which must therefore be read before it is moved into runtimeValue.
WorkflowParamPtr param(const std::string& name, Value value)
{
    auto param = std::make_shared<WorkflowParam>(name, DataTypes::parseType(value));
    param->runtimeValue = std::move(value);
    return param;
}

// Executes one method by its id with a new plugin and executor, so calls share only the proxy and
// the page behind it. The executor returns a variant. If it holds something else, the test is
// marked as failed and an empty result is returned, so that std::get does not throw and the
// caller's checks still run.
ExecutionResult call(const char* methodId, std::vector<WorkflowParamPtr> params)
{
    auto plugin = std::make_shared<BrowserPlugin>();
    BrowserPluginExecutor executor;
    const PluginCallResult result =
        runTask(executor.execute(plugin->getMethodWithId(methodId), std::move(params), plugin));
    EXPECT_TRUE(std::holds_alternative<ExecutionResult>(result));
    return std::holds_alternative<ExecutionResult>(result) ? std::get<ExecutionResult>(result) : ExecutionResult{};
}

} // namespace

// The six methods through the bridge into the real web view, as a workflow's browser nodes call them.
TEST(BrowserPluginWeb, methods_driveTheWebViewThroughTheBridge)
{
    BrowserTestBed& bed = BrowserTestBed::shared();
    bed.logic().initBrowserProxy();

    // The query keeps this address apart from those other tests load, because an address already
    // shown is not loaded again.
    const ExecutionResult loaded = call(BrowserMethodNavigator::kId, {param("url", bed.url("/delayed.html?bridge"))});
    EXPECT_EQ(loaded.code, ExecutionResult::kSuccess);
    EXPECT_EQ(loaded.data, true);

    // "#late" is added after the page has loaded, and the steps below read and change it, so this
    // wait has to come first.
    const ExecutionResult waited =
        call(BrowserMethodWaitElement::kId, {param("elementPath", "#late"), param("seconds", 5)});
    EXPECT_EQ(waited.data, true);
    // At this level the content type is passed by its name as text, not as the enum the controller
    // takes.
    const ExecutionResult extracted = call(BrowserMethodGetSection::kId,
        {param("elementPath", "//div[@id='box']"), param("contentType", "innerHtml")});
    EXPECT_EQ(extracted.data, "<p id=\"late\">arrived</p>");

    const ExecutionResult set = call(BrowserMethodSetValue::kId, {param("elementPath", "#late"), param("value", "新")});
    EXPECT_EQ(set.data, true);
    EXPECT_EQ(call(BrowserMethodGetValue::kId, {param("elementPath", "#late")}).data, "新");
    // A missing element gives null data with a success code here too, so the plugin layer must not
    // turn it into a failure.
    const ExecutionResult clicked = call(BrowserMethodClickElement::kId, {param("elementPath", "#absent")});
    EXPECT_EQ(clicked.code, ExecutionResult::kSuccess);
    EXPECT_TRUE(clicked.data.is_null());

    const ExecutionResult redirected = call(BrowserMethodNavigator::kId, {param("url", bed.url("/redirect"))});
    EXPECT_EQ(redirected.code, ExecutionResult::kFailure);
    EXPECT_EQ(redirected.message, "疑似页面重定向");
}

namespace {

// One node class serves every browser method; the attached method id decides what the node does
// and which of its parameters count.
std::shared_ptr<WorkflowNodeBrowser> node(const char* methodId)
{
    auto node = WorkflowNode::make<WorkflowNodeBrowser>();
    node->attachPluginMethod(std::string(methodId), std::string(BrowserPlugin::kId));
    return node;
}

} // namespace

// Browser nodes as a run executes them one after the other, on a page that answers a click with a request.
TEST(BrowserPluginWeb, nodes_loadClickWaitAndExtractInTurn)
{
    test::EngineFixture f; // a run context that receives the node outputs
    BrowserTestBed& bed = BrowserTestBed::shared();
    bed.logic().initBrowserProxy();

    auto load = node(BrowserMethodNavigator::kId);
    // Set directly, in place of the resolving step that fills runtime values in a run.
    load->url()->runtimeValue = bed.url("/ajax.html?nodes");
    runTask(load->childExecute());
    EXPECT_EQ(f.output(load), Value::parse(R"({"success":true})"));
    EXPECT_EQ(load->bodyString(), bed.url("/ajax.html?nodes"));

    auto click = node(BrowserMethodClickElement::kId);
    click->elementPath()->runtimeValue = "//button[@id='fetch']";
    // The extraction further down depends on this: the click node returns only after the request
    // has been answered.
    click->waitAjaxParam()->runtimeValue = true;
    runTask(click->childExecute());
    EXPECT_EQ(f.output(click), Value::parse(R"({"root":true})"));

    auto wait = node(BrowserMethodWaitElement::kId);
    wait->elementPath()->runtimeValue = "#result";
    // The time limit is a plain member of the node, unlike the path, which is a parameter.
    wait->seconds = 2;
    runTask(wait->childExecute());
    EXPECT_EQ(f.output(wait), Value::parse(R"({"success":true})"));

    auto extract = node(BrowserMethodGetSection::kId);
    extract->elementPath()->runtimeValue = "#result";
    extract->contentType = HtmlContentType::outerHtml;
    runTask(extract->childExecute());
    // The wait node checks only that the element exists, not its text. "loaded" is here because
    // the click node waited for the request.
    EXPECT_EQ(f.output(extract), Value::parse(R"({"content":"<div id=\"result\">loaded</div>"})"));

    auto redirected = node(BrowserMethodNavigator::kId);
    redirected->url()->runtimeValue = bed.url("/redirect");
    try {
        runTask(redirected->childExecute());
        // Reached only when nothing was thrown. ADD_FAILURE records the failure without throwing,
        // so the handler below does not catch it.
        ADD_FAILURE() << "a redirect must fail the node";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.text(), "疑似页面重定向");
    }
}
