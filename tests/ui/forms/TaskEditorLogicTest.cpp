// The task editor's controller without its page: each action says which part of the screen changed, and nothing
// else.
#include "dataset/DataRecord.h"
#include "dataset/DualSyncTable.h"
#include "diagram/DiagramContext.h"
#include "forms/TaskEditorLogic.h"
#include "support/TestSupport.h"
#include "task/Workflow.h"
#include "task/WorkflowTask.h"
#include "workflow/element/WorkflowNode.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace tarnis;

namespace {

// The names of the controller's signals said since the last `take`.
struct Heard {
    // A multiset keeps repeats, so a test can count how often a signal came before `take` folds
    // them into distinct names.
    std::multiset<std::string> names;

    explicit Heard(TaskEditorLogic& logic)
    {
        const std::pair<void (TaskEditorLogic::*)(), const char*> kinds[] = {
            {&TaskEditorLogic::workflowsChanged, "workflows"},
            {&TaskEditorLogic::openWorkflowChanged, "open"},
            {&TaskEditorLogic::runStateChanged, "run"},
            {&TaskEditorLogic::selectionChanged, "selection"},
            {&TaskEditorLogic::tablesChanged, "tables"},
            {&TaskEditorLogic::panelsChanged, "panels"},
        };
        // The controller is the context object, so the connections end with it. The lambda holds
        // `this`, so a Heard has to stay at the same address for as long as the controller can
        // signal.
        for (const auto& [signal, name] : kinds)
            QObject::connect(&logic, signal, &logic, [this, name] { names.insert(name); });
    }

    // Each name once: how many times a change is said is the controller's business, which changes are said is not.
    std::set<std::string> take()
    {
        std::set<std::string> distinct(names.begin(), names.end());
        names.clear();
        return distinct;
    }
};

using Names = std::set<std::string>;

// A bound controller with one open workflow. The member order matters: the directory is made first
// and removed last, and `heard` needs a constructed `logic` to connect to.
struct Editor {
    test::TempAppDir dir;
    std::shared_ptr<WorkflowTask> task = std::make_shared<WorkflowTask>(std::nullopt, std::string("采集"));
    TaskEditorLogic logic;
    Heard heard {logic};

    Editor()
    {
        task->newWorkflow()->name = "主流程";
        logic.bindTask(task);
        // Drops what binding said, so a test hears only its own actions.
        heard.take();
    }
};

} // namespace

TEST(TaskEditorLogic, bindingATaskSaysEverythingAndOpensItsFirstWorkflow)
{
    test::TempAppDir dir;
    auto task = std::make_shared<WorkflowTask>(std::nullopt, std::string("采集"));
    auto first = task->newWorkflow();
    task->newWorkflow();
    TaskEditorLogic logic;
    Heard heard(logic);
    logic.bindTask(task);
    // The names are compared as a whole set, so an extra signal fails as much as a missing one.
    // Binding says no "selection" here.
    EXPECT_EQ(heard.take(), (Names {"workflows", "tables", "open"}));
    EXPECT_EQ(logic.currentWorkflow(), first);
    EXPECT_TRUE(logic.workflowIsReady());
    EXPECT_FALSE(logic.hasUnsavedChanges());
}

TEST(TaskEditorLogic, eachActionSaysWhatItChanged)
{
    Editor e;
    std::shared_ptr<Workflow> second;
    auto table = e.task->newTable();
    // Making the table may signal by itself; this empties the record so that the next check is
    // about the added row alone.
    e.heard.take();
    // The row goes straight into the table and not through the controller, which shows that the
    // controller listens to the tables of its task.
    table->addOrUpdate(Value {{"城市", "上海"}}, {}, false);
    EXPECT_EQ(e.heard.take(), (Names {"tables"})) << "records written by a run show";
    const auto record = table->recordAt(0);
    struct Step {
        const char* name;
        std::function<void()> act;
        Names said;
        std::function<bool()> after;
    };
    // The steps share one editor and run in order, each starting from the state the one before it
    // left. "close it again" expects silence only because the panel is already closed, so moving
    // or dropping a step can break later ones.
    const Step steps[] = {
        {"rename", [&] { e.logic.renameCurrentWorkflow("改名"); }, {"workflows"},
            [&] { return e.logic.currentWorkflow()->name == "改名"; }},
        {"add workflow", [&] { e.logic.addWorkflow("第二"); }, {"workflows", "selection", "open"}, [&] {
             // The new workflow is known only after the action, so it is kept here for "remove a
             // workflow". By then "switch back" has opened the first one, so removing it leaves
             // one workflow, and `second` has to be the open one.
             second = e.logic.currentWorkflow();
             return second && second->name == "第二" && !e.logic.hasUnsavedChanges();
         }},
        {"switch back", [&] { e.logic.resetCurrentWorkflow(e.task->workflows().front()); }, {"selection", "open"},
            [&] { return e.logic.currentWorkflow() == e.task->workflows().front(); }},
        {"select the begin node", [&] { e.logic.policy().setSelectedComponentId(e.logic.policy().startNode()->id); },
            {"selection"}, [&] { return e.logic.isPropertyPanelVisible(); }},
        {"close the property panel", [&] { e.logic.setPropertyPanelWanted(false); }, {"panels"},
            [&] { return !e.logic.isPropertyPanelVisible() && e.logic.selectedNode(); }},
        {"close it again", [&] { e.logic.setPropertyPanelWanted(false); }, {}, [] { return true; }},
        {"unselect", [&] { e.logic.unselectNode(); }, {"selection"}, [&] { return !e.logic.selectedNode(); }},
        {"show tables", [&] { e.logic.setDatasetWindowVisible(true); }, {"panels"},
            [&] { return e.logic.datasetWindowVisible(); }},
        {"show the browser", [&] { e.logic.setWebViewVisible(true); }, {"panels"},
            [&] { return e.logic.webViewVisible(); }},
        {"edit a record", [&] { e.logic.setRecordValue(table, record, "城市", "北京", false); }, {"tables"},
            [&] { return record->localData()["城市"] == "北京"; }},
        {"clear a table", [&] { e.logic.clearTable(table); }, {"tables"}, [&] { return table->recordCount() == 0; }},
        {"remove a workflow", [&] { e.logic.removeCurrentWorkflow(); }, {"workflows", "selection", "open"},
            [&] { return e.task->workflows().size() == 1 && e.logic.currentWorkflow() == second; }},
        {"close the workflow", [&] { e.logic.resetCurrentWorkflow(nullptr); }, {"selection", "open"},
            [&] { return !e.logic.workflowIsReady() && !e.logic.datasetWindowVisible(); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // Taking the names also empties them, so a signal from one step cannot be counted for the
        // next.
        EXPECT_EQ(e.heard.take(), step.said);
        EXPECT_TRUE(step.after());
    }
}

TEST(TaskEditorLogic, aDocumentThatCannotBeReadStillSaysTheCanvasChanged)
{
    Editor e;
    auto broken = e.task->newWorkflow();
    // Valid JSON whose single component has nothing but a numeric id, so the failure comes from
    // reading the diagram and not from parsing the text.
    broken->jsonContent = R"({"components": [{"id": 1}], "links": []})";
    // The old workflow is already closed when the exception leaves, so the signals still have to
    // be sent or the page would go on showing a diagram that is gone.
    EXPECT_ANY_THROW(e.logic.resetCurrentWorkflow(broken));
    EXPECT_EQ(e.heard.take(), (Names {"selection", "open"}));
    EXPECT_FALSE(e.logic.workflowIsReady());
}

TEST(TaskEditorLogic, aRunSaysItsStateChangesOnce)
{
    Editor e;
    test::runTask(e.logic.run(false));
    EXPECT_FALSE(e.logic.isRunning());
    // This reads `names` directly and before `take`, which would fold the two "run" entries into
    // one and then empty the set.
    EXPECT_EQ(e.heard.names.count("run"), 2u) << "started, then stopped";
    EXPECT_EQ(e.heard.take(), (Names {"run", "panels"})) << "a run shows the browser panel";
    // The run has already ended, so this request finds nothing to stop and has to stay silent.
    e.logic.requestStop();
    EXPECT_TRUE(e.heard.take().empty()) << "asking a stopped workflow to stop changes nothing";
}
