/*
 * Tests a regular expression class that must answer as ECMAScript does, backed by a general engine
 * and a smaller matcher for a subset of patterns. Tables of pattern, options and subject are
 * searched, the matches are rendered as JSON, and the dumped text is compared with that of the
 * parsed expectation. Bad patterns, exhausted limits and use from a second thread must arrive as a
 * Failure, whose text failureOf returns. The last tests run both searchers over the same subjects
 * and settle when the small one may decline.
 */
#include "regex/EcmaRegex.h"
#include "regex/EcmaMatcher.h"
#include "common/Failure.h"
#include "json/Value.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <random>
#include <thread>

using namespace tarnis;

namespace {

// Every match as a list of its groups, null for a group that took no part.
Value render(const std::vector<EcmaMatch>& matches)
{
    Value list = Value::array();
    for (const auto& match : matches) {
        Value groups = Value::array();
        // Group 0 is the whole match, so each rendered list starts with the matched text and group
        // n stands at position n.
        for (const auto& group : match.groups)
            groups.push_back(group ? Value(*group) : Value());
        list.push_back(std::move(groups));
    }
    return list;
}

// Every match as its index in UTF-16 code units followed by its groups.
Value renderWithIndex(const std::vector<EcmaMatch>& matches)
{
    Value list = Value::array();
    for (const auto& match : matches) {
        // The index shifts the groups by one place: the entry [4,"128","128"] is the offset, the
        // whole match and then group 1.
        Value entry = Value::array({match.index});
        for (const auto& group : match.groups)
            entry.push_back(group ? Value(*group) : Value());
        list.push_back(std::move(entry));
    }
    return list;
}

// Shared by two tests that read the expected field differently: the conformance test compares it
// with renderWithIndex, so its rows carry an offset first.
struct MatchCase {
    const char* name;
    const char* pattern;
    EcmaRegexOptions options;
    const char* subject;
    const char* expected; // JSON of render(allMatches)
};

// Designated initialisers have to follow the order in which the options are declared, and an
// option left out keeps its default.
constexpr EcmaRegexOptions kPlain {};
constexpr EcmaRegexOptions kIgnoreCase {.ignoreCase = true};
constexpr EcmaRegexOptions kMultiLine {.multiLine = true};
constexpr EcmaRegexOptions kDotAll {.dotAll = true};
constexpr EcmaRegexOptions kUnicode {.unicode = true};
constexpr EcmaRegexOptions kIgnoreCaseUnicode {.ignoreCase = true, .unicode = true};

// Runs the action and hands back the text of the Failure it throws. Other exception types pass
// through, so they fail the test instead of being taken for an expected refusal.
std::string failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Failure& failure) {
        return failure.text();
    }
    // A marker that equals none of the expected messages, so an action that wrongly succeeds shows
    // up in the comparison.
    return "(no failure)";
}

} // namespace

TEST(EcmaRegex, allMatches_followsEcmaScriptSemantics)
{
    // In the first row the subject is "ba": the match on b leaves group 1 null and sets group 2,
    // and the match on a does the reverse. Null marks a group that took no part, which is
    // different from one that matched the empty string.
    const std::vector<MatchCase> cases = {
        {"non-participating-group-is-nothing", "(a)|(b)", kPlain, "ba", R"([["b",null,"b"],["a","a",null]])"},
        {"dollar-only-at-the-end", "a$", kPlain, "a\nba", R"([["a"]])"},
        {"dollar-not-before-a-final-newline", "a$", kPlain, "a\n", "[]"},
        {"caret-only-at-the-start", "^b", kPlain, "a\nb", "[]"},
        {"multiline-lines-end-at-each-terminator", R"(^\w+$)", kMultiLine, "ab\ncd\r\nef\u2028gh\u2029ij",
            R"([["ab"],["cd"],["ef"],["gh"],["ij"]])"},
        {"multiline-ignores-other-breaks", "^b", kMultiLine, "a\vb a\u0085b a\fb", "[]"},
        {"dot-stops-at-line-terminators", "a.b", kPlain, "a\nb a\rb a\u2028b a\u2029b a\vb a\u0085b",
            "[[\"a\\u000bb\"],[\"a\u0085b\"]]"},
        {"dotAll-crosses-lines", "a.b", kDotAll, "a\nb", "[[\"a\\nb\"]]"},
        {"negated-empty-class-is-any-character", "[^]+", kPlain, "x\ny", "[[\"x\\ny\"]]"},
        {"empty-class-never-matches", "a[]", kPlain, "a[]", "[]"},
        {"optional-empty-class", "[]?x|[^]?y", kPlain, "xy", R"([["x"],["y"]])"},
        {"unicode-escape", R"(\u0041)", kPlain, "BA", R"([["A"]])"},
        {"hex-escape-and-bare-x", R"(\x41\x)", kPlain, "Ax", R"([["Ax"]])"},
        {"control-escape", R"(\cJ)", kPlain, "a\n", "[[\"\\n\"]]"},
        {"vertical-tab-is-one-character", R"(\v)", kPlain, "\v\n", "[[\"\\u000b\"]]"},
        {"undefined-escapes-are-letters", R"(\A\z\Q)", kPlain, "AzQ", R"([["AzQ"]])"},
        {"legacy-octal-without-groups", R"(\101\8)", kPlain, "A8", R"([["A8"]])"},
        {"lookahead", "foo(?=bar)", kPlain, "foobaz foobar", R"([["foo"]])"},
        {"negative-lookahead", R"(\d+(?![\d元]))", kPlain, "12元 34", R"([["34"]])"},
        {"lookbehind", R"((?<=￥)\d+)", kPlain, "价格￥128", R"([["128"]])"},
        {"lazy-quantifier", "<(.+?)>", kPlain, "<a><b>", R"([["<a>","a"],["<b>","b"]])"},
        {"greedy-quantifier", "<(.+)>", kPlain, "<a><b>", R"([["<a><b>","a><b"]])"},
        {"backreference", R"((\w)\1)", kPlain, "abbc", R"([["bb","b"]])"},
        {"backreference-to-unset-group-matches-empty", R"((a)?b\1)", kPlain, "b", R"([["b",null]])"},
        {"forward-reference-matches-empty", R"(\1(a))", kPlain, "a", R"([["a","a"]])"},
        {"repeated-reference-to-unset-group", R"((a)?\1+b)", kPlain, "b", R"([["b",null]])"},
        {"named-group-reference", R"((?<y>\d{2})-\k<y>)", kPlain, "12-13 14-14", R"([["14-14","14"]])"},
        {"word-class-is-ascii", R"(\w+)", kPlain, "中文abc_1", R"([["abc_1"]])"},
        {"digit-class-is-ascii", R"(\d+)", kPlain, "١٢3", R"([["3"]])"},
        {"word-boundary-is-ascii", R"(\b\w+\b)", kPlain, "中文abc 价", R"([["abc"]])"},
        {"no-boundary-between-cr-and-lf", R"(\B)", kPlain, "a\r\nb", R"([[""]])"},
        {"space-includes-ideographic-and-no-break", R"(\s)", kPlain, "a\u3000b\u00a0c\u0085d\ufeff",
            "[[\"\u3000\"],[\"\u00a0\"],[\"\ufeff\"]]"},
        {"class-with-set-and-dash", R"([\w-]+|[\d-z]+)", kPlain, "a-b !1-z", R"([["a-b"],["1-z"]])"},
        {"negated-sets-in-classes", R"([\S]+|[^\D\s]+)", kPlain, "a b", R"([["a"],["b"]])"},
        {"bracket-in-class-is-literal", "[[:a]+", kPlain, "b:[a", R"([[":[a"]])"},
        {"brace-without-quantifier-is-literal", "a{,2}}", kPlain, "a{,2}}", R"([["a{,2}}"]])"},
        {"ignore-case-ascii", "abc", kIgnoreCase, "xABCx", R"([["ABC"]])"},
        {"ignore-case-beyond-ascii", "é", kIgnoreCase, "É", R"([["É"]])"},
        {"chinese-text", R"((\d+)年(\d+)月)", kPlain, "发布于2024年6月，更新于2025年1月",
            R"([["2024年6月","2024","6"],["2025年1月","2025","1"]])"},
        {"empty-matches-advance-one-character", "a*?", kPlain, "aa", R"([[""],[""],[""]])"},
        {"empty-match-after-a-match", "a*", kPlain, "baa", R"([[""],["aa"],[""]])"},
        {"empty-pattern-matches-between-characters", "", kPlain, "中文", R"([[""],[""],[""]])"},
        {"unicode-mode-steps-over-surrogate-pairs", "", kUnicode, "😀", R"([[""],[""]])"},
        {"unicode-mode-dot-is-one-code-point", "^.$", kUnicode, "😀", R"([["😀"]])"},
        {"unicode-mode-code-point-escape", R"(\u{1F600}|\uD83D\uDE00)", kUnicode, "😀😀", R"([["😀"],["😀"]])"},
        {"unicode-mode-property", R"(\p{Script=Han}+)", kUnicode, "ab中文c", R"([["中文"]])"},
    };
    for (const auto& c : cases) {
        // Caught for each row, so a pattern that is refused is reported under its own name and the
        // remaining rows still run.
        try {
            EcmaRegex regex(c.pattern, c.options);
            // Parsing the expectation and dumping it again evens out spacing and escapes, so a row
            // may write a character raw or as a JSON escape.
            EXPECT_EQ(render(regex.allMatches(c.subject)).dump(), Value::parse(c.expected).dump()) << c.name;
        } catch (const Failure& failure) {
            ADD_FAILURE() << c.name << ": " << failure.text();
        }
    }
}

// Answers as a browser's console gives them (checked against one), including where engines that only resemble
// ECMAScript go wrong: lookbehind of any length and direction, group names, captures reset on each repetition,
// empty matches, case folding with and without unicode mode.
TEST(EcmaRegex, conformance_givesEcmaScriptAnswers)
{
    // Offsets are worked out by hand in UTF-16 code units: in the first subject 价格： and a space
    // fill 0 to 3, so 128 starts at 4, and the second number starts at 12. Lookbehind runs from
    // right to left, so on 1053 group 2 takes 053 first and leaves 1 to group 1. A new repetition
    // clears the groups inside it, which is why ((a)|b)+ on "ab" ends with group 2 null although
    // it matched a before.
    const std::vector<MatchCase> cases = {
        {"variable-lookbehind", R"((?<=价格：\s*)(\d+))", kPlain, "价格： 128元，价格：256",
            R"([[4,"128","128"],[12,"256","256"]])"},
        {"unbounded-lookbehind", "(?<=a+)b", kPlain, "aab b", R"([[2,"b"]])"},
        {"fixed-lookbehind", R"((?<=\$)\d+)", kPlain, "$12 €34", R"([[1,"12"]])"},
        {"negative-lookbehind", R"((?<!\$)\b\d+)", kPlain, "$12 34", R"([[4,"34"]])"},
        {"negative-variable-lookbehind", R"((?<!价格：\s*)\d+)", kPlain, "价格： 12 数量 3",
            R"([[5,"2"],[10,"3"]])"},
        {"lookbehind-captures-right-to-left", R"((?<=(\d+)(\d+))$)", kPlain, "1053", R"([[4,"","1","053"]])"},
        {"backreference-inside-lookbehind", R"((?<=\1(a))b)", kPlain, "aab", R"([[2,"b","a"]])"},
        {"ascii-named-groups", R"((?<year>\d{4})-(?<month>\d{2}))", kPlain, "2024-06 1999-12",
            R"([[0,"2024-06","2024","06"],[8,"1999-12","1999","12"]])"},
        {"non-ascii-group-name", R"((?<价格>\d+)元)", kPlain, "共 3元", R"([[2,"3元","3"]])"},
        {"dollar-in-group-name", R"((?<$id>\d+))", kPlain, "#42", R"([[1,"42","42"]])"},
        {"numbered-backreference", R"re((["'])(.*?)\1)re", kPlain, R"(a="x" b='y')",
            R"([[2,"\"x\"","\"","x"],[8,"'y'","'","y"]])"},
        {"named-backreference", R"re((?<q>["']).*?\k<q>)re", kPlain, R"(a="x'" b)", R"([[2,"\"x'\"","\""]])"},
        {"non-ascii-named-backreference", R"((?<字>.)\k<字>)", kPlain, "好好学习", R"([[0,"好好","好"]])"},
        {"capture-reset-in-repeated-group", "((a)|b)+", kPlain, "ab", R"([[0,"ab","b",null]])"},
        {"capture-reset-other-branch", "(?:(a)|(b))+", kPlain, "ab", R"([[0,"ab",null,"b"]])"},
        {"capture-reset-nested", "(z)((a+)?(b+)?(c))*", kPlain, "zaacbbbcac",
            R"([[0,"zaacbbbcac","z","ac","a",null,"c"]])"},
        {"backreference-after-reset", R"((?:(a)|b\1)+)", kPlain, "abab", R"([[0,"abab",null]])"},
        {"empty-iteration-leaves-group-unset", "(a*)*", kPlain, "b", R"([[0,"",null],[1,"",null]])"},
        {"required-empty-iteration-sets-group", "(a*)+", kPlain, "b", R"([[0,"",""],[1,"",""]])"},
        {"multiline-anchors", R"(^\d+$)", kMultiLine, "12\n34\nx5", R"([[0,"12"],[3,"34"]])"},
        {"dot-without-dotAll", "a.c", kPlain, "a\nc abc", R"([[4,"abc"]])"},
        {"dotAll-dot", "a.c", kDotAll, "a\nc abc", R"([[0,"a\nc"],[4,"abc"]])"},
        {"non-unicode-dot-is-code-unit", "^..$", kPlain, "😀", R"([[0,"😀"]])"},
        {"unicode-dot-is-code-point", "^.$", kUnicode, "😀", R"([[0,"😀"]])"},
        {"empty-matches-by-code-unit", "", kPlain, "😀a", R"([[0,""],[1,""],[2,""],[3,""]])"},
        {"empty-matches-by-code-point", "", kUnicode, "😀a", R"([[0,""],[2,""],[3,""]])"},
        {"lazy-empty-matches-by-code-point", "x*?", kUnicode, "😀", R"([[0,""],[2,""]])"},
        {"ignore-case-sigma", "ΣΑΣ", kIgnoreCase, "σας", R"([[0,"σας"]])"},
        {"ignore-case-long-s-non-unicode", "s", kIgnoreCase, "ſS", R"([[1,"S"]])"},
        {"ignore-case-long-s-unicode", "s", kIgnoreCaseUnicode, "ſS", R"([[0,"ſ"],[1,"S"]])"},
        {"ignore-case-kelvin-non-unicode", "[a-z]", kIgnoreCase, "\u212A", "[]"},
        {"ignore-case-kelvin-unicode", "[a-z]", kIgnoreCaseUnicode, "\u212A", "[[0,\"\u212A\"]]"},
        {"ignore-case-word-class-unicode", R"(\w+)", kIgnoreCaseUnicode, "\u017F\u212A", "[[0,\"\u017F\u212A\"]]"},
        {"ignore-case-sharp-s-non-unicode", "ß", kIgnoreCase, "ẞ", "[]"},
        {"ignore-case-sharp-s-unicode", "ß", kIgnoreCaseUnicode, "ẞ", R"([[0,"ẞ"]])"},
        {"ignore-case-ohm-non-unicode", "ω", kIgnoreCase, "\u2126Ω", R"([[1,"Ω"]])"},
        {"ignore-case-backreference", R"((a)\1)", kIgnoreCase, "aA", R"([[0,"aA","a"]])"},
        {"ignore-case-property-unicode", R"(\p{Lu})", kIgnoreCaseUnicode, "a", R"([[0,"a"]])"},
        {"property-script-extensions", R"(\p{scx=Hira}+)", kUnicode, "ーあ", R"([[0,"ーあ"]])"},
        {"big-upper-bound", "a{2,99999999999}", kPlain, "aaa", R"([[0,"aaa"]])"},
    };
    for (const auto& c : cases) {
        try {
            EcmaRegex regex(c.pattern, c.options);
            // The offset tells apart matches with equal text, above all the empty ones: the empty
            // pattern on 😀a stops at 0, 1, 2 and 3 by code unit, but at 0, 2 and 3 in unicode
            // mode.
            EXPECT_EQ(renderWithIndex(regex.allMatches(c.subject)).dump(), Value::parse(c.expected).dump()) << c.name;
        } catch (const Failure& failure) {
            ADD_FAILURE() << c.name << ": " << failure.text();
        }
    }
}

// Bounds above the 16-bit range must neither be refused nor be cut down to a smaller count.
TEST(EcmaRegex, quantifierBoundsBeyond65535_countExactly)
{
    // With 70000 letters, the exact count of 70000 fits between the anchors, while a minimum of
    // 70001 misses by one. A bound that was clamped or wrapped would get one of the two wrong.
    const std::string run(70000, 'a');
    EXPECT_TRUE(EcmaRegex("^a{70000}$").hasMatch(run));
    EXPECT_FALSE(EcmaRegex("^a{70001,}$").hasMatch(run));
    // The end is exclusive, so 65536 letters taken from offset 0 end at 65536 even though the run
    // goes on.
    EXPECT_EQ(EcmaRegex("a{65536}").firstMatch(run)->end, 65536u);
    // An optional group counts whether or not it ever matches, and the whole match is not counted.
    EXPECT_EQ(EcmaRegex("(?<价格>a)(?<数量>b)?").groupCount(), 2u);
}

// Outside unicode mode a character beyond U+FFFF is two units, and a dot takes one of them.
TEST(EcmaRegex, nonUnicodeMode_matchesCodeUnits)
{
    EcmaRegex dot(".");
    EXPECT_EQ(dot.allMatches("😀").size(), 2u);
    // One dot cannot span both units of the pair between the anchors, so nothing matches.
    EXPECT_EQ(EcmaRegex("^.$").allMatches("😀").size(), 0u);
    // The emoji is four bytes in UTF-8 but two code units, so b is at 2 and ends at 3; a byte
    // offset would have been 4.
    const auto match = EcmaRegex("b").firstMatch("😀b");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->index, 2u);
    EXPECT_EQ(match->end, 3u);
}

TEST(EcmaRegex, firstMatch_givesGroupsAndOffsets)
{
    // The optional middle group stays unset on this subject. It still keeps its number, so the
    // second run of digits is group 3 and not group 2.
    EcmaRegex regex(R"((\d+)-(x)?(\d+))");
    EXPECT_EQ(regex.groupCount(), 3u);
    // Non-capturing groups and lookaheads add nothing to the count; a named group counts like a
    // plain one.
    EXPECT_EQ(EcmaRegex("(a)(?:b)(?<n>c)(?=d)").groupCount(), 2u);
    // Two Chinese characters and a space fill 0 to 2, so 12-34 covers 3 up to 8. The later 5-6
    // also fits the pattern but must not be returned.
    const auto match = regex.firstMatch("编号 12-34 与 5-6");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->text(), "12-34");
    EXPECT_EQ(match->index, 3u);
    EXPECT_EQ(match->end, 8u);
    EXPECT_EQ(match->groups[1], "12");
    EXPECT_EQ(match->groups[2], std::nullopt);
    EXPECT_EQ(match->groups[3], "34");
    EXPECT_FALSE(regex.firstMatch("无数字"));
    EXPECT_TRUE(regex.hasMatch("1-2"));
}

// A search's matches share one store of texts: a match kept after the others are gone still has its own, by our
// matcher and by the engine alike.
TEST(EcmaRegex, aMatchKeptAloneKeepsItsTexts)
{
    const std::string subject = "k1=v1; key2=value2; k3=v3";
    // The first pattern is plain enough for the small matcher. The second adds a lookahead with an
    // alternative, which the subset leaves out, so the same checks also cover matches made by the
    // engine.
    for (const auto& pattern : {std::string(R"((\w+)=(\w+))"), std::string(R"((\w+)=(\w+)(?=;|$))")}) {
        EcmaRegex regex(pattern);
        // Declared outside the inner block so that the copy outlives the vector it came from. If
        // it merely pointed into that vector, the checks below would read freed memory.
        EcmaMatch kept;
        {
            auto all = regex.allMatches(subject);
            // Has to stop the test on a wrong count, because the next line indexes the second
            // match.
            ASSERT_EQ(all.size(), 3u) << pattern;
            kept = all[1];
        }
        EXPECT_EQ(kept.text(), "key2=value2") << pattern;
        EXPECT_EQ(kept.groups[1], "key2") << pattern;
        EXPECT_EQ(kept.groups[2], "value2") << pattern;
        EXPECT_EQ(kept.groups.size(), 3u) << pattern;
        // Groups 0 to 2 exist, so 3 must throw. The bound is the match's own group count, not the
        // size of the store it shares with its neighbours.
        EXPECT_THROW((void)kept.groups.at(3), std::out_of_range) << pattern;
    }
}

TEST(EcmaRegex, jsonFenceExtraction_findsTheFencedBlock)
{
    // The subject writes the tag as JSON, so ignoreCase is what lets the optional json part match.
    // The class [\s\S] crosses line breaks without dotAll, and the lazy group between two \s*
    // leaves the surrounding newlines out of group 1.
    EcmaRegex fence(R"(```(?:json)?\s*([\s\S]*?)\s*```)", {.ignoreCase = true, .multiLine = true});
    const auto match = fence.firstMatch("结果如下：\n```JSON\n{\"title\": \"A\"}\n```\n其余说明");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->groups[1], "{\"title\": \"A\"}");
}

TEST(EcmaRegex, invalidPatterns_failWithReasonAndPosition)
{
    struct Case {
        const char* name;
        const char* pattern;
        EcmaRegexOptions options;
        const char* text;
    };
    // Positions count code units from zero, but not every message points at the start of the
    // faulty part. For "(a" it is 2, the end of the pattern; for [z-a] it is 3, the upper bound a.
    // In the last row the emoji takes two units and the property escape seven, which gives 9.
    const std::vector<Case> cases = {
        {"unclosed-group", "(a", kPlain, "正则表达式错误: 缺少右括号（位置 2）"},
        {"possessive-quantifier", "a++", kPlain, "正则表达式错误: 量词前没有可重复的内容（位置 2）"},
        {"inline-flags", "x(?i)a", kPlain, "正则表达式错误: 无效的分组（位置 1）"},
        {"pattern-verb", "(*UTF)a", kPlain, "正则表达式错误: 量词前没有可重复的内容（位置 1）"},
        {"repeated-assertion", R"(a\b+)", kPlain, "正则表达式错误: 量词前没有可重复的内容（位置 3）"},
        {"repeated-lookbehind", "(?<=a)*b", kPlain, "正则表达式错误: 量词前没有可重复的内容（位置 6）"},
        {"unclosed-class", "a[bc", kPlain, "正则表达式错误: 字符类缺少结尾的 ]（位置 1）"},
        {"trailing-backslash", "ab\\", kPlain, "正则表达式错误: 表达式以 \\ 结尾（位置 2）"},
        {"quantifier-out-of-order", R"(\d\w{3,1})", kPlain,
            "正则表达式错误: 量词 {} 中的数字顺序颠倒（位置 8）"},
        {"unicode-mode-unknown-escape", R"(a\-)", kUnicode, "正则表达式错误: 无效的转义（位置 1）"},
        {"unicode-mode-lone-brace", "a{", kUnicode, "正则表达式错误: 单独的量词括号（位置 1）"},
        {"unmatched-parenthesis", "a)", kPlain, "正则表达式错误: 多余的右括号（位置 1）"},
        {"range-out-of-order", "[z-a]", kPlain, "正则表达式错误: 字符类中的范围顺序颠倒（位置 3）"},
        {"inline-modifiers", "(?i:a)", kPlain, "正则表达式错误: 无效的分组（位置 0）"},
        {"duplicate-group-name", "(?<a>x)(?<a>y)", kPlain,
            "正则表达式错误: 分组名称重复（位置 14）"},
        {"group-name-starting-with-digit", "(?<1a>x)", kPlain,
            "正则表达式错误: 无效的分组名称（位置 4）"},
        {"reference-to-missing-name", R"((?<a>x)\k<b>)", kPlain,
            "正则表达式错误: 引用了不存在的分组（位置 10）"},
        {"offset-counts-code-units", R"(😀\p{Foo})", kUnicode,
            "正则表达式错误: 无效的 Unicode 属性名（位置 9）"},
    };
    // Building the object is the whole action: a bad pattern has to fail in the constructor and
    // not wait for the first search. The full text is compared, so wording and position are both
    // fixed.
    for (const auto& c : cases)
        EXPECT_EQ(failureOf([&] { EcmaRegex(c.pattern, c.options); }), c.text) << c.name;
}

// A search that runs out of steps must throw, since an empty result would read as a real answer of
// no match.
TEST(EcmaRegex, runawayBacktracking_failsInsteadOfFindingNothing)
{
    // The inner and outer plus can share out 40 letters in 2 to the power 39 ways, and the final b
    // makes each of them fail at the dollar sign.
    EcmaRegex catastrophic("(a+)+$");
    const std::string subject = std::string(40, 'a') + "b";
    const std::string text = failureOf([&] { catastrophic.allMatches(subject); });
    EXPECT_NE(text.find("正则表达式匹配超出限制"), std::string::npos) << text;
    // A first match has to report the same failure as a global search, word for word.
    EXPECT_EQ(failureOf([&] { catastrophic.firstMatch(std::string(40, 'a') + "b"); }), text);
    // The same object is used again to show that a failed search leaves it working. The three
    // letters form one match, and no empty match follows because the pattern needs at least one a.
    EXPECT_EQ(catastrophic.allMatches("aaa").size(), 1u);
}

// The counterpart of the limit tests: a long subject that needs little backtracking has to
// succeed.
TEST(EcmaRegex, longInputs_matchWithoutHittingLimits)
{
    const std::string html = "<div>" + std::string(200000, 'x') + "</div>";
    // The lazy group grows one character at a time and tries the closing tag after each step, so
    // it takes 200000 extensions to reach the end.
    const auto match = EcmaRegex(R"(<div>([\s\S]*?)</div>)").firstMatch(html);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->groups[1]->size(), 200000u);
    // None of the letters in the opening tag is x or y, so the match is exactly the run between
    // the tags.
    EXPECT_EQ(EcmaRegex("(?:x|y)+").firstMatch(html)->text().size(), 200000u);
}

TEST(EcmaRegex, backtrackingStackExhausted_failsInsteadOfFindingNothing)
{
    // Each repetition of an alternative can leave a point to return to, so eight million of them
    // exhaust the memory for backtracking instead of the step count. The closing exclamation mark
    // keeps the dollar sign from matching after the run.
    const std::string text = failureOf([] { EcmaRegex("(?:x|y)+$").allMatches(std::string(8'000'000, 'x') + "!"); });
    EXPECT_NE(text.find("正则表达式匹配超出限制"), std::string::npos) << text;
    // The same pattern on a short subject shows that the length caused the failure and not the
    // pattern.
    EXPECT_TRUE(EcmaRegex("(?:x|y)+$").hasMatch("xyx"));
}

// Both building a regex and searching with one built earlier are refused on a second thread.
TEST(EcmaRegex, otherThread_failsClearly)
{
    EXPECT_TRUE(EcmaRegex("a").hasMatch("a")); // the engine now belongs to this thread
    std::string construction;
    std::string search;
    // Built here on the owning thread, so that on the other thread only the search is left to
    // fail.
    const EcmaRegex cached("a");
    // failureOf catches the Failure inside the thread, because an exception leaving a thread's
    // function ends the process. The join comes before the strings are read, so both writes are
    // finished by then.
    std::thread([&] {
        construction = failureOf([] { EcmaRegex("b"); });
        search = failureOf([&] { cached.hasMatch("a"); });
    }).join();
    EXPECT_EQ(construction, "正则表达式只能在主线程中使用");
    EXPECT_EQ(search, "正则表达式只能在主线程中使用");
}

// Group names beyond U+FFFF, as V8 answers for each spelling in both modes: accepted raw, as a surrogate pair
// escape and as \u{...}; the spellings name the same group.
TEST(EcmaRegex, astralGroupNames_areAcceptedInBothModes)
{
    // A null name marks a refused pattern, and its expected field is then null too.
    struct Case {
        const char* pattern;
        const char* name; // of group 1, or nullptr when the pattern is refused
        const char* expected; // JSON of renderWithIndex(allMatches("xx"))
    };
    // U+1D49C is the pair D835 DC9C in UTF-16, so the raw, paired and braced spellings all name
    // one group. With a back reference the subject "xx" gives one match, because the group takes
    // the first x and the reference the second. Half a pair is no valid name, and 𝟚 may continue a
    // name but not start one.
    const std::vector<Case> cases = {
        {"(?<𝒜>.)", "𝒜", R"([[0,"x","x"],[1,"x","x"]])"},
        {R"((?<\ud835\udc9c>.))", "𝒜", R"([[0,"x","x"],[1,"x","x"]])"},
        {R"((?<\u{1d49c}>.))", "𝒜", R"([[0,"x","x"],[1,"x","x"]])"},
        {R"((?<\u{41}>.))", "A", R"([[0,"x","x"],[1,"x","x"]])"},
        {"(?<a𝟚>.)", "a𝟚", R"([[0,"x","x"],[1,"x","x"]])"},
        {R"((?<a𝒜>.)\k<a𝒜>)", "a𝒜", R"([[0,"xx","x"]])"},
        {R"((?<𝒜>.)\k<\u{1d49c}>)", "𝒜", R"([[0,"xx","x"]])"},
        {R"((?<\u{1d49c}>.)\k<𝒜>)", "𝒜", R"([[0,"xx","x"]])"},
        {R"((?<\ud835\udc9c>.)\k<\ud835\udc9c>)", "𝒜", R"([[0,"xx","x"]])"},
        {R"((?<𝒜>x)|(?<价>y))", "𝒜", R"([[0,"x","x",null],[1,"x","x",null]])"},
        {R"((?<\ud835>.))", nullptr, nullptr},
        {R"((?<a\udc9c>.))", nullptr, nullptr},
        {"(?<😀>.)", nullptr, nullptr},
        {"(?<𝟚>.)", nullptr, nullptr},
        {R"((?<𝒜>.)(?<\u{1d49c}>.))", nullptr, nullptr},
        {R"((?<𝒜>.)\k<𝒝>)", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // Without unicode mode the braced and paired escapes are read differently elsewhere in a
        // pattern, but in a group name both modes have to agree.
        for (const bool unicode : {false, true}) {
            const std::string label = std::string(c.pattern) + (unicode ? " /u" : "");
            // Handled first and left with continue, because the checks below would read the null
            // name and the null expectation.
            if (!c.name) {
                const std::string text = failureOf([&] { EcmaRegex(c.pattern, {.unicode = unicode}); });
                // Searching backwards from position 0 makes this a test of the beginning only. The
                // reason and position are left open, and the "(no failure)" marker fails it.
                EXPECT_EQ(text.rfind("正则表达式错误: ", 0), 0u) << label << ": " << text;
                continue;
            }
            try {
                EcmaRegex regex(c.pattern, {.unicode = unicode});
                EXPECT_EQ(renderWithIndex(regex.allMatches("xx")).dump(), Value::parse(c.expected).dump()) << label;
                // Whatever the spelling in the pattern, the name comes back as the decoded
                // character, and looking that up leads to the same group again.
                EXPECT_EQ(regex.groupName(1), c.name) << label;
                EXPECT_EQ(regex.groupNumber(c.name), 1u) << label;
            } catch (const Failure& failure) {
                ADD_FAILURE() << label << ": " << failure.text();
            }
        }
    }
}

TEST(EcmaRegex, groupNames_followGroupNumbers)
{
    // Four opening parentheses here must not shift the numbers: one inside a class, one escaped,
    // and those of the non-capturing group and the lookahead. The negative lookbehind also starts
    // with (?< and must not be read as a name.
    const EcmaRegex regex(R"([(]\((a)(?<价格>\d+)(?:x)(?=y)(?<n>y)(?<!z)\k<n>)");
    ASSERT_EQ(regex.groupCount(), 3u);
    // Empty text stands for the whole match, for an unnamed group and for a number past the last
    // group, so callers cannot tell these apart by name.
    EXPECT_EQ(regex.groupName(0), "");
    EXPECT_EQ(regex.groupName(1), "");
    EXPECT_EQ(regex.groupName(2), "价格");
    EXPECT_EQ(regex.groupName(3), "n");
    EXPECT_EQ(regex.groupName(4), "");
    EXPECT_EQ(regex.groupNumber("价格"), 2u);
    EXPECT_EQ(regex.groupNumber("n"), 3u);
    EXPECT_EQ(regex.groupNumber("x"), std::nullopt);
    // An empty name finds nothing, although groupName gives empty text for group 1: the lookup
    // does not return unnamed groups.
    EXPECT_EQ(regex.groupNumber(""), std::nullopt);
    // Without named groups, \k<...> is plain text outside unicode mode, whatever the name.
    const auto literal = EcmaRegex(R"(\k<𝒜>)").firstMatch("ak<𝒜>");
    // The backslash before k drops out, so the match starts at the k and includes the angle
    // brackets.
    ASSERT_TRUE(literal);
    EXPECT_EQ(literal->text(), "k<𝒜>");
    // A fault elsewhere in a pattern with such a name is still found where it is.
    EXPECT_EQ(failureOf([] { EcmaRegex("(?<𝒜>.)[z-a]"); }), "正则表达式错误: 字符类中的范围顺序颠倒（位置 11）");
}

// Texts reach the engine by different roads (ASCII, short and long UTF-8, malformed bytes); the answers must not
// depend on the road. Offsets count UTF-16 code units.
TEST(EcmaRegex, subjects_giveTheSameAnswersWhateverTheirEncoding)
{
    struct Case {
        const char* name;
        const char* pattern;
        EcmaRegexOptions options;
        std::string subject;
        const char* expected; // JSON of renderWithIndex(allMatches) for the last two matches
    };
    // Long enough to put the matches far from the start. The first tag begins at 5000 and is 13
    // characters long, so after one space the second begins at 5014.
    const std::string asciiRun(5000, 'a');
    // Each round adds four code units but eight bytes, so the text is 4000 units and 8000 bytes
    // long. An offset counted in bytes could not pass for the right one.
    std::string wide;
    for (int i = 0; i < 1000; ++i)
        wide += "价😀a";
    // The last round starts at 3996, which puts the halves of its emoji at 3997 and 3998. Half a
    // pair has no UTF-8 form and is rendered as a question mark, while a malformed byte becomes
    // U+FFFD. The literal after \xFF is split because b is a hexadecimal digit and would otherwise
    // join the escape.
    const std::vector<Case> cases = {
        {"long-ascii", R"re(<a href="([^"]+)">)re", kPlain, asciiRun + R"(<a href="x1"> <a href="y2">)",
            R"([[5000,"<a href=\"x1\">","x1"],[5014,"<a href=\"y2\">","y2"]])"},
        {"long-utf8", R"re(<a href="([^"]+)">)re", kPlain, wide + R"(<a href="链接😀"> 价<a href="b">)",
            R"([[4000,"<a href=\"链接😀\">","链接😀"],[4017,"<a href=\"b\">","b"]])"},
        {"long-utf8-lookbehind-group-before-the-match", R"((?<=(价格：))(\d+))", kPlain,
            wide + "价格：12 价格：345",
            R"([[4003,"12","价格：","12"],[4009,"345","价格：","345"]])"},
        {"long-utf8-halves-of-a-pair", "[\\ud800-\\udbff]|[\\udc00-\\udfff]", kPlain, wide,
            R"([[3997,"?"],[3998,"?"]])"},
        {"long-utf8-unicode-mode", "😀a", kUnicode, wide, R"([[3993,"😀a"],[3997,"😀a"]])"},
        {"malformed-bytes-become-replacement-characters", ".", kPlain, "a\xFF" "b", "[[1,\"\uFFFD\"],[2,\"b\"]]"},
        {"long-malformed", "价(.)", kPlain, wide + "价\xC0", "[[3996,\"价?\",\"?\"],[4000,\"价\uFFFD\",\"\uFFFD\"]]"},
    };
    for (const auto& c : cases) {
        try {
            auto matches = EcmaRegex(c.pattern, c.options).allMatches(c.subject);
            // Some patterns match in each of the thousand rounds, so only the tail is compared.
            // The size check keeps end() - 2 from falling before the beginning when there are
            // fewer matches.
            if (matches.size() > 2)
                matches.erase(matches.begin(), matches.end() - 2);
            EXPECT_EQ(renderWithIndex(matches).dump(), Value::parse(c.expected).dump()) << c.name;
        } catch (const Failure& failure) {
            ADD_FAILURE() << c.name << ": " << failure.text();
        }
    }
}

namespace {

// Every match as [index, end, groups...], null for a group that took no part.
Value renderFully(const std::vector<EcmaMatch>& matches)
{
    Value list = Value::array();
    for (const auto& match : matches) {
        // Giving the end as well as the index compares the span itself, which matters where
        // different halves of a pair are both rendered as a question mark.
        Value entry = Value::array({match.index, match.end});
        for (const auto& group : match.groups)
            entry.push_back(group ? Value(*group) : Value());
        list.push_back(std::move(entry));
    }
    return list;
}

// Subjects made of pieces that patterns care about: ASCII classes, line terminators, white space beyond ASCII,
// Chinese, letters with case partners beyond ASCII, characters beyond U+FFFF, a byte order mark inside the text.
// Short ones, and a few long enough for the sixteen-byte scans.
std::vector<std::string> generatedSubjects()
{
    // Whole pieces such as an opening tag or a run of digits are listed beside single characters,
    // so that longer patterns find something to match in random text.
    static const char* const kPieces[] = {"a", "b", "c", "x", "A", "B", "X", "0", "1", "9", "-", "_", " ", "\n", "\r",
        "\t", "\v", "<", ">", "\"", "'", "=", "/", ".", "@", "价", "格", "：", "元", "中", "文", "é", "É", "ſ",
        "\u212A", "\u2028", "\u2029", "\u3000", "\u00A0", "\uFEFF", "😀", "😂", "𝒜", "<a href=\"", "\">", "<p>",
        "</p>", "href", "HREF", "2024-06", "abc", "aaaa"};
    // The fixed seed gives the same subjects on each run, so a failure can be repeated. The
    // standard defines this generator's sequence, and taking remainders avoids the distributions,
    // whose results may differ between libraries.
    std::mt19937 random(20261218);
    // Small edge cases are put in by hand because chance might not produce them.
    std::vector<std::string> subjects = {"", "a", "😀", "\n", "价"};
    const auto make = [&](std::size_t pieces, bool astral) {
        std::string subject;
        while (pieces > 0) {
            const std::string_view piece = kPieces[random() % std::size(kPieces)];
            // In UTF-8 a first byte of 0xF0 or more starts a character beyond U+FFFF. Such a piece
            // is skipped without counting it down, so the subject still gets the number of pieces
            // asked for.
            if (!astral && static_cast<unsigned char>(piece.front()) >= 0xF0)
                continue;
            subject += piece;
            --pieces;
        }
        return subject;
    };
    // From 0 to 23 pieces, so an empty subject can turn up here as well.
    for (int i = 0; i < 150; ++i)
        subjects.push_back(make(random() % 24, true));
    // Two of the four long subjects have no character beyond U+FFFF. The matcher may not decline
    // those outside unicode mode, so its long scans really are compared with the engine.
    for (const bool astral : {true, false, true, false})
        subjects.push_back(make(2000, astral));
    return subjects;
}

// Looks for the first byte of a four-byte sequence; continuation bytes lie below 0xC0 and cannot
// be mistaken for it.
bool hasAstral(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xF0; });
}

} // namespace

// Our own matcher against the engine, pattern by pattern of its subset, over the same subjects: every match, offset
// and group alike, for a global search and a first match. It may hand a subject to the engine only
// for a leading byte order mark, or outside unicode mode when characters beyond U+FFFF are about.
TEST(EcmaRegex, ownMatcher_answersAsTheEngineDoes)
{
    struct Case {
        const char* pattern;
        EcmaRegexOptions options;
    };
    constexpr EcmaRegexOptions kMultiLineDotAll {.multiLine = true, .dotAll = true};
    constexpr EcmaRegexOptions kUnicodeMultiLine {.multiLine = true, .unicode = true};
    // A new pattern has to lie within the subset or contain an alternative, since the loop below
    // sorts the rows by that alone.
    const std::vector<Case> cases = {
        {R"re(<a href="([^"]+)">)re", kPlain}, {R"((\d+)-(\d+))", kPlain}, {R"(\d+)", kPlain}, {R"(\w+)", kPlain},
        {R"(\s+)", kPlain}, {R"(\S+)", kPlain}, {R"(\W)", kPlain}, {R"(\D+?)", kPlain}, {"a*", kPlain},
        {"a*?", kPlain}, {"a+?b", kPlain}, {"x?", kPlain}, {"", kPlain}, {R"(^\w+)", kPlain}, {R"(\w+$)", kPlain},
        {"^$", kPlain}, {R"(\b\w+\b)", kPlain}, {R"(\B.)", kPlain}, {".", kPlain}, {".+", kPlain}, {".*?x", kPlain},
        {R"re([^"]*)re", kPlain}, {"[^]", kPlain}, {"a[]", kPlain}, {"(?:ab)c", kPlain}, {"[a-c-]+", kPlain},
        {R"([-\d]+)", kPlain}, {R"([\w.-]+@[\w.-]+)", kPlain}, {"a{2}", kPlain}, {"a{2,}", kPlain},
        {"a{1,3}?", kPlain}, {R"(\d{2,4})", kPlain}, {R"(价格：(\d+)元)", kPlain}, {"[一-龥]+", kPlain},
        {R"([^\x00-\x7F]+)", kPlain}, {R"(\u4ef7\x41?)", kPlain}, {R"((?<year>\d{4})-(?<月>\d\d))", kPlain},
        {"((a)b)(c*)", kPlain}, {R"(<p>([\s\S]*?)</p>)", kPlain}, {R"(<p>(.*)</p>)", kPlain},
        {R"(\/\.\*\0?)", kPlain}, {R"([\s\u3000]+\S)", kPlain}, {R"([^\s"'<>]+)", kPlain}, {"[^a-zA-Z0-9]{2,}", kPlain},
        {"abc", kIgnoreCase}, {"[a-z]+", kIgnoreCase}, {"[^a-z]+", kIgnoreCase}, {R"(\w+)", kIgnoreCase},
        {R"re(HREF="([^"]+)")re", kIgnoreCase}, {"[A-z]", kIgnoreCase}, {R"([^\W_]+)", kIgnoreCase},
        {"x*A", kIgnoreCase}, {R"(^\w+$)", kMultiLine}, {"^.*$", kMultiLine}, {"$", kMultiLine}, {"^", kMultiLine},
        {".+", kDotAll}, {"a.b", kDotAll}, {"^.+?$", kMultiLineDotAll}, {".", kUnicode}, {"😀+", kUnicode},
        {"[😀-😂]", kUnicode}, {R"(\u{1F600}|)", kUnicode}, {"[^a]", kUnicode}, {R"(\w+)", kUnicode}, {"", kUnicode},
        {"x*", kUnicode}, {R"(^[^\n]*$)", kUnicodeMultiLine}, {R"(\S+?\b)", kUnicode}, {"𝒜.", kUnicode},
    };
    // Built once, so that each pattern meets the same subjects.
    const auto subjects = generatedSubjects();
    for (const auto& c : cases) {
        const std::string label = std::string(c.pattern) + (c.options.ignoreCase ? " /i" : "")
            + (c.options.multiLine ? " /m" : "") + (c.options.dotAll ? " /s" : "") + (c.options.unicode ? " /u" : "");
        // Held in an optional so that it can be built inside the try block and still be used after
        // it.
        std::optional<EcmaRegex> regex;
        try {
            regex.emplace(c.pattern, c.options);
        } catch (const Failure& failure) {
            ADD_FAILURE() << label << ": " << failure.text();
            continue;
        }
        // Compiled separately from the regex so that its search can be called directly. Through
        // the regex, a subject it declined would be answered by the engine without a trace.
        const auto matcher = EcmaMatcher::compile(QString::fromUtf8(c.pattern), c.options);
        // A plain search for the character, which works because no pattern here has a literal bar
        // in a class or after a backslash. Adding one would send it down this branch by mistake.
        if (std::string_view(c.pattern).find('|') != std::string_view::npos) {
            EXPECT_FALSE(matcher) << label; // an alternative, within the table to show it stays with the engine
            EXPECT_FALSE(regex->hasOwnMatcher()) << label;
            continue;
        }
        // Ends the test on failure, because the matcher is dereferenced for each subject below.
        ASSERT_TRUE(matcher) << label;
        EXPECT_TRUE(regex->hasOwnMatcher()) << label;
        for (const auto& subject : subjects) {
            // This call goes past the small matcher even when the pattern has one; otherwise it
            // would be compared with itself.
            const auto engine = regex->allMatchesByEngine(subject);
            const auto own = matcher->search(subject, true);
            const auto first = matcher->search(subject, false);
            // An empty optional means the matcher declined the subject, which is not the same as
            // an empty list, its answer for no match.
            if (!own || !first) {
                // Only a mark at the very start counts. One further inside is an ordinary
                // character that the matcher has to handle.
                const bool byteOrderMark = subject.rfind("\xEF\xBB\xBF", 0) == 0;
                EXPECT_TRUE(byteOrderMark || (hasAstral(subject) && !c.options.unicode))
                    << label << " gave up on " << subject;
                continue;
            }
            EXPECT_EQ(renderFully(*own).dump(), renderFully(engine).dump()) << label << " on " << subject;
            // The engine's first match is cut from its global result. The minimum keeps the range
            // empty when there was no match at all.
            const std::vector<EcmaMatch> firstOfEngine(engine.begin(), engine.begin() + std::min<std::size_t>(1, engine.size()));
            EXPECT_EQ(renderFully(*first).dump(), renderFully(firstOfEngine).dump()) << label << " first on " << subject;
        }
    }
}

// Patterns outside the subset are the engine's; subjects the matcher cannot read as the engine does go to the
// engine too. Either way the answers are ECMAScript's.
TEST(EcmaRegex, outsideTheOwnMatcher_theEngineAnswers)
{
    struct Case {
        const char* name;
        const char* pattern;
        EcmaRegexOptions options;
        std::string subject;
        bool ownMatcher; // whether the pattern is in the subset
        const char* expected; // JSON of renderFully(allMatches)
    };
    // Each row ends with the engine for one of two reasons: the pattern does not compile for the
    // small matcher, or it does and the subject is declined. The leading byte order mark is
    // dropped before matching, so the a after it is at offset 0. In the last row, 120 digits can
    // be shared out among three greedy runs in 302,621 ways from the first start alone, and the
    // answer must still be no match.
    const std::vector<Case> cases = {
        {"alternative", "a|b", kPlain, "ab", false, R"([[0,1,"a"],[1,2,"b"]])"},
        {"quantified-group", "(ab)+", kPlain, "abab", false, R"([[0,4,"abab","ab"]])"},
        {"optional-group", "(a)?b", kPlain, "b", false, R"([[0,1,"b",null]])"},
        {"lookahead", "a(?=b)", kPlain, "acab", false, R"([[2,3,"a"]])"},
        {"backreference", R"((a)\1)", kPlain, "aa", false, R"([[0,2,"aa","a"]])"},
        {"property-escape", R"(\p{L}+)", kUnicode, "ab1", false, R"([[0,2,"ab"]])"},
        {"ignore-case-unicode", "k", kIgnoreCaseUnicode, "\u212A", false, "[[0,1,\"\u212A\"]]"},
        {"ignore-case-beyond-ascii", "é", kIgnoreCase, "É", false, R"([[0,1,"É"]])"},
        {"lone-brace-literal", "a{,2}", kPlain, "a{,2}", false, R"([[0,5,"a{,2}"]])"},
        {"octal-escape", R"(\101)", kPlain, "A", false, R"([[0,1,"A"]])"},
        {"surrogate-escape", R"(\ud83d)", kPlain, "😀", false, R"([[0,1,"?"]])"},
        {"class-escape-range-end", R"([\d-z]+)", kPlain, "1-z", false, R"([[0,3,"1-z"]])"},
        {"malformed-bytes", "a.", kPlain, "a\xFF", true, "[[0,2,\"a\uFFFD\"]]"},
        {"leading-byte-order-mark", "^.", kPlain, "\xEF\xBB\xBF" "a", true, R"([[0,1,"a"]])"},
        {"dot-over-half-a-pair", "^.", kPlain, "😀", true, R"([[0,1,"?"]])"},
        {"empty-match-before-a-pair", "x*", kPlain, "😀", true, R"([[0,0,""],[1,1,""],[2,2,""]])"},
        {"long-backtracking", R"(\d*\d*\d*x)", kPlain, std::string(120, '1'), true, "[]"},
    };
    for (const auto& c : cases) {
        try {
            EcmaRegex regex(c.pattern, c.options);
            // Keeps the border of the subset fixed, so a pattern that silently moves from one side
            // to the other is noticed even if its answers stay right.
            EXPECT_EQ(regex.hasOwnMatcher(), c.ownMatcher) << c.name;
            EXPECT_EQ(renderFully(regex.allMatches(c.subject)).dump(), Value::parse(c.expected).dump()) << c.name;
            // Skipped for patterns outside the subset. For the others the direct search must
            // decline, so a row whose subject the matcher can answer does not belong in this
            // table, however right the answer.
            if (const auto matcher = EcmaMatcher::compile(QString::fromUtf8(c.pattern), c.options)) {
                EXPECT_FALSE(matcher->search(c.subject, true)) << c.name << ": the matcher answered itself";
            }
        } catch (const Failure& failure) {
            ADD_FAILURE() << c.name << ": " << failure.text();
        }
    }
}
