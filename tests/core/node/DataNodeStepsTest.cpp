// The run steps of the operation, regex, string concatenation and object merge nodes, through the node frame.
#include "core/node/NodeStepSupport.h"

#include "node/WorkflowNodeObjectMerge.h"
#include "node/WorkflowNodeOperation.h"
#include "node/WorkflowNodeRegex.h"
#include "node/WorkflowNodeStringConcatenation.h"
#include "workflow/param/WorkflowValueConfigUserInput.h"

#include <optional>

using namespace tarnis;
using test::EngineFixture;
using test::readFrom;
using test::runNode;
using test::sourceNode;

namespace {

constexpr DataType kNumber = DataType::typeNumber;
constexpr DataType kInteger = DataType::typeInteger;
constexpr DataType kString = DataType::typeString;

// The input is the text as typed. std::nullopt means that nothing was entered, which is distinct
// from an empty text.
struct Operand {
    DataType type;
    std::optional<std::string> input;
};

void setOperand(const WorkflowParamPtr& param, const Operand& operand)
{
    // The type decides how the same text is read: "1" is a decimal under kNumber and a whole
    // number under kInteger.
    param->valueType = operand.type;
    param->inputValue = operand.input;
}

} // namespace

// ---- Operation ----

TEST(WorkflowNodeOperation, run_calculatesByOperandTypes)
{
    struct Case {
        const char* name;
        NumOperator op;
        Operand left;
        Operand right;
        const char* output; // JSON of the stored output; "" when the node fails
        const char* failure;
    };
    // Two whole numbers give a whole number except in a division, where 6 / 3 is 2.0. One decimal
    // operand makes the result decimal, as in 5 - 1.5 = 3.5. Text operands are judged by their
    // content: " 4 " and "5" are trimmed, read as integers and give 9, while "4" times "2.5" gives
    // 10.0. Zero is refused as a divisor in integer, decimal and text form. The left operand is
    // checked first, so when both are bad the message is about the left one.
    const std::vector<Case> cases = {
        {"numbers-give-decimal", NumOperator::plus, {kNumber, "1"}, {kNumber, "2"}, "3.0", ""},
        {"seven-by-two", NumOperator::division, {kNumber, "7"}, {kNumber, "2"}, "3.5", ""},
        {"integers-plus", NumOperator::plus, {kInteger, "40"}, {kInteger, "2"}, "42", ""},
        {"integers-minus", NumOperator::minus, {kInteger, "2"}, {kInteger, "5"}, "-3", ""},
        {"integers-times", NumOperator::times, {kInteger, "6"}, {kInteger, "7"}, "42", ""},
        {"integers-divide-to-decimal", NumOperator::division, {kInteger, "6"}, {kInteger, "3"}, "2.0", ""},
        {"integer-and-decimal", NumOperator::minus, {kInteger, "5"}, {kNumber, "1.5"}, "3.5", ""},
        {"integer-texts", NumOperator::plus, {kString, " 4 "}, {kString, "5"}, "9", ""},
        {"decimal-texts", NumOperator::times, {kString, "4"}, {kString, "2.5"}, "10.0", ""},
        {"divide-by-integer-zero", NumOperator::division, {kNumber, "1"}, {kInteger, "0"}, "",
            "Invalid argument(s): 除数不能为0"},
        {"divide-by-decimal-zero", NumOperator::division, {kInteger, "1"}, {kNumber, "0.0"}, "",
            "Invalid argument(s): 除数不能为0"},
        {"divide-by-zero-text", NumOperator::division, {kInteger, "1"}, {kString, "0"}, "",
            "Invalid argument(s): 除数不能为0"},
        {"left-empty", NumOperator::plus, {kNumber, ""}, {kNumber, "1"}, "", "Invalid argument(s): 左操作数格式错误"},
        {"left-absent-right-bad-too", NumOperator::plus, {kNumber, std::nullopt}, {kString, "x"}, "",
            "Invalid argument(s): 左操作数格式错误"},
        {"left-text-no-number", NumOperator::plus, {kString, "abc"}, {kNumber, "1"}, "",
            "Invalid argument(s): 左操作数格式错误"},
        {"right-not-a-number", NumOperator::minus, {kNumber, "1"}, {kNumber, "一"}, "",
            "Invalid argument(s): 右操作数格式错误"},
        {"right-text-no-number", NumOperator::minus, {kNumber, "1"}, {kString, "1,5"}, "",
            "Invalid argument(s): 右操作数格式错误"},
    };
    for (const auto& c : cases) {
        // Each case gets its own engine, because the check for a null output after a failure would
        // be disturbed by the result of an earlier run.
        EngineFixture f;
        auto node = f.add<WorkflowNodeOperation>();
        node->numOperator = c.op;
        setOperand(node->left(), c.left);
        setOperand(node->right(), c.right);
        // runNode returns the failure text, or an empty text on success, so one comparison covers
        // both outcomes.
        EXPECT_EQ(runNode(f, node), c.failure) << c.name;
        if (*c.failure == '\0') {
            // The dumped text is compared because it tells 3 from 3.0; a comparison of numbers
            // could accept either.
            EXPECT_EQ(f.output(node).dump(), c.output) << c.name;
        } else {
            EXPECT_TRUE(f.output(node).is_null()) << c.name;
        }
    }
}

TEST(WorkflowNodeOperation, run_operandFromNodeOutputAndFailureKeepsOutput)
{
    EngineFixture f;
    // The price is text in the source output, so the run also has to turn "12" into a number: 12 *
    // 0.5 gives 6.0.
    auto source = sourceNode(f, Value::parse(R"({"price":"12"})"));
    auto node = f.add<WorkflowNodeOperation>();
    readFrom(node->left(), source, "output.price");
    node->right()->inputValue = "0.5";
    node->numOperator = NumOperator::times;
    EXPECT_EQ(runNode(f, node), "");
    EXPECT_EQ(f.output(node).dump(), "6.0");

    // The same node runs again in the same engine, so the 6.0 of the first run is still stored
    // when the division fails.
    node->numOperator = NumOperator::division;
    node->right()->inputValue = "0";
    EXPECT_EQ(runNode(f, node), "Invalid argument(s): 除数不能为0");
    EXPECT_EQ(f.output(node).dump(), "6.0") << "a failed run leaves the output as it was";
}

// ---- Regex ----

namespace {

// The array flag chooses between one entry for the first match and a list with an entry for each
// match. Absent texts are kept apart from empty ones.
struct RegexCase {
    const char* name;
    std::optional<std::string> regex;
    std::optional<std::string> source;
    std::optional<std::string> format;
    bool array;
    const char* output; // JSON of the stored output; "" when the node fails
    const char* failure;
};

void runRegexCases(const std::vector<RegexCase>& cases)
{
    for (const auto& c : cases) {
        EngineFixture f;
        auto node = f.add<WorkflowNodeRegex>();
        node->regex()->inputValue = c.regex;
        node->source()->inputValue = c.source;
        node->format = c.format;
        node->setOutputParamValueType(c.array, DataType::typeString);
        EXPECT_EQ(runNode(f, node), c.failure) << c.name;
        if (*c.failure == '\0') {
            // The expected text is parsed and dumped again, so its layout in the table does not
            // matter. This happens on success only, since the empty text of a failing case is not
            // valid JSON.
            EXPECT_EQ(f.output(node).dump(), Value::parse(c.output).dump()) << c.name;
        }
    }
}

} // namespace

TEST(WorkflowNodeRegex, run_recomposesEveryMatch)
{
    // Two capture groups, so $1 and $2 are the valid references in templates used with this
    // expression.
    const char* pairs = R"((\d+)-(\d+))";
    // For "1-2 and 3-4" the template "$2/$1" gives 2/1 and then 4/3. The digits after a dollar are
    // read as one number: $02 is group 2, and $10 is group 10, not group 1 followed by a 0. A
    // dollar without a digit is copied, so in "$$1" the first one stays and $1 becomes x. Group 0
    // is refused like one above the count. A blank source is reported before a blank template, and
    // the ideographic and no-break spaces count as blank.
    const std::vector<RegexCase> cases = {
        {"single-takes-first-match", pairs, "1-2 and 3-4", "$2/$1", false, R"({"result":"2/1"})", ""},
        {"array-takes-all", pairs, "1-2 and 3-4", "$2/$1", true, R"([{"result":"2/1"},{"result":"4/3"}])", ""},
        {"no-match-single-is-nothing", pairs, "无数字", "$1", false, "null", ""},
        {"no-match-array-is-empty", pairs, "无数字", "$1", true, "[]", ""},
        {"dollar-without-digit-copied", "(x)", "x", "$a-$-$$1", false, R"({"result":"$a-$-$x"})", ""},
        {"leading-zero-group-number", pairs, "1-2", "$02", false, R"({"result":"2"})", ""},
        {"group-above-count", pairs, "1-2", "$3", false, "", "Invalid argument(s): 捕获组 3 不存在，最大可用组是 2"},
        {"group-zero", pairs, "1-2", "$0", false, "", "Invalid argument(s): 捕获组 0 不存在，最大可用组是 2"},
        {"two-digit-group", pairs, "1-2", "$10", false, "", "Invalid argument(s): 捕获组 10 不存在，最大可用组是 2"},
        {"no-expression", std::nullopt, "1-2", "$1", false, "", "缺少正则表达式"},
        {"no-source", pairs, std::nullopt, "$1", false, "", "请指定提取源"},
        {"blank-source-with-empty-template", pairs, " \t\n", "", false, "", "请指定提取源"},
        {"ideographic-blank-source", pairs, "\u3000\u00a0", "$1", false, "", "请指定提取源"},
        {"no-template", pairs, "1-2", std::nullopt, false, "", "重组模板必须填写"},
        {"blank-template", pairs, "1-2", "\u3000 ", false, "", "重组模板必须填写"},
        {"invalid-expression", "(a", "a", "$1", false, "", "正则表达式错误: 缺少右括号（位置 2）"},
    };
    runRegexCases(cases);
}

// A group that took no part in the match is an error, not an empty text: (a)|(b) on "b" fails with
// $1 and works with $2. For the same reason "$1$2" fails on "12" when the optional unit is
// missing.
TEST(WorkflowNodeRegex, run_followsEcmaScriptSemantics)
{
    // Without a multiline mode, ^ and $ mean the ends of the whole text, and $ does not match
    // before a final line break, so "12\n34\n" gives an empty list. The class [^] takes line
    // breaks, while the dot does not. In the negative lookahead the \d is needed: without it,
    // "12元" could still match as "1", because the next character is 2. Here just 34 is left. The
    // last case has 5000 letters and a closing b that rules out a match; the run must end with a
    // message instead of trying every split.
    const std::vector<RegexCase> cases = {
        {"non-participating-group-fails", "(a)|(b)", "b", "$1", true, "", "Invalid argument(s): 捕获组 1 没有匹配到内容"},
        {"participating-group-of-alternation", "(a)|(b)", "b", "$2", true, R"([{"result":"b"}])", ""},
        {"optional-group-unmatched-fails", R"((\d+)(元)?)", "12", "$1$2", true, "",
            "Invalid argument(s): 捕获组 2 没有匹配到内容"},
        {"dollar-at-the-very-end", R"((\d+)$)", "12\n34", "$1", true, R"([{"result":"34"}])", ""},
        {"dollar-not-before-final-newline", R"((\d+)$)", "12\n34\n", "$1", true, "[]", ""},
        {"caret-only-at-start", R"(^(\d+))", "12\n34", "$1", true, R"([{"result":"12"}])", ""},
        {"negated-empty-class-crosses-lines", "<p>([^]*?)</p>", "<p>a\nb</p><p>c</p>", "$1", true,
            R"([{"result":"a\nb"},{"result":"c"}])", ""},
        {"dot-stops-at-line-end", "<p>(.*?)</p>", "<p>a\nb</p><p>c</p>", "$1", true, R"([{"result":"c"}])", ""},
        {"unicode-escape", R"(\u0041(\d))", "A1 B2 A3", "$1", true, R"([{"result":"1"},{"result":"3"}])", ""},
        {"lookahead", R"((\d+)(?=元))", "12元 34美元 56元", "$1", true, R"([{"result":"12"},{"result":"56"}])", ""},
        {"negative-lookahead", R"((\d+)(?![\d元]))", "12元 34美元", "$1", true, R"([{"result":"34"}])", ""},
        {"lazy-quantifier", "<(.+?)>", "<a><b>", "$1", true, R"([{"result":"a"},{"result":"b"}])", ""},
        {"greedy-quantifier", "<(.+)>", "<a><b>", "$1", true, R"([{"result":"a><b"}])", ""},
        {"case-sensitive", "(abc)", "ABC abc", "$1", true, R"([{"result":"abc"}])", ""},
        {"digit-class-is-ascii", R"((\d+))", "１２34", "$1", true, R"([{"result":"34"}])", ""},
        {"catastrophic-pattern-on-long-input-fails", "(a+)+$", std::string(5000, 'a') + "b", "$1", true, "",
            "正则表达式匹配超出限制（回溯过多），请简化表达式或缩短文本"},
    };
    runRegexCases(cases);
}

TEST(WorkflowNodeRegex, run_namesEntriesByOutFieldAndKeepsOutputOnFailure)
{
    EngineFixture f;
    auto node = f.add<WorkflowNodeRegex>();
    // The name of the output field becomes the key of the entry, in place of the "result" seen in
    // the other cases.
    node->outField()->name = "编号";
    node->regex()->inputValue = R"(No\.(\d+))";
    node->source()->inputValue = "No.7 No.8";
    // The source holds two matches, but a single output takes the first, so the text is "#7"; the
    // # is copied as it stands.
    node->format = "#$1";
    EXPECT_EQ(runNode(f, node), "");
    EXPECT_EQ(f.output(node).dump(), R"({"编号":"#7"})");

    // The expression has one group, so $2 fails and the entry from the first run must remain.
    node->format = "$2";
    EXPECT_EQ(runNode(f, node), "Invalid argument(s): 捕获组 2 不存在，最大可用组是 1");
    EXPECT_EQ(f.output(node).dump(), R"({"编号":"#7"})") << "a failed run leaves the output as it was";
}

// ---- String concatenation ----

TEST(WorkflowNodeStringConcatenation, run_fillsTemplate)
{
    struct Sub {
        std::string name;
        DataType type;
        std::optional<std::string> input;
    };
    struct Case {
        const char* name;
        std::optional<std::string> pattern;
        std::vector<Sub> subs;
        const char* output; // JSON; "" when the node fails
        const char* failure;
    };
    // A placeholder may occur more than once, and a parameter without a value is filled in as
    // empty text, so x and nothing give "x--x". A number typed as 2 is inserted as 2.0, an integer
    // 3 as 3. Inserted text is not interpreted: "$1" stays as it is, as does a placeholder without
    // a parameter. An empty pattern is allowed and gives an empty text, whereas an absent one
    // fails.
    const std::vector<Case> cases = {
        {"value-missing-gives-empty", "{{a}}-{{b}}-{{a}}", {{"a", kString, "x"}, {"b", kString, std::nullopt}},
            R"("x--x")", ""},
        {"empty-pattern", "", {{"a", kString, "x"}}, R"("")", ""},
        {"absent-pattern", std::nullopt, {}, "", "拼接模板必须填写"},
        {"numbers-in-text-form", "{{n}}|{{i}}", {{"n", kNumber, "2"}, {"i", kInteger, "3"}}, R"("2.0|3")", ""},
        {"unknown-placeholder-stays", "{{a}}{{z}}", {{"a", kString, "$1"}}, R"("$1{{z}}")", ""},
    };
    for (const auto& c : cases) {
        EngineFixture f;
        auto node = f.add<WorkflowNodeStringConcatenation>();
        node->pattern = c.pattern;
        for (const auto& sub : c.subs) {
            // The user input config makes the parameter take its value from inputValue and not
            // from another node.
            auto param = node->inputParam()->newSubParam(std::make_shared<WorkflowValueConfigUserInput>());
            param->name = sub.name;
            param->valueType = sub.type;
            param->inputValue = sub.input;
        }
        EXPECT_EQ(runNode(f, node), c.failure) << c.name;
        if (*c.failure == '\0') {
            EXPECT_EQ(f.output(node).dump(), c.output) << c.name;
        }
    }
}

TEST(WorkflowNodeStringConcatenation, run_insertsTextFormOfNodeOutputs)
{
    EngineFixture f;
    auto source = sourceNode(f, Value::parse(R"({"map":{"k":"v","n":1.5},"list":[1,"b"]})"));
    auto node = f.add<WorkflowNodeStringConcatenation>();
    node->pattern = "{{m}} / {{l}}";
    // Created without a config of its own; readFrom then points it at a path in the source output.
    auto map = node->inputParam()->newSubParam();
    map->name = "m";
    map->valueType = DataType::typeObject;
    readFrom(map, source, "output.map");
    auto list = node->inputParam()->newSubParam();
    list->name = "l";
    list->valueType = DataType::typeArrayString;
    readFrom(list, source, "output.list");
    EXPECT_EQ(runNode(f, node), "");
    // The text form of maps and lists is not JSON: keys and texts have no quotes, and a blank
    // follows each colon and comma. The 1 in the mixed list appears as plain 1.
    EXPECT_EQ(f.output(node), "{k: v, n: 1.5} / [1, b]");
}

// ---- Object merge ----

TEST(WorkflowNodeObjectMerge, run_mergesSourcesInOrder)
{
    struct Source {
        DataType type;
        const char* path; // into the source node's output; nullptr for a typed-in value "1"
    };
    struct Case {
        const char* name;
        std::vector<Source> sources;
        const char* output; // JSON; "" when the node fails
        const char* failure;
    };
    // A later source overwrites the value of a key but not its place: {"a":1,"b":2} followed by b
    // = 5 gives a, b with 5, and the reverse order gives b, a with 2. A scalar takes the last
    // segment of its path as key, so output.x.b becomes b; a typed-in value has no path and fails.
    // Arrays and missing values are skipped, and with no sources the result is an empty map.
    const std::vector<Case> cases = {
        {"object-then-integer", {{DataType::typeObject, "output.ab"}, {kInteger, "output.x.b"}}, R"({"a":1,"b":5})",
            ""},
        {"integer-then-object", {{kInteger, "output.x.b"}, {DataType::typeObject, "output.ab"}}, R"({"b":2,"a":1})",
            ""},
        {"scalars-keyed-by-last-segment", {{kString, "output.name"}, {DataType::typeBoolean, "output.flag"}},
            R"({"name":"张三","flag":true})", ""},
        {"arrays-and-nothing-skipped",
            {{DataType::typeArrayInteger, "output.list"}, {kString, "output.missing"}, {kNumber, "output.x.b"}},
            R"({"b":5.0})", ""},
        {"nothing-merged-is-empty-map", {}, "{}", ""},
        {"typed-in-scalar-has-no-key", {{kInteger, nullptr}}, "", "参数名缺失"},
        {"object-type-holding-text", {{DataType::typeObject, "output.name"}}, "",
            "类型不符：需要对象，实际是文本"},
    };
    for (const auto& c : cases) {
        EngineFixture f;
        // The 5 and the true are stored as text, so the expected 5, 5.0 and true also show that a
        // scalar is converted to the type of its parameter before it is merged.
        auto source = sourceNode(f,
            Value::parse(R"({"ab":{"a":1,"b":2},"x":{"b":"5"},"name":"张三","flag":"true","list":[1,2]})"));
        auto node = f.add<WorkflowNodeObjectMerge>();
        for (const auto& s : c.sources) {
            auto param = node->inputParam()->newSubParam();
            param->valueType = s.type;
            // A null path marks a typed-in value; the parameter then needs a user input config in
            // place of a path to read from.
            if (s.path) {
                readFrom(param, source, s.path);
            } else {
                param->valueConfig = std::make_shared<WorkflowValueConfigUserInput>();
                param->inputValue = "1";
            }
        }
        // Comparing the dumped text afterwards also checks the order of the merged keys.
        EXPECT_EQ(runNode(f, node), c.failure) << c.name;
        if (*c.failure == '\0') {
            EXPECT_EQ(f.output(node).dump(), c.output) << c.name;
        }
    }
}
