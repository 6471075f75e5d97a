/*
 * Exercises the browser panel and its controller against a real web view that loads pages from a
 * loopback server. A typical test takes the shared bed, loads a fixture page under a fresh
 * address, sends literal or generated scripts through the controller and compares the JSON value
 * that comes back. The calls are coroutines, and runTask drives each one to its end before the
 * checks go on. Page, panel and request-holding state live in the shared bed and carry over from
 * test to test. Tests that need a controller without a view create their own.
 */
#include "BrowserTestBed.h"

#include "browser/BrowserPanel.h"
#include "browser/BrowserPanelLogic.h"
#include "browser/PageLoadResult.h"
#include "common/Failure.h"
#include "plugin/browser/BrowserControllerProxy.h"
#include "plugin/browser/JsCodeGenerator.h"
#include "support/TestSupport.h"

#include <QLineEdit>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace tarnis;
using tarnis::test::BrowserTestBed;
using tarnis::test::runTask;

namespace {

BrowserPanelLogic& logic()
{
    return BrowserTestBed::shared().logic();
}

// The data of a script run through the controller; fails the test unless the call itself succeeded.
Value run(const std::string& script)
{
    const ExecutionResult result = runTask(logic().evaluateJavascript(script));
    EXPECT_EQ(result.code, ExecutionResult::kSuccess);
    return result.data;
}

// Runs the task to its end and turns a thrown Failure into its text, so that a test can compare it
// in one line. Exceptions of other types pass through. When nothing is thrown the fixed text comes
// back, which makes the caller's comparison fail with a readable message.
std::string failureOf(QCoro::Task<ExecutionResult> task)
{
    try {
        runTask(std::move(task));
    } catch (const Failure& failure) {
        return failure.text();
    }
    return "no failure";
}

} // namespace

TEST(BrowserPanelLogic, loadUrl_loadsThePageAndShowsItsAddress)
{
    BrowserTestBed& bed = BrowserTestBed::shared();
    // Hidden first, so that the visibility checks below prove that loading is what shows the
    // panel.
    bed.logic().setWebViewVisible(false);
    const std::string address = bed.url("/form.html");
    std::vector<bool> loadingSeen;
    std::vector<bool> addressBoxEnabled;
    // The box is sampled inside the signal, not afterwards: expecting {false, true} means the
    // panel must already have locked or unlocked it when this handler runs.
    auto connection = QObject::connect(&bed.logic(), &BrowserPanelLogic::loadingChanged, [&](bool loading) {
        loadingSeen.push_back(loading);
        addressBoxEnabled.push_back(bed.panel().addressBox()->isEnabled());
    });
    const ExecutionResult result = runTask(bed.logic().loadUrl(address));
    // The handler refers to local vectors while the controller outlives this test, so the
    // connection must not survive it.
    QObject::disconnect(connection);

    EXPECT_EQ(result.code, ExecutionResult::kSuccess);
    EXPECT_EQ(result.data, true);
    EXPECT_TRUE(bed.logic().webViewVisible());
    EXPECT_TRUE(bed.panel().isVisible());
    EXPECT_FALSE(bed.logic().isLoading());
    EXPECT_EQ(bed.logic().loadingUrl(), address);
    // Comparing the whole list also rejects a repeated signal: one change to true at the start,
    // one to false at the end.
    EXPECT_EQ(loadingSeen, (std::vector<bool>{true, false}));
    EXPECT_EQ(addressBoxEnabled, (std::vector<bool>{false, true}));
    EXPECT_EQ(bed.panel().addressBox()->text().toStdString(), address);
    EXPECT_EQ(run("document.title"), "表单");
}

TEST(BrowserPanelLogic, loadUrl_addressAlreadyShown_succeedsWithoutReloading)
{
    BrowserTestBed& bed = BrowserTestBed::shared();
    const std::string address = bed.loadFresh("/form.html");
    // A property set on window is lost when the document is replaced. Reading 7 after the second
    // loadUrl therefore proves that the page was kept.
    run("window.marker = 7");
    const ExecutionResult again = runTask(bed.logic().loadUrl(address));
    EXPECT_EQ(again.code, ExecutionResult::kSuccess);
    EXPECT_EQ(again.data, true);
    EXPECT_EQ(run("window.marker"), 7);
}

TEST(BrowserPanelLogic, loadUrl_endingElsewhere_isSuspectedRedirect)
{
    BrowserTestBed& bed = BrowserTestBed::shared();
    const struct {
        const char* name;
        std::string address;
        std::int64_t code;
    } rows[] = {
        {"server redirect", bed.url("/redirect"), ExecutionResult::kFailure},
        {"scheme added by the view", bed.url("/form.html?noscheme").substr(std::string("http://").size()),
            ExecutionResult::kFailure},
        {"trailing slash added by the view", bed.url(""), ExecutionResult::kSuccess},
    };
    for (const auto& row : rows) {
        // A redirect is reported as a result with a failure code and a message, not as a thrown
        // Failure, so runTask returns normally here.
        const ExecutionResult result = runTask(bed.logic().loadUrl(row.address));
        EXPECT_EQ(result.code, row.code) << row.name;
        if (row.code == ExecutionResult::kFailure) {
            EXPECT_EQ(result.message, "疑似页面重定向") << row.name;
        }
        // The loading flag must also be cleared when a load fails.
        EXPECT_FALSE(bed.logic().isLoading()) << row.name;
    }
}

TEST(BrowserPanelLogic, loadUrl_withoutWebView_fails)
{
    // This controller never gets a panel or a view. Its calls throw a Failure instead of returning
    // a failed result, hence failureOf.
    BrowserPanelLogic detached;
    EXPECT_EQ(failureOf(detached.loadUrl("http://127.0.0.1/")), "浏览器未初始化");
    EXPECT_EQ(failureOf(detached.evaluateJavascript("1")), "浏览器未初始化");
}

TEST(BrowserPanelLogic, elementValues_getAndSetByElementKind)
{
    BrowserTestBed::shared().loadFresh("/form.html");
    // Each row reads a value, sets a new one and reads again. What counts as the value differs by
    // element: the field value for input and textarea, the inner HTML for an editable element, the
    // text for a plain one. A select is read by its value but written by its text content, so "b"
    // becomes "" once "Gamma" has replaced its options.
    const struct {
        const char* name;
        const char* path;
        Value before;
        const char* newValue;
        Value after;
    } rows[] = {
        {"input", "#name", "初始", "新值", "新值"},
        {"textarea by xpath", "//textarea[@id='note']", "first note", "line 1\nline 2", "line 1\nline 2"},
        {"contenteditable", "#editable", "<i>edit</i> me", "<b>bold</b>", "<b>bold</b>"},
        {"plain element", "#plain", "plain text", "<b>not html</b>", "<b>not html</b>"},
        {"select takes text content", "#choice", "b", "Gamma", ""},
    };
    for (const auto& row : rows) {
        const WebElementPathType type = detectHtmlPathType(row.path);
        EXPECT_EQ(run(JsCodeGenerator::genGetElementValueCode(row.path, type)), row.before) << row.name;
        EXPECT_EQ(run(JsCodeGenerator::genSetElementValueCode(row.path, type, row.newValue)), true) << row.name;
        EXPECT_EQ(run(JsCodeGenerator::genGetElementValueCode(row.path, type)), row.after) << row.name;
    }
    EXPECT_EQ(run("document.getElementById('choice').textContent"), "Gamma");
    // The markup was stored as text: had it been parsed, the element would now have a <b> child.
    EXPECT_EQ(run("document.getElementById('plain').children.length"), 0);
    // Setting a value also has to raise events, for pages that listen to them. The list is
    // compared whole and in order, so a missing or doubled event fails.
    EXPECT_EQ(run("window.inputEvents"), Value::parse(R"(["input","change","editable-input"])"));
}

TEST(BrowserPanelLogic, setValue_textThatWouldEndTheLiteral_arrivesUnchanged)
{
    BrowserTestBed::shared().loadFresh("/form.html");
    // The value is pasted into generated script as a literal. Quotes, backslashes, line breaks, a
    // backtick, "${x}" and the separators U+2028 and U+2029 could each end or alter a literal
    // under some form of quoting, so all must be escaped.
    const std::string tricky = "it's \"quoted\" \\ back\\slash\r\nnext\u2028sep\u2029para </script><!-- ${x} `tick`";
    EXPECT_EQ(run(JsCodeGenerator::genSetElementValueCode("#note", WebElementPathType::typeSelector, tricky)), true);
    EXPECT_EQ(run(JsCodeGenerator::genGetElementValueCode("#note", WebElementPathType::typeSelector)),
        // A textarea normalises its line breaks.
        "it's \"quoted\" \\ back\\slash\nnext\u2028sep\u2029para </script><!-- ${x} `tick`");
}

TEST(BrowserPanelLogic, browserGetContent_extractsByContentTypeAndPath)
{
    BrowserTestBed::shared().loadFresh("/form.html");
    // The paths with quotes check that a path, like a value, survives being placed in script text.
    // The last two rows find nothing and expect null.
    const struct {
        const char* name;
        const char* path;
        HtmlContentType type;
        Value expected;
    } rows[] = {
        {"inner html by css", "#content > p.lead", HtmlContentType::innerHtml, "Hello <b>world</b>"},
        {"text by css", "#content > p.lead", HtmlContentType::text, "Hello world"},
        {"outer html by xpath", "//div[@id='content']/p[2]", HtmlContentType::outerHtml,
            "<p class=\"second\">第二段</p>"},
        {"xpath text function", "//li[text()='two']", HtmlContentType::text, "two"},
        {"css attribute with single quote", "span[data-title=\"it's\"]", HtmlContentType::text, "Rock 'n' roll"},
        {"xpath with single quotes", "//span[text()=\"Rock 'n' roll\"]", HtmlContentType::outerHtml,
            "<span id=\"quoted\" data-title=\"it's\">Rock 'n' roll</span>"},
        {"missing element", "#absent", HtmlContentType::innerHtml, nullptr},
        {"invalid selector", "div[", HtmlContentType::innerHtml, nullptr},
    };
    for (const auto& row : rows) {
        const ExecutionResult result =
            runTask(logic().browserGetContent(row.path, detectHtmlPathType(row.path), row.type));
        // An absent element or an invalid selector still counts as a successful call; only the
        // null data tells the caller that there was no match.
        EXPECT_EQ(result.code, ExecutionResult::kSuccess) << row.name;
        EXPECT_EQ(result.data, row.expected) << row.name;
    }
}

TEST(BrowserPanelLogic, waitForElement_waitsForLateElementsAndTimesOut)
{
    BrowserTestBed::shared().loadFresh("/delayed.html");
    // The rows share one page load, so their order matters: the first waits until "#late" exists,
    // and the second can then find it with 0 seconds, which still checks once. Running out of time
    // gives false with a success code, not a failure.
    const struct {
        const char* name;
        const char* path;
        std::int64_t seconds;
        bool expected;
    } rows[] = {
        {"appears later", "#late", 5, true},
        {"present, by xpath, no time", "//p[@id='late']", 0, true},
        {"never appears", "#never", 1, false},
        {"never appears, no time", "#never", 0, false},
    };
    for (const auto& row : rows) {
        const ExecutionResult result =
            runTask(logic().waitForElement(row.path, detectHtmlPathType(row.path), row.seconds));
        EXPECT_EQ(result.code, ExecutionResult::kSuccess) << row.name;
        EXPECT_EQ(result.data, row.expected) << row.name;
    }
}

TEST(BrowserPanelLogic, click_firesTheElementsHandlers_missingElementGivesNoData)
{
    BrowserTestBed::shared().loadFresh("/form.html");
    EXPECT_EQ(run(JsCodeGenerator::genClickElementCode("#plain", WebElementPathType::typeSelector, false)), true);
    EXPECT_EQ(run("window.clicks"), 1);
    const ExecutionResult missing = runTask(logic().evaluateJavascript(
        JsCodeGenerator::genClickElementCode("#absent", WebElementPathType::typeSelector, false)));
    EXPECT_EQ(missing.code, ExecutionResult::kSuccess);
    // Null, rather than false, tells that there was no element to click.
    EXPECT_TRUE(missing.data.is_null());
}

TEST(BrowserPanelLogic, click_waitingForAjax_returnsAfterTheRequestsFinished)
{
    BrowserTestBed::shared().loadFresh("/ajax.html");
    // The last argument asks the click to wait for the requests it sets off. Nothing waits between
    // this call and the next check, so "loaded" can only be there if the script settled after the
    // answer had arrived.
    EXPECT_EQ(run(JsCodeGenerator::genClickElementCode("#fetch", WebElementPathType::typeSelector, true)), true);
    EXPECT_EQ(run("document.getElementById('result').textContent"), "loaded");
    EXPECT_EQ(run("window.__xhrActiveCount"), 0);
}

TEST(BrowserPanelLogic, click_withoutWaitingForAjax_returnsAtOnce)
{
    BrowserTestBed& bed = BrowserTestBed::shared();
    bed.loadFresh("/ajax.html");
    // An earlier release stays in force on the shared bed. Without holding again, the request
    // could be answered before the checks below see it running.
    bed.holdRequests();
    EXPECT_EQ(run(JsCodeGenerator::genClickElementCode("#fetch-held", WebElementPathType::typeSelector, false)),
        true);
    // The server is still holding the answer, so a count above 0 and an empty result show that the
    // click returned while the request was running.
    EXPECT_GT(run("window.__xhrActiveCount").get<int>(), 0);
    EXPECT_EQ(run("document.getElementById('result').textContent"), "");
    bed.releaseHeld();
    // "#result" exists from the start, so the path also has to match its text; otherwise the wait
    // would succeed before the answer came.
    EXPECT_EQ(runTask(bed.logic().waitForElement("//div[@id='result'][text()='released']",
                  WebElementPathType::typeXPath, 5))
                  .data,
        true);
}

TEST(BrowserPanelLogic, pageEvents_recordedOnlyOutsideLoads)
{
    BrowserPanelLogic detached;
    // A finished blank page leaves no record, while the next call for a real address creates one
    // at 40 that is not complete until 100 is reported.
    detached.setPageProgress("about:blank", 100);
    EXPECT_TRUE(detached.pages().empty());
    detached.setPageProgress("http://a/", 40);
    ASSERT_EQ(detached.pages().count("http://a/"), 1u);
    EXPECT_FALSE(detached.pageResult("http://a/").isCompleted());
    detached.setPageProgress("http://a/", 100);
    EXPECT_TRUE(detached.pageResult("http://a/").isCompleted());
    EXPECT_TRUE(runTask(detached.pageResult("http://a/").result()));
    // An error creates a record of its own, even for an address without earlier progress.
    detached.setPageError("http://b/", "net::ERR_FAILED");
    EXPECT_EQ(detached.pages().size(), 2u);

    // While a load is running, progress and errors reported through these calls are dropped, so
    // the count stays at 2.
    detached.setIsLoading(true);
    detached.setPageProgress("http://c/", 100);
    detached.setPageError("http://d/", "x");
    EXPECT_EQ(detached.pages().size(), 2u);
    detached.clearPagesResult();
    EXPECT_TRUE(detached.pages().empty());
}

TEST(BrowserPanelLogic, initBrowserProxy_bindsTheBridgeUntilTheControllerGoes)
{
    BrowserControllerProxy& proxy = BrowserControllerProxy::instance();
    {
        // The inner scope ends this controller's life while the proxy lives on. Its destructor has
        // to empty the proxy's functions, which would otherwise call into a destroyed object.
        BrowserPanelLogic other;
        other.initBrowserProxy();
        ASSERT_TRUE(proxy.loadUrl);
        // The message comes from a controller without a view, which shows that the call reached
        // `other` and not the shared one.
        EXPECT_EQ(failureOf(proxy.loadUrl("http://127.0.0.1/")), "浏览器未初始化");
    }
    // Joined with ||, so a single function left bound is enough to fail.
    EXPECT_FALSE(proxy.loadUrl || proxy.evaluateJavascript || proxy.waitForElement || proxy.browserGetContent);

    BrowserTestBed& bed = BrowserTestBed::shared();
    // The proxy is empty after the block above, so the shared controller has to be bound before
    // the calls below.
    bed.logic().initBrowserProxy();
    const std::string address = bed.url("/form.html?proxy");
    EXPECT_EQ(runTask(proxy.loadUrl(address)).code, ExecutionResult::kSuccess);
    EXPECT_EQ(runTask(proxy.evaluateJavascript("document.title")).data, "表单");
    EXPECT_EQ(runTask(proxy.waitForElement("#plain", WebElementPathType::typeSelector, 1)).data, true);
    EXPECT_EQ(runTask(proxy.browserGetContent("#plain", WebElementPathType::typeSelector, HtmlContentType::text)).data,
        "plain text");
}

TEST(BrowserPanel, panel_coversTheRightPartOrAllAndCloses)
{
    BrowserTestBed& bed = BrowserTestBed::shared();
    BrowserPanel& panel = bed.panel();
    bed.logic().setWebViewVisible(true);
    EXPECT_TRUE(panel.isVisible());
    // On the 1000 wide host the narrow panel takes the right 40 %: 400 wide, starting at 600. At
    // 800 wide the same share gives 320, starting at 480.
    EXPECT_EQ(panel.geometry(), QRect(600, 0, 400, 700));
    panel.widenButton()->click();
    EXPECT_TRUE(panel.isWide());
    EXPECT_EQ(panel.geometry(), QRect(0, 0, 1000, 700));
    bed.host().resize(800, 600);
    // Lets pending events run, so that the panel has followed the new host size before it is
    // measured.
    tarnis::test::pumpEvents();
    EXPECT_EQ(panel.geometry(), QRect(0, 0, 800, 600));
    panel.widenButton()->click();
    EXPECT_EQ(panel.geometry(), QRect(480, 0, 320, 600));
    // The host is shared, so later tests need its usual size back.
    bed.host().resize(1000, 700);

    panel.setHostReady(false);
    EXPECT_FALSE(panel.isVisible());
    // The panel returns without another setWebViewVisible call: the wish to show it is kept while
    // the host is not ready, and both must hold for it to be visible.
    panel.setHostReady(true);
    EXPECT_TRUE(panel.isVisible());
    panel.closeButton()->click();
    // Closing goes through the controller's state, so the two cannot disagree about visibility.
    EXPECT_FALSE(bed.logic().webViewVisible());
    EXPECT_FALSE(panel.isVisible());
}

TEST(BrowserPanel, addressBox_enterLoadsTheTypedAddressAndReportsFailures)
{
    BrowserTestBed& bed = BrowserTestBed::shared();
    BrowserPanel& panel = bed.panel();
    std::vector<QString> notices;
    auto connection = QObject::connect(&panel, &BrowserPanel::noticeRequested,
        [&](const QString& text) { notices.push_back(text); });

    const QString address = QString::fromStdString(bed.url("/form.html?typed"));
    panel.addressBox()->setText(address);
    // QLineEdit sends textEdited for user edits only, not for setText, so typing and Enter are
    // imitated by emitting both signals.
    Q_EMIT panel.addressBox()->textEdited(address);
    Q_EMIT panel.addressBox()->returnPressed();
    // The load has started but cannot have finished, as no events have been processed since the
    // signal.
    EXPECT_TRUE(bed.logic().isLoading());
    EXPECT_FALSE(panel.addressBox()->isEnabled());
    const auto loaded = [&] { return !bed.logic().isLoading(); };
    // The panel started this load itself, so there is no task to hand to runTask. Events are
    // pumped until the flag drops, for at most 200 rounds.
    for (int i = 0; i < 200 && !loaded(); ++i)
        tarnis::test::pumpEvents(50);
    EXPECT_TRUE(loaded());
    EXPECT_EQ(bed.panel().webViewController()->currentUrl(), address.toStdString());
    EXPECT_TRUE(notices.empty());

    const QString redirect = QString::fromStdString(bed.url("/redirect"));
    // The opposite direction: an address set on the controller appears in the box, and the button
    // then loads it.
    bed.logic().setAddressText(redirect.toStdString());
    EXPECT_EQ(panel.addressBox()->text(), redirect);
    panel.loadButton()->click();
    for (int i = 0; i < 200 && notices.empty(); ++i)
        tarnis::test::pumpEvents(50);
    QObject::disconnect(connection);
    // A load started from the panel has no caller to receive its result, so the failure has to
    // surface as a notice, and exactly once.
    EXPECT_EQ(notices, (std::vector<QString>{QStringLiteral("疑似页面重定向")}));
}
