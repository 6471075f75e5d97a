/*
 * Runs short scripts through EcmaScript::evaluateToText and compares the returned text, or the
 * message of the Failure that a bad script raises. The tests share no state of their own, so
 * separation between scripts shows only when one call follows another.
 */
#include "regex/EcmaScript.h"
#include "common/Failure.h"

#include <gtest/gtest.h>

using namespace tarnis;

TEST(EcmaScript, completionValueAsText)
{
    struct Case {
        const char* script;
        // A std::string, not a char pointer, because the expected text of the NUL case is three
        // bytes long and would otherwise end after "a".
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"1 + 2", "3"},
        {"'a\\u0000b'", std::string("a\0b", 3)},
        {"'汉字 😀'.length", "5"},
        {"JSON.stringify(['\\'', '\\n'])", R"(["'","\n"])"},
        {"var x = 1; x += 1; x", "2"},
        {"undefined", "undefined"},
        {"'\\uD800'", "\xEF\xBF\xBD"}, // a lone surrogate
        {"/a(?<=b)c/.test('abc')", "false"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EcmaScript::evaluateToText(c.script), c.expected) << c.script;
}

TEST(EcmaScript, failuresAndIsolation)
{
    for (const char* script : {"(", "throw new Error('kaputt')", "undefinedName", "'\\u{110000}'"}) {
        try {
            EcmaScript::evaluateToText(script);
            ADD_FAILURE() << script << " did not fail";
        } catch (const Failure& error) {
            // With a start position of 0, rfind can match only at the very beginning, so 0 means
            // that the message has this prefix; the rest may vary by script.
            EXPECT_EQ(error.text().rfind("脚本错误: ", 0), 0u) << error.text();
        }
    }
    // Each script gets a global of its own.
    EXPECT_EQ(EcmaScript::evaluateToText("var leaked = 5; leaked"), "5");
    // Depends on the call just above, which declared the variable in another script.
    EXPECT_EQ(EcmaScript::evaluateToText("typeof leaked"), "undefined");
    EXPECT_EQ(EcmaScript::evaluateToText("typeof document"), "undefined");
}

// Every script gets a global of its own; the used ones must be collected, or new ones can no longer be made.
TEST(EcmaScript, manyScriptsInARow)
{
    for (int i = 0; i < 400; ++i)
        ASSERT_EQ(EcmaScript::evaluateToText("var a = new Array(1000).fill(" + std::to_string(i) + "); a[999]"),
            std::to_string(i));
}

TEST(EcmaScript, runawayScriptIsStopped)
{
    try {
        EcmaScript::evaluateToText("for (;;) {}");
        ADD_FAILURE() << "the endless loop returned";
    } catch (const Failure& error) {
        EXPECT_EQ(error.text(), "脚本错误: 运行超时或递归过深");
    }
}
