/*
 * Checks how the engine pauses and goes on: at a breakpoint, after a single step, and before a
 * chosen target node, as well as what can be seen and run while no run is active. Most cases use
 * one small chain whose listener notes the name of each node that ran, so a test can compare the
 * exact order. A run returns false when it pauses and true when it reaches its end, and resuming
 * is asked for explicitly; a plain run starts again from the first node.
 */
#include "core/engine/EngineFixture.h"

#include "engine/RunLog.h"
#include "node/WorkflowNodeStringConcatenation.h"
#include "workflow/types/NodeAction.h"

using namespace tarnis;
using test::EngineFixture;

namespace {

// begin → first → second → third, three counters in a chain.
struct Chain {
    // Must stay the first member: the initializers of the three nodes below call into it, and
    // members are initialized in order of declaration.
    EngineFixture f;
    std::shared_ptr<WorkflowNodeOperation> first = f.counter("一");
    std::shared_ptr<WorkflowNodeOperation> second = f.counter("二");
    std::shared_ptr<WorkflowNodeOperation> third = f.counter("三");
    // Grows across runs and resumes until a test clears it, so a resumed run's names follow those
    // from before the pause.
    std::vector<std::string> ran;

    Chain()
    {
        f.link(f.begin(), first);
        f.link(first, second);
        f.link(second, third);
        // The listener captures this, so a Chain has to stay where it was built; the tests keep it
        // as a local.
        f.engine->nodeRan.add([this](const NodeRunRecord& record) { ran.push_back(record.name); });
    }
};

} // namespace

TEST(Debugging, breakpointPausesBeforeTheNode_continueRunsItAndGoesOn)
{
    Chain c;
    // Set through the node's menu action, as the canvas does.
    c.f.graph().doNodeAction(NodeAction::setBreakpoint, c.second->id);
    EXPECT_TRUE(c.second->breakpoint);
    // False means paused here, not failed; the checks on the reason and on failedNode() tell the
    // two apart.
    EXPECT_FALSE(c.f.run());
    EXPECT_EQ(c.f.engine->state(), EngineState::pause);
    EXPECT_EQ(c.f.engine->pauseReason(), PauseReason::breakpoint);
    EXPECT_EQ(c.f.engine->nextNode(), c.second);
    EXPECT_EQ(c.f.engine->failedNode(), nullptr) << "a breakpoint is no failure";
    EXPECT_EQ(c.ran, (std::vector<std::string> {"开始", "一"}));
    // The node paused at has not been executed yet, so its result is still in the initial state.
    EXPECT_EQ(c.second->executionResult.state, NodeExecutionState::ready);

    // The breakpoint is still set, yet resuming has to run the node it holds rather than pause
    // there again.
    EXPECT_TRUE(c.f.run(true));
    EXPECT_EQ(c.ran, (std::vector<std::string> {"开始", "一", "二", "三"}));
    EXPECT_EQ(c.f.engine->state(), EngineState::stopped);

    // The menu offers the opposite action now; clearing it lets the run through.
    const auto actions = c.second->actions();
    EXPECT_NE(std::find(actions.begin(), actions.end(), NodeAction::clearBreakpoint), actions.end());
    c.f.graph().doNodeAction(NodeAction::clearBreakpoint, c.second->id);
    EXPECT_TRUE(c.f.run());
}

TEST(Debugging, stepRunsOneNodeAtATime_thePassesGoOnAsBefore)
{
    Chain c;
    c.first->breakpoint = true;
    EXPECT_FALSE(c.f.run());
    EXPECT_EQ(c.f.engine->nextNode(), c.first);
    // Passes count from 1 at the start node, so the pause before the first counter is in pass 2;
    // two steps later the run is paused in pass 4.
    const std::int64_t pass = c.f.engine->pass();

    EXPECT_FALSE(test::runTask(c.f.engine->step()));
    EXPECT_EQ(c.f.engine->pauseReason(), PauseReason::step);
    EXPECT_EQ(c.f.engine->nextNode(), c.second);
    EXPECT_EQ(c.ran.back(), "一");
    EXPECT_FALSE(test::runTask(c.f.engine->step()));
    EXPECT_EQ(c.f.engine->nextNode(), c.third);
    EXPECT_EQ(c.f.engine->pass(), pass + 2) << "one pass per node in a chain; a pass paused before its first node "
                                               "has its number already";
    // The last step ends the run: nothing is left to pause before.
    EXPECT_TRUE(test::runTask(c.f.engine->step()));
    EXPECT_EQ(c.f.engine->state(), EngineState::stopped);
    EXPECT_EQ(c.ran, (std::vector<std::string> {"开始", "一", "二", "三"}));
    // Stepping is only for a paused run.
    EXPECT_FALSE(test::runTask(c.f.engine->step()));
    // Still the four names from before: the refused step ran nothing.
    EXPECT_EQ(c.ran.size(), 4u);
}

TEST(Debugging, runToPausesBeforeTheNode_freshOrFromAPause)
{
    Chain c;
    // No run is under way, so runTo() begins one from the start node.
    EXPECT_FALSE(test::runTask(c.f.engine->runTo(c.third->id)));
    EXPECT_EQ(c.f.engine->pauseReason(), PauseReason::target);
    EXPECT_EQ(c.f.engine->nextNode(), c.third);
    EXPECT_EQ(c.ran, (std::vector<std::string> {"开始", "一", "二"}));

    // From a pause: a fresh target earlier in the chain is not met again, the run goes to its end.
    c.ran.clear();
    c.first->breakpoint = true;
    // A run without resume, though the engine is still paused before the third node: it starts
    // over, which is why 开始 is in the list again.
    EXPECT_FALSE(c.f.run());
    EXPECT_EQ(c.f.engine->nextNode(), c.first);
    // Goes past the breakpoint on the node it is paused at and stops one node later.
    EXPECT_FALSE(test::runTask(c.f.engine->runTo(c.second->id)));
    EXPECT_EQ(c.f.engine->nextNode(), c.second);
    EXPECT_EQ(c.ran, (std::vector<std::string> {"开始", "一"}));
    EXPECT_TRUE(test::runTask(c.f.engine->runTo(c.first->id)));
    EXPECT_EQ(c.ran, (std::vector<std::string> {"开始", "一", "二", "三"}));
    // A target never reached does not linger into the next run.
    c.first->breakpoint = false;
    // With the breakpoint cleared, only a leftover target on the first node could still pause this
    // run.
    EXPECT_TRUE(c.f.run());
}

TEST(Debugging, pausedRunShowsTheValuesTheNextNodeWillReceive)
{
    EngineFixture f;
    auto count = f.counter("计数");
    auto text = f.add<WorkflowNodeStringConcatenation>("拼接");
    text->pattern = "第 {{n}} 次";
    auto n = text->newInputParam(std::make_shared<WorkflowValueConfigNoteOutput>(count->id, "output"));
    n->name = "n";
    f.link(f.begin(), count);
    f.link(count, text);
    text->breakpoint = true;
    EXPECT_FALSE(f.run());
    const auto pending = f.engine->pendingInputs();
    // Pairs of input name and value text; searched by name so that the test does not depend on
    // their order or number.
    const auto found = std::find_if(pending.begin(), pending.end(), [](const auto& p) { return p.first == "n"; });
    ASSERT_NE(found, pending.end());
    EXPECT_EQ(found->second, "1.0") << "a text input: the count as text";
    EXPECT_TRUE(f.run(true));
    // The same "1.0" that was shown during the pause ends up in the text. It is the counter's
    // first run: default 0 plus 1.
    EXPECT_EQ(f.output(text), "第 1.0 次");
    EXPECT_TRUE(f.engine->pendingInputs().empty()) << "nothing is next once the run ended";
}

TEST(Debugging, runSingleTakesTheInputsOfTheNodesLastExecution)
{
    EngineFixture f;
    auto count = f.counter("计数");
    auto text = f.add<WorkflowNodeStringConcatenation>("拼接");
    text->pattern = "值 {{n}}";
    auto n = text->newInputParam(std::make_shared<WorkflowValueConfigNoteOutput>(count->id, "output"));
    n->name = "n";
    f.link(f.begin(), count);
    f.link(count, text);
    std::vector<NodeRunRecord> records;
    f.engine->nodeRan.add([&](const NodeRunRecord& record) { records.push_back(record); });
    // Runs of a single node are reported through their own event, so the two lists show which kind
    // took place.
    std::vector<NodeRunRecord> singles;
    f.engine->singleRan.add([&](const NodeRunRecord& record) { singles.push_back(record); });
    EXPECT_TRUE(f.run());
    ASSERT_EQ(records.size(), 3u);
    EXPECT_TRUE(singles.empty());
    // Index 2 is the text node, after the start node and the counter. The inputs are copied and
    // outlive any change to the list.
    const auto last = records[2].inputs;

    // The upstream output changes (or is gone); the node on its own still gets what it got last time.
    f.context().clearNodeOutputData(count->id);
    text->pattern = "又是 {{n}}";
    // The counter's output has just been cleared and the pattern changed, so "又是 1.0" can only
    // come from a new execution with the inputs handed in.
    EXPECT_TRUE(test::runTask(f.engine->runSingle(text, &last)));
    EXPECT_EQ(f.output(text), "又是 1.0");
    ASSERT_EQ(singles.size(), 1u) << "told, but not as part of a run";
    // Pass 0 lies outside the numbering of a run, which begins at 1.
    EXPECT_EQ(singles.back().pass, 0);
    EXPECT_EQ(records.size(), 3u);
    // Without them it reads the store as it is now.
    EXPECT_TRUE(test::runTask(f.engine->runSingle(text, nullptr)));
    // The store no longer holds the counter's output, so the placeholder is filled with nothing.
    EXPECT_EQ(f.output(text), "又是 ");
    EXPECT_EQ(f.engine->state(), EngineState::stopped);
}
