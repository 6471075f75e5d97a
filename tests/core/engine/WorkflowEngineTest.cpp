/*
 * Runs small workflow graphs through the engine and checks which nodes ran, what they left in the
 * context and which state the engine ended in. A test adds nodes to an EngineFixture, links them
 * from the begin node and calls f.run(), or f.run(true) to continue after a failure; true means
 * the run ended, false that it paused at a failed node. Counter nodes serve as probes: with an
 * untouched right operand their output grows by one per execution, and null means the node never
 * ran. The WorkflowContext tests use the context's store and display texts directly, without a
 * run.
 */
#include "core/engine/EngineFixture.h"

#include "common/Failure.h"
#include "common/GlobalContext.h"
#include "node/WorkflowNodeCondition.h"
#include "node/WorkflowNodeEnd.h"
#include "node/WorkflowNodeInput.h"
#include "node/WorkflowNodeStringConcatenation.h"
#include "node/WorkflowNodeWaiting.h"

#include <QTimer>

#include <functional>

using namespace tarnis;
using test::EngineFixture;

namespace {

// A failing node: a concatenation without a template.
std::shared_ptr<WorkflowNodeStringConcatenation> failing(EngineFixture& f, const std::string& name = "失败")
{
    auto node = f.add<WorkflowNodeStringConcatenation>(name);
    // Without a pattern the node fails when it runs, not when it is added. Setting one later
    // repairs it, which the test of continuing relies on.
    node->pattern.reset();
    return node;
}

} // namespace

TEST(WorkflowEngine, newWorkflowStartsWithBeginNodeAndRunsIt)
{
    EngineFixture f;
    ASSERT_TRUE(f.begin());
    std::vector<EngineState> states;
    // Added after the fixture is built, so the list holds only the changes made by the run itself:
    // two of them, with no pause between.
    f.engine->stateChanged.add([&](EngineState s) { states.push_back(s); });
    EXPECT_TRUE(f.run());
    EXPECT_EQ(f.engine->state(), EngineState::stopped);
    EXPECT_EQ(f.begin()->executionResult.state, NodeExecutionState::completed);
    EXPECT_EQ(states, (std::vector<EngineState>{EngineState::running, EngineState::stopped}));
}

// A graph without a begin node makes the run throw, unlike a failing node, which makes it return
// false and pause. The engine must already be back in the stopped state when the exception
// arrives.
TEST(WorkflowEngine, missingBeginNodeFailsAndStops)
{
    EngineFixture f;
    f.graph().model().deleteWithDescendants(f.begin()->id);
    try {
        f.run();
        FAIL();
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.text(), "缺少开始节点");
    }
    EXPECT_EQ(f.engine->state(), EngineState::stopped);
}

TEST(WorkflowEngine, matchingBranchesMeetingRunTheJoinOnce)
{
    EngineFixture f;
    auto condition = f.add<WorkflowNodeCondition>();
    condition->newOutSlot();
    test::pumpEvents(); // the canvas adds the new branch's port when the change event arrives
    for (const auto& slot : condition->outSlots)
        slot->expression.reset(); // a branch without condition always matches
    auto join = f.counter();
    f.link(f.begin(), condition);
    // The last argument picks the out slot, so two different branches lead to the same join.
    f.link(condition, join, 0);
    f.link(condition, join, 1);
    EXPECT_TRUE(f.run());
    // Both branches match in one pass, and the join is gathered once for that pass; running it per
    // link would give 2.
    EXPECT_EQ(f.output(join), 1.0);
    EXPECT_EQ(f.output(condition), "\n") << "two matched branches without expression give two empty lines";
}

// The begin node leads to A and the failing node in the same pass. A succeeds, the other fails,
// and the engine pauses before the pass's successors run.
TEST(WorkflowEngine, failurePausesAndContinueRunsFailedNodeThenItsSuccessors)
{
    EngineFixture f;
    auto ok = f.counter("A");
    auto bad = failing(f);
    auto afterOk = f.counter("A后");
    auto afterBad = f.counter("失败后");
    f.link(f.begin(), ok);
    f.link(f.begin(), bad);
    f.link(ok, afterOk);
    f.link(bad, afterBad);

    EXPECT_FALSE(f.run());
    EXPECT_EQ(f.engine->state(), EngineState::pause);
    EXPECT_EQ(bad->executionResult.message, "拼接模板必须填写");
    EXPECT_EQ(f.engine->failedNode(), bad);

    // Repaired while the engine is paused, so continuing has to read the node's pattern anew.
    bad->pattern = "修好了";
    EXPECT_TRUE(f.run(true));
    EXPECT_EQ(f.output(bad), "修好了");
    EXPECT_EQ(f.output(afterBad), 1.0);
    EXPECT_TRUE(f.output(afterOk).is_null()) << "successors of the pass that failed are dropped";
    // Still 1: continuing resumes at the failed node and doesn't repeat the one that succeeded
    // beside it.
    EXPECT_EQ(f.output(ok), 1.0);

    // Starting again begins at the begin node; outputs of the first run stay until overwritten.
    EXPECT_TRUE(f.run());
    // The counter adds to its own stored output, so 2 shows both that it ran again and that the
    // first run's value was still there. Its successor gets its first turn here and gives 1.
    EXPECT_EQ(f.output(ok), 2.0);
    EXPECT_EQ(f.output(afterOk), 1.0);
}

TEST(WorkflowEngine, stopWhileNodeWaitsLetsItFinishAndRunsNothingMore)
{
    EngineFixture f;
    auto wait = f.add<WorkflowNodeWaiting>();
    wait->duration()->inputValue = "200";
    auto after = f.counter();
    f.link(f.begin(), wait);
    f.link(wait, after);
    // Fires 50 ms into the 200 ms wait, while the node is still running. The stop takes effect
    // between passes: the node completes, the run counts as ended and not as failed, and the flag
    // is cleared.
    QTimer::singleShot(50, [&] { f.engine->stopRequested = true; });
    EXPECT_TRUE(f.run());
    EXPECT_EQ(wait->executionResult.state, NodeExecutionState::completed);
    EXPECT_TRUE(f.output(after).is_null());
    EXPECT_EQ(f.engine->state(), EngineState::stopped);
    EXPECT_FALSE(f.engine->stopRequested);
    EXPECT_EQ(f.engine->queue().size(), 1u) << "the successor gathered in the stopped pass stays queued";
    wait->duration()->inputValue = "0";
    EXPECT_TRUE(f.run());
    // The new run starts at the begin node and reaches the successor once. Had the entry left in
    // the queue been run as well, the result would be 2.
    EXPECT_EQ(f.output(after), 1.0);
}

namespace {

// Answers the input dialog after the engine was asked to stop, then cancels.
class StopThenCancelHost final : public DialogHost {
public:
    explicit StopThenCancelHost(WorkflowEngine& engine)
        : _engine(engine)
    {
    }
    // Parameters are named: g++ 12 frees unnamed by-value parameters of a coroutine twice.
    QCoro::Task<std::optional<std::string>> textInputDialog(
        std::string title, std::optional<std::string> initialValue) override
    {
        (void)title;
        (void)initialValue;
        // Set while the input node is running, so a stop request and a failure come out of the
        // same execution.
        _engine.stopRequested = true;
        co_return std::nullopt;
    }

private:
    // Not owned; the engine must outlive the host. In the test the fixture is declared first and
    // so is destroyed last.
    WorkflowEngine& _engine;
};

// Puts a dialog host into the global context for one scope and takes it out again even when a test
// returns early. It sets null at the end and doesn't bring back an earlier host, so scopes must
// not be nested. The host itself has to live longer than the scope.
struct HostScope {
    explicit HostScope(DialogHost* host) { GlobalContext::instance().editorContext = host; }
    ~HostScope() { GlobalContext::instance().editorContext = nullptr; }
};

} // namespace

// When a node fails while a stop is pending, the failure decides the state: the engine pauses and
// keeps the request. The next run then uses the request up, ending as stopped before any node
// runs.
TEST(WorkflowEngine, stopPendingWhenNodeFailsEndsNextRunAtOnce)
{
    EngineFixture f;
    auto input = f.add<WorkflowNodeInput>();
    f.link(f.begin(), input);
    StopThenCancelHost host(*f.engine);
    HostScope scope(&host);

    EXPECT_FALSE(f.run());
    EXPECT_EQ(input->executionResult.message, "用户取消数据");
    EXPECT_EQ(f.engine->state(), EngineState::pause);
    EXPECT_TRUE(f.engine->stopRequested);

    EXPECT_TRUE(f.run(true));
    EXPECT_EQ(f.engine->state(), EngineState::stopped);
    EXPECT_FALSE(f.engine->stopRequested);
    EXPECT_EQ(input->executionResult.state, NodeExecutionState::failed) << "no node ran";

    // Cleared by hand before the scope ends, because the last run needs no host; the scope's own
    // clearing then changes nothing.
    GlobalContext::instance().editorContext = nullptr; // without a screen the input node passes
    EXPECT_TRUE(f.run());
    EXPECT_EQ(input->executionResult.state, NodeExecutionState::completed);
}

TEST(WorkflowEngine, loopRunsUntilConditionSendsRunElsewhere)
{
    EngineFixture f;
    auto count = f.counter();
    auto condition = f.add<WorkflowNodeCondition>();
    auto end = f.add<WorkflowNodeEnd>();
    // Branch 0: count < 5 goes back to the counter; else to the end.
    auto comparison = condition->outSlots[0]->expression->expressions[0];
    // The condition node already comes with one comparison in its first branch. The comparison
    // holds only the ids of its two operands, so the parameters have to be looked up before they
    // can be filled.
    comparison->operatorValue = "lessThan";
    auto left = condition->inputParamFromId(comparison->left);
    left->valueType = DataType::typeNumber;
    left->valueConfig = std::make_shared<WorkflowValueConfigNoteOutput>(count->id, "output");
    auto right = condition->inputParamFromId(comparison->right);
    // The typed-in text "5" is to be compared as a number, hence the type set on both sides.
    right->valueType = DataType::typeNumber;
    right->inputValue = "5";
    f.link(f.begin(), count);
    f.link(count, condition);
    f.link(condition, count, 0);
    f.link(condition, end, 1);
    EXPECT_TRUE(f.run());
    // The counter gives 1, 2, 3 and 4, each less than 5 and sent back; at 5 the comparison fails
    // and the run goes to the end node. The condition's stored output is that of its last turn,
    // the else branch.
    EXPECT_EQ(f.output(count), 5.0);
    EXPECT_EQ(f.output(condition), "否则分支");
    EXPECT_EQ(end->executionResult.state, NodeExecutionState::completed);
}

TEST(WorkflowEngine, saveWorkflowWritesDiagramAndReloads)
{
    test::TempAppDir dir;
    auto task = std::make_shared<WorkflowTask>();
    auto workflow = task->newWorkflow();
    std::string countId;
    {
        EngineFixture f;
        f.task = task;
        f.workflow = workflow;
        // The engine is replaced before nodes are added, so the counter and its link land in the
        // diagram that this engine saves into the test's own workflow.
        f.engine = std::make_unique<WorkflowEngine>(loadWorkflowDiagram(f.diagram, task, *workflow), task, workflow);
        auto count = f.counter();
        countId = count->id;
        f.link(f.begin(), count);
        EXPECT_TRUE(f.engine->saveWorkflow());
    }
    ASSERT_TRUE(workflow->jsonContent.has_value());
    // The fixture is gone by now. The second engine knows the graph only from what was saved in
    // the workflow, and the node is found again by its id.
    DiagramContext diagram;
    WorkflowEngine engine(loadWorkflowDiagram(diagram, task, *workflow), task, workflow);
    // There is no fixture here to do this, so the context is registered by hand for the run and
    // unregistered at the end.
    WorkflowRunContext::registerCurrent(&engine.workflowContext());
    EXPECT_TRUE(test::runTask(engine.execute(false)));
    const Value* stored = engine.workflowContext().getNodeOutputData(countId);
    ASSERT_NE(stored, nullptr);
    // The first engine only saved and never ran, so this value comes from the reloaded counter's
    // first execution.
    EXPECT_EQ((*stored)["output"], 1.0);
    WorkflowRunContext::unregisterCurrent(&engine.workflowContext());
}

TEST(WorkflowContext, paramDisplayValueNamesSourceNode)
{
    EngineFixture f;
    auto source = f.counter("打开页面");
    WorkflowParam typed("x", DataType::typeString);
    EXPECT_EQ(f.context().getParamDisplayValue(typed), "");
    WorkflowParam linked("y", DataType::typeString);
    // The path is shown as written after the node's name. The source never ran, so the text can't
    // depend on its output.
    linked.valueConfig = std::make_shared<WorkflowValueConfigNoteOutput>(source->id, "output.title");
    EXPECT_EQ(f.context().getParamDisplayValue(linked), "打开页面.output.title");
    linked.valueConfig = std::make_shared<WorkflowValueConfigNoteOutput>(std::string("gone"), "output");
    EXPECT_EQ(f.context().getParamDisplayValue(linked), "未命名.output");

    // Nodes found once are remembered: a rename, a removal and a new node under the old id must still show.
    linked.valueConfig = std::make_shared<WorkflowValueConfigNoteOutput>(source->id, "output");
    source->name = "改名";
    EXPECT_EQ(f.context().getParamDisplayValue(linked), "改名.output");
    f.graph().model().deleteWithDescendants(source->id);
    EXPECT_EQ(f.context().getParamDisplayValue(linked), "未命名.output");
    // The same id now belongs to another node object, so neither the remembered node nor the
    // remembered absence may be used.
    auto again = WorkflowNode::make<WorkflowNodeOperation>(NodeParts {.id = source->id, .name = "新节点"});
    f.graph().addNode(again, DiagramPoint {0, 0});
    EXPECT_EQ(f.context().getParamDisplayValue(linked), "新节点.output");
}

// The store finds an output again through the id string that asked for it last time; what that string says now is
// what counts, and a value of any kind can follow any other under the same node.
TEST(WorkflowContext, outputsFollowWhatTheIdSaysAndTakeAnyValueInPlace)
{
    EngineFixture f;
    WorkflowContext& context = f.context();
    context.setNodeOutputData("a", Value::parse(R"({"output":1})"));
    context.setNodeOutputData("b", Value::parse(R"({"output":2})"));
    // One string object is given three contents in turn. A store that trusted the object it saw
    // last time, without comparing its text, would return the output of "a" for "b".
    std::string id = "a";
    ASSERT_NE(context.getNodeOutputData(id), nullptr);
    EXPECT_EQ(context.getNodeOutputData(id)->dump(), R"({"output":1})");
    id = "b";
    ASSERT_NE(context.getNodeOutputData(id), nullptr);
    EXPECT_EQ(context.getNodeOutputData(id)->dump(), R"({"output":2})");
    id = "c";
    EXPECT_EQ(context.getNodeOutputData(id), nullptr);

    const std::string a = "a";
    const std::string output = "output";
    // The steps build on each other and their order matters: each one writes over what the step
    // before left, going from long text to short, to a number and back to text.
    const struct {
        std::function<void()> set;
        const char* stored;
    } steps[] = {
        {[&] { context.setNodeOutputText(a, output, "一段文字，比短字符串长得多"); }, R"({"output":"一段文字，比短字符串长得多"})"},
        {[&] { context.setNodeOutputText(a, output, "短"); }, R"({"output":"短"})"},
        {[&] { context.setNodeOutput(a, output, 5); }, R"({"output":5})"},
        {[&] { context.setNodeOutputText(a, output, "x"); }, R"({"output":"x"})"},
        {[&] { context.setNodeOutputText(a, "other", "y"); }, R"({"other":"y"})"},
        {[&] { context.setNodeOutputData(a, Value::parse(R"({"p":1,"q":2})")); }, R"({"p":1,"q":2})"},
        {[&] { context.setNodeOutputText(a, "p", "z"); }, R"({"p":"z"})"},
    };
    for (const auto& step : steps) {
        step.set();
        ASSERT_NE(context.getNodeOutputData(a), nullptr) << step.stored;
        // Setting one output replaces everything the node had. After "other" is set the old
        // "output" is gone, and an object with p and q shrinks to p alone.
        EXPECT_EQ(context.getNodeOutputData(a)->dump(), step.stored);
    }
    // The id was looked up many times before, so clearing must also undo whatever the store
    // remembers about it.
    context.clearNodeOutputData(a);
    EXPECT_EQ(context.getNodeOutputData(a), nullptr);
    context.setNodeOutputText(a, output, "again");
    // Asked with a different string of the same content, so the output has to be found by text and
    // not by the string object used to set it.
    ASSERT_NE(context.getNodeOutputData("a"), nullptr);
    EXPECT_EQ(context.getNodeOutputData("a")->dump(), R"({"output":"again"})");
}

TEST(WorkflowEngine, longComputeOnlyRunKeepsEventLoopResponsive)
{
    // A loop of nodes that never wait: the stop request must still get through while it runs.
    EngineFixture f;
    auto count = f.counter();
    f.link(f.begin(), count);
    // The counter is its own successor, so the run never ends by itself. If the engine didn't let
    // the event loop turn, the timer below would never fire and the test would hang.
    f.link(count, count);
    QTimer::singleShot(100, [&] { f.engine->stopRequested = true; });
    EXPECT_TRUE(f.run());
    EXPECT_GT(f.output(count).get<double>(), 1.0);
    EXPECT_EQ(f.engine->state(), EngineState::stopped);
}

// The engine keeps what it works out about the graph and the typed-in values between runs; edits between runs must
// still decide where the next run goes and what it computes.
TEST(WorkflowEngine, editsBetweenRunsChangeWhereTheNextRunGoesAndWhatItComputes)
{
    EngineFixture f;
    auto first = f.counter("一");
    auto second = f.counter("二");
    f.link(f.begin(), first);
    EXPECT_TRUE(f.run());
    EXPECT_EQ(f.output(first), 1.0);
    EXPECT_TRUE(f.output(second).is_null());

    f.link(f.begin(), second);
    // The operand is edited on a node that has already run: 1 from the first run plus 10 gives 11,
    // where a remembered operand would give 2.
    first->right()->inputValue = "10";
    EXPECT_TRUE(f.run());
    EXPECT_EQ(f.output(first), 11.0);
    EXPECT_EQ(f.output(second), 1.0);

    // Without its link the first counter no longer runs.
    std::string toFirst;
    // The link is known only by where it ends, so its id is searched for first and the deletion
    // waits until the loop over the map is done.
    for (const auto& [id, link] : f.graph().model().linkMap()) {
        if (link->targetComponentId == first->inSlot->id)
            toFirst = id;
    }
    ASSERT_FALSE(toFirst.empty());
    f.graph().model().deleteLink(toFirst);
    EXPECT_TRUE(f.run());
    // The value is left from the run before; another execution would have made it 21. The second
    // counter is still linked and goes from 1 to 2.
    EXPECT_EQ(f.output(first), 11.0);
    EXPECT_EQ(f.output(second), 2.0);

    // A node added after the runs began is followed as well.
    auto third = f.counter("三");
    f.link(second, third);
    EXPECT_TRUE(f.run());
    EXPECT_EQ(f.output(third), 1.0);
}
