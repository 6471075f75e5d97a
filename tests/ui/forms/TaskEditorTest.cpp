// The home screen and the task editor, driven as a person would: real clicks, keys and dialogs in the real window.
#include "app/MainApp.h"
#include "app/MainWindow.h"
#include "canvas/CanvasItems.h"
#include "canvas/CanvasScene.h"
#include "canvas/CanvasView.h"
#include "files/FileIO.h"
#include "controls/DialogFrame.h"
#include "controls/InputBox.h"
#include "controls/ParamValueEditBox.h"
#include "controls/PageStack.h"
#include "core/engine/EngineFixture.h"
#include "dataset/DualSyncTable.h"
#include "diagram/DiagramContext.h"
#include "controls/SearchPopup.h"
#include "editors/WorkflowNodeEditor.h"
#include "engine/WorkflowEngine.h"
#include "forms/MainFrameLogic.h"
#include "forms/MainFramePage.h"
#include "forms/TaskEditorLogic.h"
#include "forms/TaskEditorPage.h"
#include "node/WorkflowNodeOperation.h"
#include "node/WorkflowNodeStringConcatenation.h"
#include "task/Workflow.h"
#include "task/WorkflowContext.h"
#include "task/WorkflowTask.h"
#include "task/WorkflowTaskManager.h"
#include "ui/UiTestSupport.h"
#include "workflow/element/NodeSlot.h"
#include "workflow/param/WorkflowParam.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace tarnis;

namespace {

// The real window on a fresh application directory, loaded and showing the home screen.
struct App {
    test::TempAppDir dir;
    // A plain pointer, so that the destructor decides when the window goes: before the pending
    // coroutines are run out and before `dir` is removed.
    MainWindow* window;

    App()
    {
        // The task list belongs to a singleton, so tasks left by an earlier test are dropped
        // before the window can show them.
        WorkflowTaskManager::instance().tasks.clear();
        installMainApp(*qApp);
        window = new MainWindow;
        window->show();
        window->activateWindow();
        (void)QTest::qWaitForWindowActive(window);
        // Loading ends some time after the window shows, so this polls for up to 5 seconds. It is
        // an EXPECT because gtest's ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(QTest::qWaitFor([&] { return home()->logic()->isLoaded(); }, 5000));
        QApplication::processEvents();
    }
    ~App()
    {
        // The order counts: the window goes first, then the events its deletion posted are
        // delivered, and only then is the task list emptied.
        delete window;
        // Lets the coroutines that waited on the window's pages end.
        QCoreApplication::sendPostedEvents();
        WorkflowTaskManager::instance().tasks.clear();
    }

    // A new task with one workflow, "主流程", pushed in a task editor.
    struct OpenTask {
        std::shared_ptr<WorkflowTask> task;
        TaskEditorPage* page;
        // Stays pending while the page is on the stack. A test that finishes the page passes this
        // to `runTask` to see it end.
        QCoro::Task<QVariant> result;
    };
    // The task lives only in memory at this point; its file appears with the first save. Tests
    // that need a clean starting point call `save` on the logic themselves.
    OpenTask openNewTask()
    {
        auto task = WorkflowTaskManager::instance().newTask();
        task->newWorkflow()->name = "主流程";
        auto* page = new TaskEditorPage(task);
        auto result = window->pages()->push(page);
        return {std::move(task), page, std::move(result)};
    }

    MainFramePage* home() { return window->homePage(); }
    // Null while another kind of page is on top, which lets tests poll it until the editor
    // arrives.
    TaskEditorPage* editor() { return qobject_cast<TaskEditorPage*>(window->pages()->top()); }
    // Builds the expected path from the task's id, so it also works for checking that no file
    // exists yet.
    std::string taskFile(const std::shared_ptr<WorkflowTask>& task) { return dir.file("tasks/" + task->id + ".tsk"); }

    // Answers the text dialog showing now.
    void answer(const QString& text)
    {
        // An ASSERT in this helper leaves only the helper. The calling test goes on, so a missing
        // dialog usually shows up again in the caller's next check.
        DialogFrame* dialog = test::shownDialog();
        ASSERT_NE(dialog, nullptr);
        auto* field = dialog->findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr);
        // The dialog may open with a text already in the field, and typing would otherwise mix
        // with it.
        field->clear();
        test::typeText(field, text);
        test::clickDialogButton(QStringLiteral("确定"));
        QApplication::processEvents();
    }
    void click(QWidget* widget)
    {
        // Callers pass the result of a lookup directly, so a button that was not found is reported
        // here instead of crashing the test.
        ASSERT_NE(widget, nullptr);
        // A control made by the latest redraw shows (and gets its size) once events run.
        ASSERT_TRUE(QTest::qWaitFor([&] { return widget->isVisible() && !widget->size().isEmpty(); }, 3000));
        QTest::mouseClick(widget, Qt::LeftButton);
        QApplication::processEvents();
    }
    // Chooses an entry of the popup menu showing now.
    void choose(const QString& text)
    {
        QMenu* menu = nullptr;
        // The lambda stores the popup while it tests it, so `menu` is set as soon as the wait
        // succeeds. A popup that is not a QMenu counts as none.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }, 3000));
        for (QAction* action : menu->actions()) {
            if (action->text() == text) {
                // Makes the entry current and presses Return, as the keyboard would. The method
                // returns straight after, since the menu's actions should not be walked once the
                // choice has run.
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                QApplication::processEvents();
                return;
            }
        }
        FAIL() << "no entry " << text.toStdString();
    }
    // The result depends on the current scroll and zoom, so it is worked out right before a click
    // and not kept.
    QPoint viewPointOf(CanvasView* canvas, double x, double y) { return canvas->mapFromScene(QPointF(x, y)); }
    // Works for ports as well as nodes, since both are looked up by id as components. A position
    // is the top left corner: one at (400, 0) with size 100 by 40 gives the scene point (450, 20),
    // which is then mapped to the viewport.
    QPoint centreOf(CanvasView* canvas, const std::string& id)
    {
        const DiagramComponent& c = canvas->model().componentById(id);
        return viewPointOf(canvas, c.position.x + c.size.width / 2, c.position.y + c.size.height / 2);
    }
    void clickCanvas(CanvasView* canvas, QPoint at)
    {
        // A scroll area gets its mouse events on its viewport, so a click sent to the canvas
        // widget itself would not take the same way.
        QTest::mouseClick(canvas->viewport(), Qt::LeftButton, {}, at);
        QApplication::processEvents();
    }
    WorkflowNodePtr nodeNamed(TaskEditorLogic* logic, const std::string& name)
    {
        for (const auto& [id, component] : logic->diagramContext().model.componentMap()) {
            // Components that carry no node give null here and are skipped. If two nodes share a
            // name, the first in map order is returned.
            auto node = component->dataAs<WorkflowNode>();
            if (node && node->name == name)
                return node;
        }
        return nullptr;
    }
    // Types into the n-th value box of the property panel.
    void typeInputValue(TaskEditorPage* page, int index, const QString& value)
    {
        // The index follows the order in which `findChildren` meets the boxes; for the number
        // operation 0 is the left operand and 1 the right.
        const auto boxes = page->propertyPanel()->findChildren<ParamValueEditBox*>();
        ASSERT_LT(index, boxes.size());
        QLineEdit* box = boxes[index]->inputBox();
        box->setFocus();
        // Selecting the old text makes the first typed character replace it.
        box->selectAll();
        test::typeText(box, value);
    }
};

} // namespace

// One long journey in which each part needs the state left by the part before. Most lookups are
// therefore ASSERTs, since going on without a page or a node would only produce errors that follow
// from the first.
TEST(TaskEditorJourney, createBuildRunSaveReopen)
{
    App app;
    // A new task from the navigator.
    QPushButton* create = nullptr;
    // The button is found by its text and not by an object name. If none matches, `create` stays
    // null and `click` reports it.
    for (auto* button : app.home()->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("新建任务"))
            create = button;
    app.click(create);
    app.answer(QStringLiteral("采集任务"));
    TaskEditorPage* page = nullptr;
    // The page is pushed some time after the name is confirmed, so the wait repeats the lookup and
    // keeps its result in `page`.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (page = app.editor()); }, 3000));
    TaskEditorLogic* logic = page->logic();
    EXPECT_FALSE(logic->workflowIsReady());
    EXPECT_FALSE(page->designerBar()->isVisible()) << "no designer bar without a workflow";

    // A workflow: a fresh diagram with a selected begin node, and the task file written.
    app.click(page->findChild<QWidget*>("addWorkflow"));
    app.answer(QStringLiteral("主流程"));
    ASSERT_TRUE(logic->workflowIsReady());
    EXPECT_TRUE(page->designerBar()->isVisible());
    auto begin = logic->policy().startNode();
    ASSERT_NE(begin, nullptr);
    EXPECT_EQ(logic->policy().selectedComponentId(), begin->id);
    EXPECT_EQ(logic->diagramContext().model.componentById(begin->id).position, (DiagramPoint{0, 0}));
    // Nothing has called save yet, so adding the first workflow is what wrote this file.
    EXPECT_TRUE(QFile::exists(QString::fromStdString(app.taskFile(logic->task()))));
    EXPECT_TRUE(page->propertyPanel()->isVisible());
    EXPECT_EQ(page->propertyPanel()->findChild<QWidget*>("renameNode"), nullptr) << "a begin node has no pencil";

    // Two nodes from the type menu, each placed by a click on the canvas.
    CanvasView* canvas = page->canvas();
    // Fixing the offset and a scale of 1 makes the viewport points used below land on the same
    // scene places in each run.
    canvas->setViewState(QPointF(100, 200), 1);
    auto addAt = [&](const QString& label, QPoint at) {
        app.click(page->barButton(QStringLiteral("添加")));
        app.choose(label);
        // Choosing a type only arms the canvas: the node waits in `addingNode` until a click
        // places it, and that click clears it again. ASSERT works in this lambda because it
        // returns nothing.
        ASSERT_NE(logic->policy().addingNode(), nullptr);
        EXPECT_EQ(canvas->viewport()->cursor().shape(), Qt::CrossCursor);
        app.clickCanvas(canvas, at);
        EXPECT_EQ(logic->policy().addingNode(), nullptr);
    };
    addAt(QStringLiteral("数字运算"), QPoint(500, 200));
    addAt(QStringLiteral("字符串拼接"), QPoint(900, 200));
    // A new node is named after its menu label, which is how these two are found again.
    auto operation = app.nodeNamed(logic, "数字运算");
    auto concat = app.nodeNamed(logic, "字符串拼接");
    ASSERT_NE(operation, nullptr);
    ASSERT_NE(concat, nullptr);

    // The operation's operands typed into its property panel.
    app.clickCanvas(canvas, app.centreOf(canvas, operation->id) + QPoint(0, 30));
    ASSERT_EQ(logic->selectedNode(), operation);
    ASSERT_TRUE(page->propertyPanel()->isVisible());
    QApplication::processEvents();
    app.typeInputValue(page, 0, QStringLiteral("2"));
    app.typeInputValue(page, 1, QStringLiteral("3"));
    // The operand stays the typed text "2" in the node; it becomes a number when the node runs.
    EXPECT_EQ(std::dynamic_pointer_cast<WorkflowNodeOperation>(operation)->left()->inputValue, "2");

    // Its template is the string concatenation editor's business; the default one names no parameter.
    std::dynamic_pointer_cast<WorkflowNodeStringConcatenation>(concat)->pattern = "合计";

    // begin → operation → concatenation, port to port.
    app.clickCanvas(canvas, app.centreOf(canvas, begin->allOutSlots().at(0)->id));
    app.clickCanvas(canvas, app.centreOf(canvas, operation->inSlot->id));
    app.clickCanvas(canvas, app.centreOf(canvas, operation->allOutSlots().at(0)->id));
    app.clickCanvas(canvas, app.centreOf(canvas, concat->inSlot->id));
    ASSERT_EQ(logic->diagramContext().model.linkMap().size(), 2u);

    // Run, and see the badges and the output.
    app.click(page->barButton(QStringLiteral("运行")));
    // `isRunning` is false before the run starts as well as after it ends, so the wait also asks
    // for a completed operation.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !logic->isRunning() && operation->executionResult.state
                                          == NodeExecutionState::completed; }, 10000));
    // A badge is drawn later than the state it shows is set, so it gets a wait of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas->canvasScene()->badgeOf(concat->id) != nullptr; }, 3000));
    EXPECT_EQ(concat->executionResult.state, NodeExecutionState::completed);
    EXPECT_FALSE(logic->canResumeRun());
    EXPECT_EQ(page->barButton(QStringLiteral("继续")), nullptr);
    EXPECT_NE(canvas->canvasScene()->badgeOf(operation->id), nullptr);
    // 2 and 3 give 5.0, so a new operation node adds by default and its output is a floating-point
    // number even for whole operands.
    EXPECT_EQ(textOf(*logic->workflowContext()->getNodeOutputData(operation->id)), "{output: 5.0}");
    test::saveScreenshot(app.window, "task_editor");

    // Save, leave, and find the same diagram when the task is opened again from the home screen.
    const DiagramPoint placed = logic->diagramContext().model.componentById(operation->id).position;
    // `asReadBack` brings the document into the form it has after a save and a load, so that the
    // links can be compared as they are.
    const Value before = Value::parse(test::asReadBack(logic->diagramContext().model.toDocument()));
    QTest::keyClick(page, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(logic->hasUnsavedChanges());
    app.click(page->barButton(QStringLiteral("退出")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.window->pages()->top() == app.home(); }, 3000));
    ASSERT_EQ(app.home()->taskCardCount(), 1);
    app.click(app.home()->taskCard(0)->findChild<QWidget*>("openTask"));
    // `page` now points to a new editor. `logic` and `canvas` still belong to the closed one and
    // must not be used from here on; the node pointers own their nodes, so `operation->id` stays
    // valid.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (page = app.editor()); }, 3000));
    const Value after = Value::parse(page->logic()->diagramContext().model.toDocument());
    // The components are only counted, with one position checked below, while the links have to
    // match in full.
    EXPECT_EQ(after["components"].size(), before["components"].size());
    EXPECT_EQ(after["links"], before["links"]);
    ASSERT_NE(app.nodeNamed(page->logic(), "数字运算"), nullptr);
    EXPECT_EQ(page->logic()->diagramContext().model.componentById(operation->id).position, placed);
    EXPECT_EQ(page->canvas()->canvasScene()->badgeCount(), 0u) << "a reopened workflow shows no old badges";
}

// Three workflows, the last with a document that cannot be read. The first is saved, so its text
// can be compared at the end to show that neither the moves nor the empty canvas reached it.
TEST(TaskEditor, switchingWorkflowsDropsUnsavedMovesAndABrokenDocumentOverwritesNothing)
{
    App app;
    auto task = WorkflowTaskManager::instance().newTask();
    task->name = "切换";
    auto first = task->newWorkflow();
    first->name = "甲";
    auto second = task->newWorkflow();
    second->name = "乙";
    auto broken = task->newWorkflow();
    broken->name = "坏";
    broken->jsonContent = R"({"components": [{"id": 1}], "links": []})";
    auto* page = new TaskEditorPage(task);
    auto result = app.window->pages()->push(page);
    TaskEditorLogic* logic = page->logic();
    ASSERT_EQ(logic->currentWorkflow(), first);
    // Saving also fills the workflow's `jsonContent`, which the next line reads and which is the
    // text to compare with later.
    ASSERT_TRUE(logic->save());
    const std::string saved = *first->jsonContent;
    auto begin = logic->policy().startNode();
    const DiagramPoint home = logic->diagramContext().model.componentById(begin->id).position;

    // The model is moved directly, without a drag, which is enough to count as an unsaved change.
    logic->diagramContext().model.shiftWithDescendants(begin->id, {120, 40});
    EXPECT_TRUE(logic->hasUnsavedChanges());
    // Switching asks first: "取消" stays with the moved node, "否" switches without saving.
    page->switchWorkflow(second->id);
    test::clickDialogButton(QStringLiteral("取消"));
    QApplication::processEvents();
    EXPECT_EQ(logic->currentWorkflow(), first);
    page->switchWorkflow(second->id);
    test::clickDialogButton(QStringLiteral("否"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return logic->currentWorkflow() == second; }, 3000));
    // No dialog is answered this time: the second workflow was only opened, so there is nothing
    // unsaved to ask about.
    page->switchWorkflow(first->id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return logic->currentWorkflow() == first; }, 3000));
    // Opening a workflow again builds its nodes anew from the saved text, so the begin node has to
    // be looked up again.
    begin = logic->policy().startNode();
    EXPECT_EQ(logic->diagramContext().model.componentById(begin->id).position, home) << "moves were not saved";

    // A second unsaved move gives the failing switch something it could wrongly write.
    logic->diagramContext().model.shiftWithDescendants(begin->id, {120, 40});
    page->switchWorkflow(broken->id);
    test::clickDialogButton(QStringLiteral("否"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !logic->workflowIsReady(); }, 3000));
    EXPECT_FALSE(logic->workflowIsReady()) << "a document that cannot be read leaves no workflow open";
    EXPECT_NE(app.window->pages()->findChild<QLabel*>("toast"), nullptr) << "the failure is told";
    // With no workflow open the save still succeeds, and the next two checks show that it leaves
    // both documents as they were.
    EXPECT_TRUE(test::runTask(page->save()));
    EXPECT_EQ(*first->jsonContent, saved) << "the empty canvas was not written into the workflow open before";
    EXPECT_EQ(broken->jsonContent, R"({"components": [{"id": 1}], "links": []})");
    page->finish();
    test::runTask(std::move(result));
}

TEST(TaskEditor, panels_globeHidesPropertiesSelectionBringsThemBackTablesClearAndEdit)
{
    App app;
    auto task = WorkflowTaskManager::instance().newTask();
    task->name = "面板";
    auto table = task->newTable();
    table->setName(std::string("商品"));
    // Only this record has a 价格, so the grid has to build its columns from more than one record's
    // fields. The price goes in as the number 3.
    table->addOrUpdate(Value{{"标题", "苹果"}, {"价格", 3}}, {}, false);
    table->addOrUpdate(Value{{"标题", "梨"}}, {}, true);
    task->newWorkflow()->name = "主流程";
    auto* page = new TaskEditorPage(task);
    auto result = app.window->pages()->push(page);
    TaskEditorLogic* logic = page->logic();
    QApplication::processEvents();
    auto begin = logic->policy().startNode();
    // The property panel depends on a selection, so one is set here to give the globe something to
    // hide.
    logic->policy().setSelectedComponentId(begin->id);
    EXPECT_TRUE(page->propertyPanel()->isVisible());

    app.click(page->findChild<QWidget*>("browserToggle"));
    EXPECT_FALSE(page->propertyPanel()->isVisible()) << "the globe hides the property panel";
    EXPECT_TRUE(logic->webViewVisible());
    auto other = TaskEditorLogic::createNode(WorkflowNodeType::numOperation);
    // Adding a node also selects it. That selection, and not a click on the globe, is what shows
    // the panel again.
    logic->policy().addNode(other, DiagramPoint{400, 0});
    EXPECT_TRUE(page->propertyPanel()->isVisible()) << "a new selection brings it back";
    EXPECT_NE(page->propertyPanel()->findChild<QWidget*>("renameNode"), nullptr);

    // Renaming in the panel's header writes every change into the node.
    app.click(page->propertyPanel()->findChild<QWidget*>("renameNode"));
    auto* nameBox = page->propertyPanel()->findChild<InputBox*>("nodeNameEditor");
    ASSERT_NE(nameBox, nullptr);
    nameBox->selectAll();
    test::typeText(nameBox, QStringLiteral("求和"));
    // There is no Return and no loss of focus before this check, so the name must have been
    // written while typing.
    EXPECT_EQ(other->name, "求和");

    // The data table panel: records, editing a value, clearing the table.
    app.click(page->barButton(QStringLiteral("数据表")));
    ASSERT_TRUE(page->datasetPanel()->isVisible());
    auto* grid = page->datasetPanel()->findChild<QTableView*>("recordGrid");
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(grid->isVisible());
    // The column is looked up by its header, so the test does not depend on the order of the
    // fields. It stays -1 if the header is missing, and the ASSERT below stops the test before the
    // value is used.
    int priceColumn = -1;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (grid->model()->headerData(c, Qt::Horizontal).toString() == QStringLiteral("价格"))
            priceColumn = c;
    ASSERT_GE(priceColumn, 0);
    EXPECT_EQ(grid->model()->index(0, priceColumn).data().toString(), QStringLiteral("3"));
    test::saveScreenshot(app.window, "task_editor_panels");
    // `visualRect` gives viewport coordinates, which is why both clicks go to the grid's viewport.
    const QPoint cell = grid->visualRect(grid->model()->index(0, priceColumn)).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    QApplication::processEvents();
    DialogFrame* dialog = test::shownDialog();
    ASSERT_NE(dialog, nullptr);
    // The dialog opens with the old value selected, so typing replaces it.
    EXPECT_EQ(dialog->findChild<QLineEdit*>()->selectedText(), QStringLiteral("3"));
    app.answer(QStringLiteral("4.5"));
    EXPECT_EQ(table->recordAt(0)->localData()["价格"], "4.5") << "an edited value is text";

    // The record has been edited by now and there is still no file, so the file found after
    // clearing must have been written by the clearing.
    ASSERT_FALSE(QFile::exists(QString::fromStdString(app.taskFile(task))));
    app.click(page->datasetPanel()->findChild<QWidget*>("clearTable"));
    test::clickDialogButton(QStringLiteral("是"));
    QApplication::processEvents();
    EXPECT_EQ(table->recordCount(), 0u);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(app.taskFile(task)))) << "clearing a table writes the task";
    // The panel redraws within a moment of the change.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        for (auto* label : page->datasetPanel()->findChildren<QLabel*>())
            if (label->isVisible() && label->text() == QStringLiteral("没有数据记录"))
                return true;
        return false;
    }, 2000));
    page->finish();
    // `finish` only asks the page to end; running `result` waits until the `push` is over, before
    // `app` deletes the window.
    test::runTask(std::move(result));
}

TEST(TaskEditor, leavingWithUnsavedChangesAsks_pausedRunContinues)
{
    App app;
    auto [task, page, result] = app.openNewTask();
    TaskEditorLogic* logic = page->logic();
    // The task starts out saved, so the unsaved changes found later come from the node and link
    // added below.
    ASSERT_TRUE(logic->save());

    // A node that fails pauses the run; "继续" shows, and F5 starts again from the begin node.
    auto failing = std::dynamic_pointer_cast<WorkflowNodeOperation>(
        TaskEditorLogic::createNode(WorkflowNodeType::numOperation));
    // This text cannot be turned into a number, so the operation fails when the run reaches it.
    failing->left()->inputValue = "不是数字";
    failing->right()->inputValue = "2";
    logic->policy().addNode(failing, DiagramPoint{400, 0});
    // The outgoing port comes first. Without this link the run would not reach the failing node.
    ASSERT_TRUE(logic->policy().connectPorts(logic->policy().startNode()->allOutSlots().at(0)->id, failing->inSlot->id));
    QTest::keyClick(page, Qt::Key_F5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return logic->canResumeRun(); }, 5000));
    EXPECT_NE(page->barButton(QStringLiteral("继续")), nullptr);
    // The value is corrected while the run is paused. "继续" then runs the failed node again with
    // the new value, and the run can complete.
    failing->left()->inputValue = "1";
    app.click(page->barButton(QStringLiteral("继续")));
    // A paused run is not running either, so the wait also requires that nothing is left to
    // resume.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !logic->isRunning() && !logic->canResumeRun(); }, 5000));
    EXPECT_EQ(failing->executionResult.state, NodeExecutionState::completed);
    EXPECT_EQ(page->barButton(QStringLiteral("继续")), nullptr);

    EXPECT_TRUE(logic->hasUnsavedChanges());
    // Esc first closes what is open (the failed node's panel), then asks about leaving.
    if (logic->isPropertyPanelVisible()) {
        QTest::keyClick(page, Qt::Key_Escape);
        EXPECT_FALSE(logic->isPropertyPanelVisible());
        EXPECT_EQ(test::shownDialog(), nullptr);
    }
    QTest::keyClick(page, Qt::Key_Escape);
    DialogFrame* dialog = test::shownDialog();
    ASSERT_NE(dialog, nullptr) << "leaving with unsaved changes asks";
    test::clickDialogButton(QStringLiteral("取消"));
    QApplication::processEvents();
    EXPECT_EQ(app.window->pages()->top(), page) << "cancel stays";
    // The panel is closed by now, so this Esc leads straight to the question.
    QTest::keyClick(page, Qt::Key_Escape);
    test::clickDialogButton(QStringLiteral("是"));
    // The page has left the stack when this ends, and leaving this way gives the caller an empty
    // result.
    EXPECT_TRUE(test::runTask(std::move(result), 5000).isNull());
    const Value stored = Value::parse(readTextFile(app.taskFile(task)));
    // The id is searched for in the whole text of the file, so the check does not depend on how
    // deep the diagram is stored.
    EXPECT_NE(stored.dump().find(failing->id), std::string::npos) << "the answer saved the task first";
}

TEST(TaskEditor, closingTheWindowWithUnsavedChangesAsks)
{
    App app;
    auto [task, page, result] = app.openNewTask();
    TaskEditorLogic* logic = page->logic();
    ASSERT_TRUE(logic->save());
    // An accepted close only hides the window here, so it can be shown again for the second half
    // of the test.
    EXPECT_TRUE(app.window->close()) << "nothing unsaved: the window closes at once";
    app.window->show();

    auto added = TaskEditorLogic::createNode(WorkflowNodeType::numOperation);
    logic->policy().addNode(added, DiagramPoint{400, 0});
    ASSERT_TRUE(logic->hasUnsavedChanges());
    // Even under another screen the editor's changes are asked about.
    auto over = app.window->pages()->push(new Page);

    // `close` has to return at once, before anyone can answer, so the close is refused and the
    // question is left on screen.
    EXPECT_FALSE(app.window->close());
    ASSERT_NE(test::shownDialog(), nullptr) << "closing with unsaved changes asks";
    test::clickDialogButton(QStringLiteral("取消"));
    QApplication::processEvents();
    EXPECT_TRUE(app.window->isVisible()) << "cancel keeps the window";
    EXPECT_TRUE(logic->hasUnsavedChanges());

    EXPECT_FALSE(app.window->close());
    test::clickDialogButton(QStringLiteral("是"));
    // The window closes itself once the save is done, some time after the click, so this polls
    // instead of checking once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.window->isVisible(); }, 3000)) << "the answer closes the window";
    EXPECT_FALSE(logic->hasUnsavedChanges()) << "after saving the task";
    const Value stored = Value::parse(readTextFile(app.taskFile(task)));
    EXPECT_NE(stored.dump().find(added->id), std::string::npos);
}

TEST(HomeScreen, tasksCreateRenameDeleteAndNotices)
{
    test::TempAppDir dir;
    WorkflowTaskManager::instance().tasks.clear();
    // One readable task and one file that is not a task: both told on the home screen.
    QDir().mkpath(QString::fromStdString(dir.file("tasks")));
    auto stored = std::make_shared<WorkflowTask>(std::nullopt, std::string("已存任务"));
    // Only the directory is given; the file is named after the task's id, which the last file
    // check of the deletion relies on.
    stored->toFile(dir.file("tasks/"));
    // The extension matches that of a real task, so loading picks the file up and fails on its
    // content.
    writeTextFileAtomically(dir.file("tasks/zz-broken.tsk"), "{ not json");
    installMainApp(*qApp);
    MainWindow window;
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    MainFramePage* home = window.homePage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return home->logic()->isLoaded(); }, 5000));
    QApplication::processEvents();
    ASSERT_EQ(home->taskCardCount(), 1);
    auto* notices = home->findChild<QWidget*>("loadNotices");
    ASSERT_TRUE(notices->isVisible());
    bool named = false;
    // Adding to the flag lets any one of the labels name the file, whatever the order in which
    // they are found.
    for (auto* label : notices->findChildren<QLabel*>())
        named = named || label->text().contains(QStringLiteral("zz-broken.tsk"));
    EXPECT_TRUE(named) << "the notice names the file";

    // A task that was never saved is written for the first time by a rename.
    auto fresh = home->logic()->newTask("");
    // The new task was made through the logic and not with the button, so the screen is told to
    // redraw its cards; their number goes from 1 to 2.
    QMetaObject::invokeMethod(home, [home] { home->logic()->rebuildRequested(); });
    QApplication::processEvents();
    ASSERT_EQ(home->taskCardCount(), 2);
    // The stored task keeps card 0 and the new one follows as card 1.
    auto* freshName = home->taskCard(1)->findChild<QPushButton*>("taskName");
    EXPECT_EQ(freshName->text(), QString()) << "an empty name shows empty, not as 未命名";
    QTest::mouseClick(freshName, Qt::LeftButton);
    DialogFrame* dialog = test::shownDialog();
    ASSERT_NE(dialog, nullptr);
    test::typeText(dialog->findChild<QLineEdit*>(), QStringLiteral("新名字"));
    test::clickDialogButton(QStringLiteral("确定"));
    QApplication::processEvents();
    EXPECT_EQ(fresh->name, "新名字");
    // The file name comes from the id and not from the name, so the rename leads to exactly this
    // path.
    EXPECT_TRUE(QFile::exists(QString::fromStdString(dir.file("tasks/" + fresh->id + ".tsk"))));
    QTest::qWait(50);
    test::saveScreenshot(&window, "home_screen");

    // Deleting asks with the name in straight quotes; "否" keeps the task.
    QTest::mouseClick(home->taskCard(0)->findChild<QWidget*>("removeTask"), Qt::LeftButton);
    dialog = test::shownDialog();
    ASSERT_NE(dialog, nullptr);
    bool asked = false;
    for (auto* label : dialog->findChildren<QLabel*>())
        asked = asked || label->text() == QStringLiteral("确定需要删除\"已存任务\"任务吗?");
    EXPECT_TRUE(asked);
    test::clickDialogButton(QStringLiteral("否"));
    QApplication::processEvents();
    EXPECT_EQ(home->taskCardCount(), 2);
    QTest::mouseClick(home->taskCard(0)->findChild<QWidget*>("removeTask"), Qt::LeftButton);
    test::clickDialogButton(QStringLiteral("是"));
    // The card and the file both have to go. The remaining card is the renamed task, whose file is
    // not touched.
    QApplication::processEvents();
    EXPECT_EQ(home->taskCardCount(), 1);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.file("tasks/" + stored->id + ".tsk"))));

    // "我要推广" opens its page; its back button returns.
    QPushButton* promotion = nullptr;
    for (auto* button : home->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("我要推广"))
            promotion = button;
    ASSERT_NE(promotion, nullptr);
    QTest::mouseClick(promotion, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_NE(window.pages()->top(), home);
    // Nothing to take part in yet: the page says so instead of showing a blank area.
    bool told = false;
    for (auto* label : window.pages()->top()->findChildren<QLabel*>())
        told = told || label->text() == QStringLiteral("推广计划尚未开放");
    EXPECT_TRUE(told);
    test::saveScreenshot(&window, "promotion_page");
    // Esc on the promotion page is enough to bring the home screen back on top.
    QTest::keyClick(window.pages()->top(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(window.pages()->top(), home);
    WorkflowTaskManager::instance().tasks.clear();
}

// Builds begin → 上游 → 下游 and asks for a source for 下游. A hook stands in for the person at the
// menu: it notes the entries and picks one.
TEST(NodeEditorSourceMenu, offersUpstreamOutputsWithArrayPathsAndSplitsThem)
{
    test::EngineFixture f;
    auto upstream = f.add<WorkflowNodeOperation>("上游");
    // The output has this shape: result holds `items`, an array of objects with a title, and
    // `tags`, an array of strings.
    auto result = std::make_shared<WorkflowParam>("result", DataType::typeObject);
    auto items = std::make_shared<WorkflowParam>("items", DataType::typeArrayObject);
    items->addSubParam(std::make_shared<WorkflowParam>("title", DataType::typeString));
    auto tags = std::make_shared<WorkflowParam>("tags", DataType::typeArrayString);
    result->addSubParam(items);
    result->addSubParam(tags);
    upstream->setOutputParam(result);
    auto edited = f.add<WorkflowNodeStringConcatenation>("下游");
    // Outputs are offered only from nodes that lead to the edited one, so without these links the
    // menu would have nothing to show.
    f.link(f.begin(), upstream);
    f.link(upstream, edited);
    test::TestWindow host;
    WorkflowNodeEditor editor(&host.window, edited, {}, &f.context());

    std::vector<std::string> offered;
    std::string pick;
    std::vector<QString> shownTexts;
    WorkflowNodeEditor::onSourceMenuShown = [&](SearchPopup* popup) {
        for (const auto& entry : popup->entries()) {
            offered.push_back(entry.value.toString().toStdString());
            shownTexts.push_back(entry.text + QStringLiteral(" : ") + entry.detail);
        }
        // The choice is queued, so the popup finishes showing before it is made. `pick` is read at
        // that later moment and has to be set before the request starts.
        QMetaObject::invokeMethod(popup, [popup, &pick] { popup->chooseValue(QString::fromStdString(pick)); },
            Qt::QueuedConnection);
    };
    pick = upstream->id + ".result.items.[].title";
    auto source = test::runTask(editor.requestOutputSourceConfig(QPoint(200, 200)));
    // The hook is static and holds references to locals of this test, so it is taken off before
    // they go out of scope.
    WorkflowNodeEditor::onSourceMenuShown = nullptr;
    const std::string n = upstream->id;
    // An array of objects is offered itself and then through "[]", which stands for one of its
    // elements. An array of strings has no fields, so `tags` gives a single entry.
    EXPECT_EQ(offered, (std::vector<std::string>{n + ".result", n + ".result.items", n + ".result.items.[].title",
                           n + ".result.tags"}));
    // The size is checked first because the next check reads index 2.
    ASSERT_EQ(shownTexts.size(), 4u);
    // The shown way leaves out the "[]" step that is part of the stored value.
    EXPECT_EQ(shownTexts[2], QStringLiteral("上游 › result › items › title : ")
            + QString::fromUtf8(DataTypes::label(DataType::typeString)))
        << "each field shows the way to it and its type";
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->sourceNodeId, n);
    // The node's id is cut off the chosen value and kept separately, so the path starts at the
    // output parameter.
    EXPECT_EQ(source->sourceParamPath, "result.items.[].title");

    struct Split {
        const char* path;
        ParamPathParts parts;
    };
    // The cut is at the first dot: "N.result.items" gives "N" and "result.items", keeping the
    // later dot. Without a dot the whole text is the id and the path is empty.
    for (const auto& each : {Split{"N.result.items", {"N", "result.items"}}, Split{"N", {"N", ""}}})
        EXPECT_EQ(WorkflowNodeEditor::parseParamPath(each.path), each.parts) << each.path;

    // Without upstream outputs no menu shows and nothing is chosen.
    WorkflowNodeEditor first(&host.window, upstream, {}, &f.context());
    bool shown = false;
    WorkflowNodeEditor::onSourceMenuShown = [&](SearchPopup*) { shown = true; };
    // The request has to end by itself here, since no menu appears that could be answered.
    auto nothing = test::runTask(first.requestOutputSourceConfig(QPoint(200, 200)));
    WorkflowNodeEditor::onSourceMenuShown = nullptr;
    EXPECT_EQ(nothing, nullptr);
    EXPECT_FALSE(shown) << "the begin node has no output parameter to offer";
}
