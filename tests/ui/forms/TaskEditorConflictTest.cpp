// The task editor saving a task whose file another program changed meanwhile: it asks, and writes only what the
// user chose.
#include "files/FileIO.h"
#include "controls/DialogFrame.h"
#include "forms/TaskEditorLogic.h"
#include "forms/TaskEditorPage.h"
#include "task/Workflow.h"
#include "task/WorkflowTask.h"
#include "task/WorkflowTaskManager.h"
#include "ui/forms/ScreenTestKit.h"

#include <QKeyEvent>

using namespace tarnis;

namespace {

// The two names each check compares, taken either from a task file on disk or from what the screen
// edits.
struct Stored {
    std::string name;
    std::string workflowName;
};

// Parses the file on disk and not the manager's tasks, so a check sees what was really written. It
// needs a file with at least one workflow, and it reads the first.
Stored stored(const std::string& path)
{
    const Value json = Value::parse(readTextFile(path));
    return {json["name"].get<std::string>(), json["workflows"][0]["name"].get<std::string>()};
}

} // namespace

TEST(TaskEditorConflict, changedFileAsks_andEachAnswerWritesOnlyWhatItSays)
{
    enum class Answer { escape, reload, enterKeepsBoth, overwrite };
    struct Case {
        const char* name;
        Answer answer;
        bool saveResult;
        // What the original file holds afterwards, and what the screen edits.
        Stored file;
        Stored screen;
        // Whether the screen goes on with a new task under another id, leaving the original file
        // to the other program.
        bool copyWritten;
    };
    // Before the answer the screen holds 采集 / 改过的流程 and the file 其他程序改的 / 主流程. The two sides
    // differ in both names, so an outcome that mixed them would fail one of the comparisons.
    const Case cases[] = {
        {"Esc cancels", Answer::escape, false, {"其他程序改的", "主流程"}, {"采集", "改过的流程"}, false},
        {"reload", Answer::reload, true, {"其他程序改的", "主流程"}, {"其他程序改的", "主流程"}, false},
        {"Enter keeps both", Answer::enterKeepsBoth, true, {"其他程序改的", "主流程"}, {"采集（副本）", "改过的流程"},
            true},
        {"overwrite", Answer::overwrite, true, {"采集", "改过的流程"}, {"采集", "改过的流程"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempAppDir dir;
        test::StackWindow window;
        auto& tasks = WorkflowTaskManager::instance().tasks;
        tasks.clear();
        auto task = WorkflowTaskManager::instance().newTask();
        task->name = "采集";
        task->newWorkflow()->name = "主流程";
        task->save();
        const std::string path = task->filePath();

        auto* page = new TaskEditorPage(task);
        auto result = window.stack->push(page);
        TaskEditorLogic* logic = page->logic();
        logic->renameCurrentWorkflow("改过的流程");

        // Another program renames the task meanwhile.
        {
            // A second manager reads its own task objects from disk, so saving through it changes
            // the file while `task` in the editor keeps the old name.
            WorkflowTaskManager other;
            other.loadTasks();
            other.taskById(task->id)->name = "其他程序改的";
            other.taskById(task->id)->save();
        }

        // The save is started but not waited for here, because it stays pending until the dialog
        // is answered. `runTask` below collects its result after the answer.
        auto saving = page->save();
        DialogFrame* dialog = test::shownDialog();
        ASSERT_NE(dialog, nullptr);
        for (const char* choice : {"重新载入", "另存一份", "覆盖"})
            EXPECT_NE(test::buttonOf(dialog, QString::fromUtf8(choice)), nullptr) << choice;
        if (c.answer == Answer::escape)
            test::saveScreenshot(dialog, "TaskEditorPage-changedFile");
        switch (c.answer) {
        case Answer::escape:
            QTest::keyClick(dialog, Qt::Key_Escape);
            break;
        case Answer::reload:
            test::clickDialogButton(QString::fromUtf8("重新载入"));
            break;
        case Answer::enterKeepsBoth:
            QTest::keyClick(dialog, Qt::Key_Return);
            break;
        case Answer::overwrite:
            test::clickDialogButton(QString::fromUtf8("覆盖"));
            break;
        }
        // Only Esc makes the save report false; keeping both counts as saved, although the
        // original file is left alone.
        EXPECT_EQ(test::runTask(std::move(saving)), c.saveResult);

        const Stored file = stored(path);
        EXPECT_EQ(file.name, c.file.name);
        EXPECT_EQ(file.workflowName, c.file.workflowName);
        const auto& shown = logic->task();
        EXPECT_EQ(shown->name.value_or(""), c.screen.name);
        ASSERT_TRUE(logic->currentWorkflow());
        EXPECT_EQ(logic->currentWorkflow()->name, c.screen.workflowName);
        EXPECT_EQ(shown->id != task->id, c.copyWritten);
        if (c.copyWritten) {
            const Stored copy = stored(shown->filePath());
            EXPECT_EQ(copy.name, "采集（副本）");
            EXPECT_EQ(copy.workflowName, "改过的流程");
            // Both are in the task list: the original as its file holds it.
            ASSERT_EQ(tasks.size(), 2u);
            // The list entry under the old id now carries the other program's name, although
            // `task` was called 采集 when the editor opened.
            EXPECT_EQ(WorkflowTaskManager::instance().taskById(task->id)->name.value_or(""), "其他程序改的");
        } else {
            EXPECT_EQ(tasks.size(), 1u);
            EXPECT_EQ(tasks.front(), shown) << "the list holds the task the screen edits";
        }
        // Whatever was chosen, the next save of the screen goes through unless it was cancelled.
        if (c.answer != Answer::escape) {
            // Nothing answers a dialog here, so this passes only if the first answer settled the
            // conflict and the second save does not ask again.
            EXPECT_TRUE(test::runTask(page->save()));
        }

        // Finishing the page ends the pending `push`, and running that to its end comes before the
        // window of this case is destroyed.
        page->finish();
        test::runTask(std::move(result));
        // The manager is a singleton that outlives the case, so its list is emptied by hand.
        tasks.clear();
    }
}
