// The run panel's controller over a real task editor controller and engine, without any page.
#include "diagram/DiagramContext.h"
#include "engine/RunHistory.h"
#include "engine/WorkflowEngine.h"
#include "files/AppDirs.h"
#include "files/FileIO.h"
#include "forms/RunPanelLogic.h"
#include "forms/TaskEditorLogic.h"
#include "node/WorkflowNodeOperation.h"
#include "node/WorkflowNodeStringConcatenation.h"
#include "support/TestSupport.h"
#include "task/Workflow.h"
#include "task/WorkflowContext.h"
#include "task/WorkflowTask.h"
#include "workflow/element/NodeSlot.h"
#include "workflow/param/WorkflowValueConfigNoteOutput.h"
#include "workflow/types/NodeAction.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarnis;

namespace {

// An editor on a task whose first workflow runs begin → 计数 → 拼接 (which says "第 {{n}} 次" of the count).
struct Editor {
    test::TempAppDir dir;
    std::shared_ptr<WorkflowTask> task = std::make_shared<WorkflowTask>(std::nullopt, std::string("采集"));
    TaskEditorLogic logic;
    RunPanelLogic panel {logic};
    std::shared_ptr<WorkflowNodeOperation> count;
    std::shared_ptr<WorkflowNodeStringConcatenation> text;

    Editor()
    {
        task->newWorkflow()->name = "主流程";
        logic.bindTask(task);
        MyPolicySet& graph = logic.policy();
        count = WorkflowNode::make<WorkflowNodeOperation>();
        count->name = "计数";
        count->left()->valueConfig = std::make_shared<WorkflowValueConfigNoteOutput>(count->id, "output");
        count->left()->defaultValue = "0";
        count->right()->inputValue = "1";
        graph.addNode(count, DiagramPoint {300, 0});
        text = WorkflowNode::make<WorkflowNodeStringConcatenation>();
        text->name = "拼接";
        text->pattern = "第 {{n}} 次";
        auto n = text->newInputParam(std::make_shared<WorkflowValueConfigNoteOutput>(count->id, "output"));
        n->name = "n";
        graph.addNode(text, DiagramPoint {600, 0});
        EXPECT_TRUE(graph.connectPorts(graph.startNode()->allOutSlots().at(0)->id, count->inSlot->id));
        EXPECT_TRUE(graph.connectPorts(count->allOutSlots().at(0)->id, text->inSlot->id));
    }

    void run(bool resume = false) { test::runTask(logic.run(resume)); }
};

} // namespace

TEST(RunPanelLogic, runsOfTheOpenWorkflowNewestFirst_anExecutionShowsInFullAndChoosesItsNode)
{
    Editor e;
    e.panel.setWanted(true);
    EXPECT_EQ(e.panel.runCount(), 0u);
    QSignalSpy runs(&e.panel, &RunPanelLogic::runsChanged);
    e.run();
    EXPECT_GE(runs.count(), 1) << "a run that ended is listed without asking";
    ASSERT_EQ(e.panel.runCount(), 1u);
    // A run takes well under a millisecond: the second starts on a later millisecond, as runs a person starts do.
    QTest::qWait(5);
    e.run();
    ASSERT_EQ(e.panel.runCount(), 2u);
    EXPECT_TRUE(e.panel.runTitle(0).contains(QStringLiteral("已结束"))) << e.panel.runTitle(0).toStdString();
    EXPECT_TRUE(e.panel.runTitle(0).contains(QStringLiteral("3 次执行")));
    EXPECT_GT(e.panel.run(0).start, e.panel.run(1).start);

    const RunDetail* detail = e.panel.detail(0);
    ASSERT_NE(detail, nullptr);
    ASSERT_EQ(detail->executions.size(), 3u);
    EXPECT_TRUE(e.panel.executionTitle(0, 2).contains(QStringLiteral("拼接")));
    QSignalSpy chosen(&e.panel, &RunPanelLogic::nodeChosen);
    e.panel.chooseExecution(0, 2);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).value<std::string>(), e.text->id);
    // The second run counted on from the first one's output.
    EXPECT_TRUE(e.panel.chosenText().contains(QStringLiteral("n = 2.0"))) << e.panel.chosenText().toStdString();
    EXPECT_TRUE(e.panel.chosenText().contains(QStringLiteral("第 2.0 次")));

    // A node deleted since is not chosen on the canvas; its execution still shows.
    e.logic.policy().doNodeAction(NodeAction::deleteNode, e.count->id);
    e.panel.chooseExecution(0, 1);
    EXPECT_EQ(chosen.count(), 1);
    EXPECT_TRUE(e.panel.chosenText().contains(QStringLiteral("计数")));

    // Another workflow of the task has runs of its own.
    e.logic.addWorkflow("另一个");
    EXPECT_EQ(e.panel.runCount(), 0u);
    e.run();
    EXPECT_EQ(e.panel.runCount(), 1u);
    EXPECT_EQ(listRunHistory(e.task->id).runs.size(), 3u);
}

TEST(RunPanelLogic, breakpointOpensThePanelOnTheNextNodesValues_stepAndContinueGoOn)
{
    Editor e;
    e.logic.policy().doNodeAction(NodeAction::setBreakpoint, e.text->id);
    e.run();
    EXPECT_TRUE(e.panel.wanted()) << "pausing where the user asked shows the panel";
    ASSERT_TRUE(e.panel.paused());
    EXPECT_EQ(e.panel.pauseText(), QStringLiteral("在断点「拼接」前暂停"));
    const auto pending = e.panel.pendingInputs();
    ASSERT_FALSE(pending.empty());
    EXPECT_NE(std::find(pending.begin(), pending.end(), std::pair {QStringLiteral("n"), QStringLiteral("1.0")}),
        pending.end());
    ASSERT_EQ(e.panel.runCount(), 1u);
    EXPECT_TRUE(e.panel.runTitle(0).contains(QStringLiteral("已暂停")));

    // Stepping from the breakpoint runs the node; the run then ends, nothing being left.
    test::runTask(e.panel.step());
    EXPECT_FALSE(e.panel.paused());
    EXPECT_EQ(e.logic.engine()->state(), EngineState::stopped);
    EXPECT_TRUE(e.panel.runTitle(0).contains(QStringLiteral("已结束")));

    // Run to a node from its menu, then continue.
    e.logic.policy().doNodeAction(NodeAction::clearBreakpoint, e.text->id);
    e.logic.policy().doNodeAction(NodeAction::runTo, e.count->id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return e.panel.paused(); }, 5000));
    EXPECT_EQ(e.panel.pauseText(), QStringLiteral("已运行到「计数」前"));
    test::runTask(e.panel.continueRun());
    EXPECT_FALSE(e.panel.paused());
    EXPECT_EQ(e.logic.engine()->workflowContext().getNodeOutputData(e.text->id)->value("output", Value()),
        "第 2.0 次") << "the count ran once more: before the run to it paused, not after";
}

TEST(RunPanelLogic, runOnItsOwnTakesTheLastInputs_andUnreadableLogsAreTold)
{
    Editor e;
    e.run();
    // The count's output is gone; "独立运行" still gives the concatenation what it got last time.
    e.logic.engine()->workflowContext().clearNodeOutputData(e.count->id);
    e.text->pattern = "再来 {{n}}";
    e.logic.policy().doNodeAction(NodeAction::run, e.text->id);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const Value* output = e.logic.engine()->workflowContext().getNodeOutputData(e.text->id);
            return output && output->value("output", Value()) == "再来 1.0";
        },
        5000));

    // A file in the history that is not a run: told, and the runs that can be read are listed.
    writeTextFileAtomically(joinPath(runHistoryDirectory(e.task->id), "20000101-000000-000-x.jsonl"), "坏了");
    e.panel.setWanted(true);
    e.panel.refresh();
    // The run, and the node run on its own after it, newest first.
    ASSERT_EQ(e.panel.runCount(), 2u);
    EXPECT_TRUE(e.panel.runTitle(0).contains(QStringLiteral("1 次执行（独立运行）"))) << e.panel.runTitle(0).toStdString();
    EXPECT_FALSE(e.panel.runTitle(1).contains(QStringLiteral("独立运行")));
    ASSERT_EQ(e.panel.problems().size(), 1u);
    EXPECT_NE(e.panel.problems()[0].find("运行记录无法读取"), std::string::npos);
}
