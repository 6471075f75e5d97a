/*
 * Checks how the web view controller runs scripts: what value comes back, how errors are reported,
 * and what happens when the page cannot answer. Scripts go straight to the view's controller,
 * below BrowserPanelLogic, and yield a ScriptOutcome with a success flag, a value and an error
 * text. The view is shared with the other browser tests, so each test loads its own page first and
 * the last one restores the timeout it changes.
 */
#include "BrowserTestBed.h"

#include "browser/BrowserPanel.h"
#include "browser/WebViewController.h"
#include "support/TestSupport.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace tarnis;
using tarnis::test::BrowserTestBed;
using tarnis::test::runTask;

namespace {

ScriptOutcome evaluate(const std::string& script)
{
    return runTask(BrowserTestBed::shared().panel().webViewController()->evaluateJavascript(script));
}

} // namespace

TEST(WebViewController, evaluateJavascript_deliversTheSettledValueAsJson)
{
    BrowserTestBed::shared().loadFresh("/form.html");
    // Undefined arrives as null, since JSON has no such value. Several statements give the value
    // of the last one, and a promise is awaited, so 'late' arrives after 200 ms. The trailing
    // comment would swallow any code placed behind the script on the same line.
    const struct {
        const char* name;
        const char* script;
        Value expected;
    } rows[] = {
        {"integer", "1 + 1", 2},
        {"decimal", "2.5", 2.5},
        {"null", "null", nullptr},
        {"undefined", "undefined", nullptr},
        {"text", "'文本'", "文本"},
        {"map and list", "({a: 1, b: [true, 'x']})", Value::parse(R"({"a":1,"b":[true,"x"]})")},
        {"statements", "var x = 3; x + 1", 4},
        {"page global", "window.pageGlobal", "from the page"},
        {"resolved promise", "Promise.resolve(5)", 5},
        {"later promise", "new Promise(r => setTimeout(() => r('late'), 200))", "late"},
        {"generated-style script", "  (function(){\n    return 'iife';\n  })();\n  ", "iife"},
        {"trailing comment", "7 // seven", 7},
    };
    for (const auto& row : rows) {
        const ScriptOutcome outcome = evaluate(row.script);
        EXPECT_TRUE(outcome.ok) << row.name << ": " << outcome.error;
        EXPECT_EQ(outcome.value, row.expected) << row.name;
    }
}

TEST(WebViewController, evaluateJavascript_failingScript_givesTheReason)
{
    BrowserTestBed::shared().loadFresh("/form.html");
    // A null error means that only the failure is checked, not its wording. "1 2" does not parse
    // at all, while the cyclic object runs but cannot be written as JSON.
    const struct {
        const char* name;
        const char* script;
        const char* error;
    } rows[] = {
        {"throw", "throw new Error('x')", "x"},
        {"rejected promise", "Promise.reject(new Error('no'))", "no"},
        {"later rejection", "new Promise((_, reject) => setTimeout(() => reject(new Error('later')), 100))",
            "later"},
        {"syntax error", "1 2", nullptr},
        {"cyclic value", "(() => { const a = {}; a.self = a; return a; })()", nullptr},
    };
    for (const auto& row : rows) {
        const ScriptOutcome outcome = evaluate(row.script);
        EXPECT_FALSE(outcome.ok) << row.name;
        EXPECT_TRUE(outcome.value.is_null()) << row.name;
        if (row.error) {
            EXPECT_EQ(outcome.error, row.error) << row.name;
        }
    }
}

TEST(WebViewController, evaluateJavascript_pageForbiddingEval_stillRunsExpressions)
{
    BrowserTestBed::shared().loadFresh("/csp.html");
    // Shows first that the page's policy really blocks eval; otherwise the successes below would
    // prove nothing.
    EXPECT_EQ(evaluate("eval('1')").ok, false);
    const ScriptOutcome outcome =
        evaluate("  (function() {\n    return document.getElementById('strict').textContent;\n  })();\n  ");
    EXPECT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(outcome.value, "no eval here");
    EXPECT_EQ(evaluate("Promise.resolve(3)").value, 3);
}

TEST(WebViewController, evaluateJavascript_slotsStayHiddenFromThePage)
{
    BrowserTestBed::shared().loadFresh("/form.html");
    // A promise that settles later makes the controller keep track of a pending result.
    // Object.keys lists enumerable properties only, so 0 means that a page walking over window
    // meets no trace of it.
    evaluate("new Promise(r => setTimeout(() => r(1), 50))");
    EXPECT_EQ(evaluate("Object.keys(window).filter(k => k.startsWith('__tarnis')).length").value, 0);
}

TEST(WebViewController, pageScriptLoopingForEver_failsInTimeAndTheViewRecovers)
{
    using namespace std::chrono_literals;
    BrowserTestBed& bed = BrowserTestBed::shared();
    WebViewController& controller = *bed.panel().webViewController();
    // Kept for restoring, because the controller is shared and other tests rely on its usual
    // limit.
    const auto usual = controller.scriptTimeout();
    controller.setScriptTimeout(3s);
    bed.loadFresh("/hang.html");
    // The call has to answer before the loop takes over the page, so the script returns "looping"
    // first. Without that answer the rest of the test has no meaning.
    ASSERT_EQ(evaluate("startLooping()").value, "looping");
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    // One tick each 50 ms gives about 60 during the 3 second wait. Asking for more than 20 leaves
    // room for a slow machine but still fails if waiting blocks the event loop.
    ticker.start(50);

    const ScriptOutcome stuck = evaluate("document.title");

    // The script itself is harmless; it fails only because the busy page never gets to it before
    // the time limit.
    EXPECT_FALSE(stuck.ok);
    EXPECT_EQ(stuck.error, "The web view did not answer");
    // The window's own loop went on while the page was stuck.
    EXPECT_GT(ticks, 20);
    ticker.stop();
    controller.setScriptTimeout(usual);
    // The stuck page's process is gone; the next page loads in a fresh one and answers.
    bed.loadFresh("/form.html");
    EXPECT_EQ(evaluate("1 + 1").value, 2);
}
