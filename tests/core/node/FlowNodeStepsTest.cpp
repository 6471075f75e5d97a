// The node frame and the run steps of the condition, waiting and input nodes.
#include "core/node/NodeStepSupport.h"

#include "common/GlobalContext.h"
#include "node/WorkflowNodeCondition.h"
#include "node/WorkflowNodeInput.h"
#include "node/WorkflowNodeObjectMerge.h"
#include "node/WorkflowNodeTable.h"
#include "node/WorkflowNodeWaiting.h"
#include "workflow/param/WorkflowValueConfigRuntime.h"
#include "workflow/param/WorkflowValueConfigUserInput.h"

#include <qcoro/qcorotimer.h>

#include <functional>

using namespace tarnis;
using test::EngineFixture;
using test::readFrom;
using test::runNode;
using test::sourceNode;

// ---- The frame ----

TEST(NodeFrame, resolveParamValue_bySource)
{
    // The setup runs inside the loop, once the fixture and its source node exist. That is why the
    // source is handed in as an argument and not captured when the table is built.
    struct Case {
        const char* name;
        std::function<void(WorkflowParam&, const WorkflowNodePtr& source)> setup;
        Value expected;
    };
    // Points a parameter at a path in the source's output. The declared type matters as much as
    // the path, because resolving converts what it finds there.
    auto fromSource = [](DataType type, const char* path) {
        return [type, path](WorkflowParam& p, const WorkflowNodePtr& source) {
            p.valueType = type;
            p.valueConfig = std::make_shared<WorkflowValueConfigNoteOutput>(source->id, path);
        };
    };
    // The typed-in counterpart: the text sits in inputValue and the source node is ignored.
    auto typedIn = [](DataType type, const char* text) {
        return [type, text](WorkflowParam& p, const WorkflowNodePtr&) {
            p.valueType = type;
            p.valueConfig = std::make_shared<WorkflowValueConfigUserInput>();
            p.inputValue = text;
        };
    };
    // The source holds n as the text "12" and x as 1.5, so an integer parameter resolves them to
    // 12 and 1. In "output.list.[].k" the empty brackets take the first element, which gives
    // "first". Typed-in text that does not parse as the declared type, and the word null in any
    // letter case, resolve to null and not to a failure.
    const std::vector<Case> cases = {
        {"text-12-into-integer", fromSource(DataType::typeInteger, "output.n"), 12},
        {"decimal-into-integer-truncates", fromSource(DataType::typeInteger, "output.x"), 1},
        {"map-by-path", fromSource(DataType::typeObject, "output.obj"), Value::parse(R"({"k":"v"})")},
        {"first-array-element", fromSource(DataType::typeString, "output.list.[].k"), "first"},
        {"path-to-nothing-gives-nothing", fromSource(DataType::typeString, "output.missing"), nullptr},
        {"missing-source-node-id-left-unchanged",
            [](WorkflowParam& p, const WorkflowNodePtr&) {
                // With no node id there is nothing to look up, so the value set beforehand has to
                // survive the run.
                p.valueConfig = std::make_shared<WorkflowValueConfigNoteOutput>();
                p.runtimeValue = "保留";
            },
            "保留"},
        {"source-without-output-gives-default-unconverted",
            [](WorkflowParam& p, const WorkflowNodePtr&) {
                // The integer type is set on purpose: a converted default would dump as 7, while
                // the expected text "7" keeps its quotes. The earlier runtime value 3 shows that
                // the default replaces what was there.
                p.valueType = DataType::typeInteger;
                p.valueConfig = std::make_shared<WorkflowValueConfigNoteOutput>(std::string("没有这个节点"), "output");
                p.runtimeValue = 3;
                p.defaultValue = "7";
            },
            "7"},
        {"typed-in-number", typedIn(DataType::typeNumber, "2.50"), 2.5},
        {"typed-in-not-a-number", typedIn(DataType::typeNumber, "abc"), nullptr},
        {"typed-in-null-text", typedIn(DataType::typeString, "NuLL"), nullptr},
        {"typed-in-boolean", typedIn(DataType::typeBoolean, "true"), true},
        {"runtime-source-keeps-value",
            [](WorkflowParam& p, const WorkflowNodePtr&) {
                // A value supplied at run time is already in place before the node runs, so
                // resolving must neither clear nor replace it.
                p.valueConfig = std::make_shared<WorkflowValueConfigRuntime>();
                p.runtimeValue = 5;
            },
            5},
    };
    for (const auto& c : cases) {
        // A fresh fixture for each case keeps stored outputs and parameters of one case out of the
        // next.
        EngineFixture f;
        auto source = sourceNode(f, Value::parse(R"({"n":"12","x":1.5,"obj":{"k":"v"},"list":[{"k":"first"}]})"));
        auto reader = f.add<WorkflowNodeEnd>("读者");
        auto param = reader->inputParam()->newSubParam();
        c.setup(*param, source);
        // Running the reader is what resolves its input parameters. An empty string from runNode
        // means the node did not fail.
        EXPECT_EQ(runNode(f, reader), "") << c.name;
        // Comparing the dumped text tells the number 7 from the text "7" and shows null as a
        // visible value.
        EXPECT_EQ(param->runtimeValue.dump(), c.expected.dump()) << c.name;
    }
}

// The group gets no source of its own; only the leaf below it reads from a node. The leaf turns
// from the text "4" into 4 only if resolving descends through the object parameter.
TEST(NodeFrame, resolveParamValue_reachesEveryDepth)
{
    EngineFixture f;
    auto source = sourceNode(f, Value::parse(R"({"n":"4"})"));
    auto reader = f.add<WorkflowNodeEnd>("读者");
    auto group = reader->inputParam()->newSubParam();
    group->valueType = DataType::typeObject;
    auto leaf = group->newSubParam();
    leaf->valueType = DataType::typeInteger;
    readFrom(leaf, source, "output.n");
    EXPECT_EQ(runNode(f, reader), "");
    EXPECT_EQ(leaf->runtimeValue, 4);
}

TEST(NodeFrame, setOutputData_storesUnderOutputNameForDataPaths)
{
    EngineFixture f;
    auto writer = f.add<WorkflowNodeEnd>("写入者");
    // The writer never runs here: storing its output is enough for another node to read it by
    // path.
    writer->setOutputData(Value::parse(R"({"a":1})"));
    ASSERT_NE(f.context().getNodeOutputData(writer->id), nullptr);
    // The stored value is wrapped in an object keyed by the output parameter's name, which is why
    // the reader below asks for "output.a" and not for "a".
    EXPECT_EQ(f.context().getNodeOutputData(writer->id)->dump(), R"({"output":{"a":1}})");

    auto reader = f.add<WorkflowNodeEnd>("读者");
    auto param = reader->inputParam()->newSubParam();
    param->valueType = DataType::typeInteger;
    readFrom(param, writer, "output.a");
    EXPECT_EQ(runNode(f, reader), "");
    EXPECT_EQ(param->runtimeValue, 1);

    // The output parameter's name is the first segment of the paths into it.
    writer->outputParam()->name = "结果";
    // The name is applied at the moment of storing, so the output has to be set again after the
    // rename. The second store replaces the first: no "output" key is left beside the new one.
    writer->setOutputData(2);
    EXPECT_EQ(f.context().getNodeOutputData(writer->id)->dump(), R"({"结果":2})");
    // A path made of the name alone yields the whole stored output, here the plain number 2.
    readFrom(param, writer, "结果");
    EXPECT_EQ(runNode(f, reader), "");
    EXPECT_EQ(param->runtimeValue, 2);
}

TEST(NodeFrame, failureText_showsKindPrefix)
{
    // Each maker returns a node prepared to fail, and the text is the exact message including its
    // prefix, if it has one.
    struct Case {
        const char* name;
        std::function<WorkflowNodePtr(EngineFixture&)> make;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"exception-operator-invalid-for-boolean",
            [](EngineFixture& f) {
                auto source = sourceNode(f, Value::parse(R"({"flag":true})"));
                auto condition = f.add<WorkflowNodeCondition>();
                // A new condition already has one branch with one comparison, so index 0 is valid
                // without adding anything.
                auto comparison = condition->outSlots[0]->expression->expressions[0];
                // A comparison holds the ids of its operands, not the operands. The parameters
                // themselves live among the condition's inputs and are looked up by id.
                auto left = condition->inputParamFromId(comparison->left);
                left->valueType = DataType::typeBoolean;
                readFrom(left, source, "output.flag");
                return condition; // the branch still compares with "equal"
            },
            "Exception: 未知的操作符: equal"},
        {"plain-table-unbound", [](EngineFixture& f) { return f.add<WorkflowNodeTable>(); }, "未绑定数据表"},
        {"argument-error-division-by-zero",
            [](EngineFixture& f) {
                auto node = f.add<WorkflowNodeOperation>();
                // The operands are typed in as text and become numbers on resolving, so the
                // failure comes from dividing 1 by 0 and not from reading the input.
                node->numOperator = NumOperator::division;
                node->left()->inputValue = "1";
                node->right()->inputValue = "0";
                return node;
            },
            "Invalid argument(s): 除数不能为0"},
        {"type-failure-merge-of-list-as-object",
            [](EngineFixture& f) {
                auto source = sourceNode(f, Value::parse("[1]"));
                auto node = f.add<WorkflowNodeObjectMerge>();
                auto param = node->inputParam()->newSubParam();
                param->valueType = DataType::typeObject;
                // The path "output" hands over the whole list [1], while the parameter is declared
                // as an object.
                readFrom(param, source, "output");
                return node;
            },
            "类型不符：需要对象，实际是列表"},
    };
    for (const auto& c : cases) {
        EngineFixture f;
        auto node = c.make(f);
        EXPECT_EQ(runNode(f, node), c.text) << c.name;
        // The state is read after runNode, since the run is what fills in executionResult.
        EXPECT_EQ(node->executionResult.state, NodeExecutionState::failed) << c.name;
    }
}

// ---- Condition ----

namespace {

// A condition whose branch i matches when the source's output.<keys[i]> is the text "yes".
std::shared_ptr<WorkflowNodeCondition> conditionOn(
    EngineFixture& f, const WorkflowNodePtr& source, const std::vector<std::string>& keys)
{
    auto condition = f.add<WorkflowNodeCondition>();
    // The loop only tops up: a condition that already has enough branches stays as it is, so one
    // key uses the branch a new condition comes with.
    while (condition->outSlots.size() < keys.size())
        condition->newOutSlot();
    test::pumpEvents(); // the canvas adds the new branches' ports when their events arrive
    for (std::size_t i = 0; i < keys.size(); ++i) {
        auto comparison = condition->outSlots[i]->expression->expressions[0];
        readFrom(condition->inputParamFromId(comparison->left), source, "output." + keys[i]);
        // The right operand is typed in and the left one is read from the source. With the default
        // comparison "equal", the branch matches on exactly this text.
        condition->inputParamFromId(comparison->right)->inputValue = "yes";
    }
    return condition;
}

} // namespace

TEST(WorkflowNodeCondition, run_outputsMatchedSnapshotsAndEngineFollowsEveryMatch)
{
    // The output names the matched branches, while ran tells which successors the engine started.
    // The two are checked separately because a correct text does not prove that the right links
    // were followed.
    struct Case {
        const char* name;
        const char* values;
        bool secondWithoutExpression;
        const char* output;
        std::vector<bool> ran; // successors of branches 1 to 3 and of the else slot
    };
    // The output has one line per matched branch in branch order, joined by line breaks. A branch
    // without an expression matches and adds an empty line: after the first branch that gives
    // "来源.output.a" plus a trailing break, and on its own it gives an empty string. The else slot
    // is taken only when no branch matches.
    const std::vector<Case> cases = {
        {"first-and-third", R"({"a":"yes","b":"no","c":"yes"})", false, "来源.output.a\n来源.output.c",
            {true, false, true, false}},
        {"all", R"({"a":"yes","b":"yes","c":"yes"})", false, "来源.output.a\n来源.output.b\n来源.output.c",
            {true, true, true, false}},
        {"none-goes-to-else", R"({"a":"no","b":"no","c":"no"})", false, "否则分支", {false, false, false, true}},
        {"missing-values-match-nothing", "{}", false, "否则分支", {false, false, false, true}},
        {"branch-without-expression-always-matches-with-empty-line", R"({"a":"yes","b":"no","c":"no"})", true,
            "来源.output.a\n", {true, true, false, false}},
        {"only-branch-without-expression", R"({"a":"no","c":"no"})", true, "", {false, true, false, false}},
    };
    for (const auto& c : cases) {
        EngineFixture f;
        auto source = sourceNode(f, Value::parse(c.values));
        auto condition = conditionOn(f, source, {"a", "b", "c"});
        // The expression can be dropped only after conditionOn has finished, because that helper
        // goes through the expression of the branches it wires.
        if (c.secondWithoutExpression)
            condition->outSlots[1]->expression.reset();
        f.link(f.begin(), condition);
        std::vector<std::shared_ptr<WorkflowNodeOperation>> successors;
        // Slots 0 to 2 belong to the three branches, and slot 3, just past them, is the else slot.
        for (std::size_t slot = 0; slot < 4; ++slot) {
            successors.push_back(f.counter("分支" + std::to_string(slot)));
            f.link(condition, successors.back(), slot);
        }
        EXPECT_TRUE(f.run()) << c.name;
        EXPECT_EQ(f.output(condition), c.output) << c.name;
        // A successor that ran once outputs 1.0. One that was not reached, or ran twice, does not
        // compare equal, so this also catches a branch followed more than once.
        for (std::size_t slot = 0; slot < 4; ++slot)
            EXPECT_EQ(f.output(successors[slot]) == 1.0, c.ran[slot]) << c.name << " slot " << slot;
    }
}

TEST(WorkflowNodeCondition, run_namesSourcesThroughTheRunningContext)
{
    // Run on its own while no context is registered as the current one: names still come from the run's graph.
    EngineFixture f;
    // The source gets a name other than the "来源" seen in the neighbouring tests, so the expected
    // text can only come from this node in this graph.
    auto source = sourceNode(f, Value::parse(R"({"a":"yes"})"), "打开页面");
    auto condition = conditionOn(f, source, {"a"});
    WorkflowRunContext::unregisterCurrent(&f.context());
    EXPECT_EQ(runNode(f, condition), "");
    EXPECT_EQ(f.output(condition), "打开页面.output.a");
}

TEST(WorkflowNodeCondition, run_missingOperandFailsBeforeOwnStep)
{
    EngineFixture f;
    auto source = sourceNode(f, Value::parse(R"({"a":"yes"})"));
    auto condition = conditionOn(f, source, {"a"});
    // The first run succeeds and leaves an output behind. That output is the marker that shows
    // later whether the second run wrote anything.
    ASSERT_EQ(runNode(f, condition), "");
    EXPECT_EQ(f.output(condition), "来源.output.a");

    auto comparison = condition->outSlots[0]->expression->expressions[0];
    // The comparison keeps the id of the removed parameter, so the lookup comes back without an
    // operand and the node fails.
    condition->inputParam()->removeSubParam(*condition->inputParamFromId(comparison->right));
    // The source now says "no": had the step still run, the output would have become the else text
    // and not stayed as it was. The context takes the value already wrapped under "output", unlike
    // setOutputData, which adds the wrapping itself.
    f.context().setNodeOutputData(source->id, Value::parse(R"({"output":{"a":"no"}})"));
    EXPECT_EQ(runNode(f, condition), "参数丢失");
    EXPECT_EQ(f.output(condition), "来源.output.a") << "the step that writes the output did not run";
}

// ---- Waiting ----

TEST(WorkflowNodeWaiting, waitDuration_fromResolvedInput)
{
    struct Case {
        const char* name;
        std::optional<std::string> input;
        // The count needs 64 bits: 3000000000 is above 2147483647, the largest signed 32-bit
        // value.
        std::int64_t milliseconds;
    };
    // Input that yields no number falls back to 1000 ms, whether it is empty, absent or
    // unreadable. A negative number is a number, so it does not take the fallback and ends up as
    // 0.
    const std::vector<Case> cases = {
        {"empty-waits-a-second", "", 1000},
        {"absent-waits-a-second", std::nullopt, 1000},
        {"not-a-number-waits-a-second", "abc", 1000},
        {"decimal-truncated", "2.7", 2},
        {"whole", "250", 250},
        {"negative-waits-nothing", "-5", 0},
        {"longer-than-a-timer-interval-kept", "3000000000", 3000000000},
    };
    for (const auto& c : cases) {
        EngineFixture f;
        auto node = f.add<WorkflowNodeWaiting>();
        node->duration()->inputValue = c.input;
        // Resolving directly, without running the node, checks the duration without waiting for
        // it; the last case would otherwise take over a month.
        node->resolveParamValue(f.context(), *node->inputParam());
        EXPECT_EQ(node->waitDuration().count(), c.milliseconds) << c.name;
    }
}

TEST(WorkflowNodeWaiting, run_decimalInputWaitsItsWholePart)
{
    EngineFixture f;
    auto source = sourceNode(f, Value::parse(R"({"ms":"2.7"})"));
    auto node = f.add<WorkflowNodeWaiting>();
    readFrom(node->duration(), source, "output.ms");
    EXPECT_EQ(runNode(f, node), "");
    // The text "2.7" is already cut to 2 when the parameter is resolved, so the wait is computed
    // from a whole number.
    EXPECT_EQ(node->duration()->runtimeValue.dump(), "2");
    EXPECT_EQ(node->waitDuration().count(), 2);
}

// ---- Input ----

namespace {

// Answers the text dialog one event-loop turn later, as a real dialog would, and records what it was asked.
class ScriptedDialogHost final : public DialogHost {
public:
    // An absent answer stands for a cancelled dialog, which differs from an answer that is an
    // empty string.
    explicit ScriptedDialogHost(std::optional<std::string> answer)
        : _answer(std::move(answer))
    {
    }

    // Parameters are named: g++ 12 frees unnamed by-value parameters of a coroutine twice.
    QCoro::Task<std::optional<std::string>> textInputDialog(
        std::string title, std::optional<std::string> initialValue) override
    {
        (void)initialValue;
        titles.push_back(title);
        // The hook is called before the first suspension, while the asking node still waits for
        // its answer, so a test can look at the node in mid-run.
        if (whileOpen)
            whileOpen();
        auto turn = QCoro::sleepFor(std::chrono::milliseconds(0));
        co_await std::move(turn);
        co_return _answer;
    }

    std::vector<std::string> titles;
    std::function<void()> whileOpen;

private:
    std::optional<std::string> _answer;
};

// Installs the host globally for one block. The destructor clears the pointer and does not restore
// an earlier one, so scopes must not be nested. The host has to be declared before the scope, so
// that it is destroyed after the pointer to it is gone.
struct HostScope {
    explicit HostScope(DialogHost* host) { GlobalContext::instance().editorContext = host; }
    ~HostScope() { GlobalContext::instance().editorContext = nullptr; }
};

} // namespace

TEST(WorkflowNodeInput, run_asksAndPublishesTheAnswer)
{
    struct Case {
        const char* name;
        std::optional<std::string> answer;
        DataType valueType;
        const char* failure;
        const char* output; // JSON of the stored output, "null" for none
    };
    // An empty answer is published as an empty text, while a cancel fails the node and stores no
    // output. The answer "12" is stored as the number 12 because the parameter's type is integer.
    const std::vector<Case> cases = {
        {"empty-answer-is-valid", "", DataType::typeString, "", R"({"value":""})"},
        {"text", "张三", DataType::typeString, "", R"({"value":"张三"})"},
        {"converted-by-value-type", "12", DataType::typeInteger, "", R"({"value":12})"},
        {"cancel", std::nullopt, DataType::typeString, "用户取消数据", "null"},
    };
    for (const auto& c : cases) {
        EngineFixture f;
        auto node = f.add<WorkflowNodeInput>();
        node->inputValueParam()->valueType = c.valueType;
        ScriptedDialogHost host(c.answer);
        HostScope scope(&host);
        // Stays empty if the dialog never opens, in which case the comparison with running fails
        // too.
        std::optional<NodeExecutionState> stateWhileOpen;
        host.whileOpen = [&] { stateWhileOpen = node->executionResult.state; };

        EXPECT_EQ(runNode(f, node), c.failure) << c.name;
        EXPECT_EQ(f.output(node).dump(), c.output) << c.name;
        // Comparing the whole list checks the title and also that the user was asked exactly once.
        EXPECT_EQ(host.titles, std::vector<std::string>{"用户输入"}) << c.name;
        EXPECT_EQ(stateWhileOpen, NodeExecutionState::running) << c.name;
    }
}

TEST(WorkflowNodeInput, run_titleAndAbsentHost)
{
    EngineFixture f;
    auto node = f.add<WorkflowNodeInput>();
    // The dialog's title is the node's name; without a name it falls back to the general prompt
    // expected below.
    node->name.clear();
    {
        // The block ends the scope before the next node runs, which leaves no host registered for
        // it.
        ScriptedDialogHost host(std::string("x"));
        HostScope scope(&host);
        EXPECT_EQ(runNode(f, node), "");
        EXPECT_EQ(host.titles, std::vector<std::string>{"请输入"});
    }
    auto silent = f.add<WorkflowNodeInput>();
    EXPECT_EQ(runNode(f, silent), "") << "without a screen to ask on the node passes";
    EXPECT_TRUE(f.output(silent).is_null());
}
