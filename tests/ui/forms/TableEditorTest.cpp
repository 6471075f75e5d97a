// The table editor, driven through its controls on a real task file in a temporary application directory; the
// field import calls a real HTTP server on 127.0.0.1.
#include "common/Failure.h"
#include "files/FileIO.h"
#include "controls/ChoiceRow.h"
#include "controls/DialogFrame.h"
#include "controls/MessageUtil.h"
#include "dataset/DualSyncTable.h"
#include "controls/GridView.h"
#include "forms/FieldGridModel.h"
#include "forms/TaskTableEditorLogic.h"
#include "forms/TaskTableEditorPage.h"
#include "forms/UserInputParamsPage.h"
#include "plugin/WorkflowPluginManager.h"
#include "plugin/http/WebapiPlugin.h"
#include "support/LoopbackServer.h"
#include "task/WorkflowTask.h"
#include "task/WorkflowTaskManager.h"
#include "ui/forms/ScreenTestKit.h"

#include <QRadioButton>

using namespace tarnis;

namespace {

// Works the table editor as a user would and compares the tables in memory, the rows of the grid
// and the stored task file. A test builds a saved task with newTask, opens the page on the
// StackWindow's stack and reaches its controls through the page or the helpers of ScreenTestKit.h.
// The task returned by open() completes when the page leaves, so tests that care about the exit
// run it last. The export test needs no page and uses the controller alone. Dialog results arrive
// through the event loop, which is why many checks wait for a condition first.
class TableEditor : public ::testing::Test {
protected:
    // Saves before returning, so the task's file exists from the start and can be compared later.
    // An empty list gives a task without tables.
    std::shared_ptr<WorkflowTask> newTask(std::vector<std::string> tableNames)
    {
        auto task = std::make_shared<WorkflowTask>(std::nullopt, "采集任务");
        for (const auto& name : tableNames)
            task->newTable()->setName(name);
        task->save();
        return task;
    }

    std::string taskFile(const std::shared_ptr<WorkflowTask>& task) const
    {
        return appDir.file("tasks/" + task->id + ".tsk");
    }

    // Reads the file again instead of asking the task, so it shows what was really saved. A table
    // stored without a name still counts, as an empty string.
    std::vector<std::string> storedTableNames(const std::shared_ptr<WorkflowTask>& task) const
    {
        std::vector<std::string> names;
        // Kept in a named value because the loop below refers into it.
        const Value stored = Value::parse(readTextFile(taskFile(task)));
        for (const auto& table : stored["tables"])
            names.push_back(table.value("name", ""));
        return names;
    }

    static std::vector<std::string> fieldNames(const DualSyncTable& table)
    {
        std::vector<std::string> names;
        for (const auto& field : table.fields())
            names.push_back(field->name());
        return names;
    }

    // Clicks the row with that title in the dialog showing now.
    static void chooseRow(const QString& title)
    {
        DialogFrame* dialog = test::shownDialog();
        // A failed ASSERT leaves only this helper, not the calling test, which goes on with its
        // next line.
        ASSERT_NE(dialog, nullptr) << title.toStdString();
        for (auto* row : dialog->findChildren<ChoiceRow*>()) {
            // Hidden rows are passed over, so a row that exists but is not on screen cannot be
            // clicked by mistake.
            if (row->title() == title && row->isVisible()) {
                QTest::mouseClick(row, Qt::LeftButton);
                QApplication::processEvents();
                return;
            }
        }
        FAIL() << "no row " << title.toStdString();
    }

    // Declared before the window, so the pages are destroyed while the directory still exists.
    test::TempAppDir appDir;
    test::StackWindow window;
};

} // namespace

TEST_F(TableEditor, taskWithoutTables_addTableAndNumberedFields)
{
    auto task = newTask({});
    auto closed = TaskTableEditorPage::open(task);
    auto* page = window.top<TaskTableEditorPage>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->tableChooser()->shownText(), QStringLiteral("请选择表"));
    EXPECT_FALSE(page->fieldGrid()->isVisible()) << "no fields without a table";
    EXPECT_FALSE(page->buttonWithText(QStringLiteral("新增字段"))->isEnabled()) << "fields need a table";
    test::pumpEvents(50);
    test::saveScreenshot(&window.host.window, "TaskTableEditorPage-empty");

    test::click(test::shownChild(page, "addTable"));
    EXPECT_EQ(page->tableChooser()->shownText(), QStringLiteral("新建表"));
    // The added table becomes the selected one; the check below compares pointers, so the editor
    // must work on the task's own table and not on a copy.
    const auto table = page->logic()->selectedTable();
    ASSERT_EQ(task->tables().size(), 1u);
    ASSERT_EQ(table, task->tables()[0]);

    auto* addField = page->buttonWithText(QStringLiteral("新增字段"));
    test::click(addField);
    test::click(addField);
    // Numbering starts at 1, so two clicks on a table without fields give new_field_1 and
    // new_field_2.
    EXPECT_EQ(fieldNames(*table), (std::vector<std::string> {"new_field_1", "new_field_2"}));
    QTableView* grid = page->fieldGrid();
    ASSERT_TRUE(grid->isVisible());
    EXPECT_EQ(grid->model()->rowCount(), 2);
    // The remove button of the first row.
    test::clickCell(grid, 0, FieldGridModel::remove);
    test::click(page->buttonWithText(QStringLiteral("新增字段")));
    EXPECT_EQ(fieldNames(*table), (std::vector<std::string> {"new_field_2", "new_field_2"}));

    // Each cell of a row writes into its field; the type list sets the data type.
    ASSERT_NE(test::openCell(grid, 0, FieldGridModel::name), nullptr);
    // Tab stores the name and opens the next cell, the description, so the following line types
    // into it without opening a cell first.
    test::typeIntoCell(grid, QStringLiteral("标题"), Qt::Key_Tab);
    test::typeIntoCell(grid, QStringLiteral("文章标题"));
    // One click is enough to tick the box; no editor has to be opened.
    test::clickCell(grid, 0, FieldGridModel::primaryKey);
    test::chooseInCell(grid, 1, FieldGridModel::type, QString::fromUtf8(DataTypes::label(DataType::typeInteger)));
    const auto& fields = table->fields();
    EXPECT_EQ(fields[0]->name(), "标题");
    EXPECT_EQ(fields[0]->description(), "文章标题");
    EXPECT_TRUE(fields[0]->isPrimaryKey());
    EXPECT_EQ(fields[1]->dataType(), DataType::typeInteger);
    // The grid shows the type's label, while the file checked at the end holds the word "integer".
    EXPECT_EQ(grid->model()->index(1, FieldGridModel::type).data().toString(),
        QString::fromUtf8(DataTypes::label(DataType::typeInteger)));
    EXPECT_EQ(grid->model()->index(0, FieldGridModel::primaryKey).data(Qt::CheckStateRole).toInt(), Qt::Checked);

    test::click(page->buttonWithText(QStringLiteral("退出")));
    EXPECT_TRUE(test::runTask(std::move(closed)));
    // Copies the first table out of the parsed document, which itself is gone at the end of this
    // statement.
    const Value stored = Value::parse(readTextFile(taskFile(task)))["tables"][0];
    EXPECT_EQ(stored["name"], "新建表");
    EXPECT_EQ(stored["fields"][0]["name"], "标题");
    EXPECT_EQ(stored["fields"][1]["dataType"], "integer");
}

TEST_F(TableEditor, blankOrDuplicateFieldNamesAreRefusedWhereTypedAndTheLastGoodNameComesBack)
{
    auto task = newTask({"文章"});
    auto closed = TaskTableEditorPage::open(task);
    auto* page = window.top<TaskTableEditorPage>();
    ASSERT_NE(page, nullptr);
    auto* addField = page->buttonWithText(QStringLiteral("新增字段"));
    test::click(addField);
    test::click(addField);
    const auto table = page->logic()->selectedTable();
    QTableView* grid = page->fieldGrid();
    ASSERT_NE(test::openCell(grid, 0, FieldGridModel::name), nullptr);
    // Ends with the default Enter, so row 0 is named 标题 and can serve as the clash for row 1.
    test::typeIntoCell(grid, QStringLiteral("标题"));
    ASSERT_EQ(fieldNames(*table), (std::vector<std::string> {"标题", "new_field_2"}));

    // Gives the text of the first problem label that is visible, or an empty string when none is,
    // so a label that is merely hidden counts as no problem.
    const auto problemShown = [&] {
        for (auto* label : page->findChildren<QLabel*>("inputProblem")) {
            if (label->isVisible())
                return label->text();
        }
        return QString();
    };
    struct Case {
        const char* typed;
        const char* problem;
    };
    // Both are typed into row 1: the first repeats the name of row 0, the second is nothing but
    // spaces.
    for (const Case& c : {Case {"标题", "已有名为“标题”的字段"}, Case {"   ", "字段名不能为空"}}) {
        ASSERT_NE(test::openCell(grid, 1, FieldGridModel::name), nullptr);
        // With Key_unknown no closing key is sent, so the cell is still open and the problem can
        // be checked while the text is being typed.
        test::typeIntoCell(grid, QString::fromUtf8(c.typed), Qt::Key_unknown);
        EXPECT_EQ(problemShown(), QString::fromUtf8(c.problem)) << c.typed;
        EXPECT_FALSE(test::cellEditor(grid)->styleSheet().isEmpty()) << "the cell is marked";
        // Enter does not take it: the cell stays open with the reason.
        QTest::keyClick(test::cellEditor(grid), Qt::Key_Return);
        // Enter is handled through a queued call, so the event loop must run before the cell can
        // be said to have stayed open.
        QTest::qWait(20);
        ASSERT_NE(test::cellEditor(grid), nullptr);
        EXPECT_EQ(fieldNames(*table), (std::vector<std::string> {"标题", "new_field_2"})) << "nothing is taken";
        // Leaving the cell keeps the field's name and clears the mark; Tab opens the description, left as it is.
        QTest::keyClick(test::cellEditor(grid), Qt::Key_Tab);
        QTest::qWait(20);
        // The editor found here is the one Tab opened on the description; Escape closes it without
        // a change.
        ASSERT_NE(test::cellEditor(grid), nullptr);
        QTest::keyClick(test::cellEditor(grid), Qt::Key_Escape);
        QTest::qWait(20);
        EXPECT_EQ(grid->model()->index(1, FieldGridModel::name).data().toString(), QStringLiteral("new_field_2"));
        EXPECT_TRUE(problemShown().isEmpty());
    }
    ASSERT_NE(test::openCell(grid, 1, FieldGridModel::name), nullptr);
    test::typeIntoCell(grid, QStringLiteral("正文"));
    EXPECT_TRUE(problemShown().isEmpty());
    EXPECT_EQ(fieldNames(*table), (std::vector<std::string> {"标题", "正文"}));

    // Every edit is a step back with Ctrl+Z, down to the names the fields were added with.
    QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
    // The first step back turns 正文 into new_field_2 and the next turns 标题 into new_field_1. Two
    // presses are enough, so the refused names and the cancelled description left no steps of
    // their own.
    EXPECT_EQ(fieldNames(*table), (std::vector<std::string> {"标题", "new_field_2"}));
    QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(fieldNames(*table), (std::vector<std::string> {"new_field_1", "new_field_2"}));
    page->finish();
}

TEST_F(TableEditor, renameAndDeleteTables)
{
    auto task = newTask({"文章", "评论"});
    auto closed = TaskTableEditorPage::open(task);
    auto* page = window.top<TaskTableEditorPage>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->tableChooser()->shownText(), QStringLiteral("文章"));

    // "取消" changes nothing; "确定" renames.
    test::click(test::shownChild(page, "renameTable"));
    // The dialog must be answered before the next click on the rename button, which opens a new
    // one.
    test::clickDialogButton(QStringLiteral("取消"));
    test::pumpEvents(20);
    EXPECT_EQ(task->tables()[0]->name(), "文章");
    test::click(test::shownChild(page, "renameTable"));
    DialogFrame* dialog = test::shownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("输入表名称"));
    test::retype(dialog->findChild<QLineEdit*>(), QStringLiteral("帖子"));
    test::clickDialogButton(QStringLiteral("确定"));
    // The new name shows up only after the dialog's answer has been handled, so the test waits for
    // the chooser instead of checking at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->tableChooser()->shownText() == QStringLiteral("帖子"); }, 3000));

    // Selects the second table, so that the deletion hits 评论 and the selection has to move back to
    // 帖子.
    test::chooseEntry(page->tableChooser(), QStringLiteral("评论"));
    test::click(test::shownChild(page, "deleteTable"));
    dialog = test::shownDialog();
    ASSERT_NE(dialog, nullptr);
    bool asked = false;
    // Goes through all labels because the question is only one of them; the text must match in
    // full, including the table's name.
    for (auto* label : dialog->findChildren<QLabel*>())
        asked = asked || label->text() == QStringLiteral("确认需要删除评论吗?");
    EXPECT_TRUE(asked);
    test::clickDialogButton(QStringLiteral("是"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return task->tables().size() == 1; }, 3000));
    // The selection must not keep pointing at the deleted table.
    EXPECT_EQ(page->logic()->selectedTable(), task->tables()[0]) << "the first remaining table is selected";
    EXPECT_EQ(page->tableChooser()->shownText(), QStringLiteral("帖子"));
    EXPECT_EQ(storedTableNames(task), (std::vector<std::string> {"帖子"})) << "deleting saves the task";
    page->finish();
}

TEST_F(TableEditor, importFieldsFromPluginResult)
{
    test::LoopbackServer server;
    // The list starts with null on purpose: the import has to skip it and take the fields from the
    // object after it.
    server.handleAll([](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"total": 1, "list": [null, {"a": 1, "b": "text"}]})", "application/json");
    });
    server.start();
    auto plugin = std::dynamic_pointer_cast<WebapiPlugin>(WorkflowPluginManager::instance().newWebApiPlugin());
    plugin->setName("文章接口");
    plugin->url = server.url();
    plugin->authParamName = "key";
    plugin->setAuthParamValue(std::string("sk-table-5d1e"));
    auto method = std::make_shared<WebapiMethod>(plugin->id(), "列表", std::nullopt, "list-method");
    method->url = "/list";
    method->requestMethod = ApiRequestMethod::get;
    // The default "1" should appear in the input page; the test then types 2, so the request shows
    // whether the typed value was used.
    method->inputParam->addSubParam(std::make_shared<WebapiMethodParam>(
        WebParamLocation::query, "page", DataType::typeInteger, ParamOptions {.defaultValue = "1"}));
    plugin->methods.push_back(method);
    // Called once the method is in the plugin's list, before the editor offers it.
    plugin->buildMethodRelationship();

    auto task = newTask({"文章"});
    auto closed = TaskTableEditorPage::open(task);
    auto* page = window.top<TaskTableEditorPage>();
    ASSERT_NE(page, nullptr);
    test::click(page->buttonWithText(QStringLiteral("插件导入字段")));
    // Two dialogs follow each other: the first picks the plugin, the second one of its methods.
    chooseRow(QStringLiteral("文章接口"));
    chooseRow(QStringLiteral("列表"));
    auto* inputs = window.top<UserInputParamsPage>();
    ASSERT_NE(inputs, nullptr);
    EXPECT_EQ(inputs->field(0)->text(), QStringLiteral("1")) << "defaults are filled in";
    test::retype(inputs->field(0), QStringLiteral("2"));
    test::click(inputs->findChild<QPushButton*>("confirmButton"));

    DialogFrame* selector = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // Each look waits only briefly and the title is compared, so a different dialog that is
        // still showing is not taken for the selector.
        selector = test::shownDialog(50);
        return selector && selector->titleLabel()->text() == QStringLiteral("选择参数");
    }, 10000));
    // The selector is built from the response, so the request has already arrived by now.
    EXPECT_EQ(server.lastRequest().param("page"), "2");
    test::click(selector->findChild<QWidget*>("entry:root"));
    QWidget* listEntry = nullptr;
    // The entry for the list appears only after the root entry was clicked, so it is looked for
    // repeatedly; the lambda keeps what it found in listEntry.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (listEntry = test::shownChild(selector, "entry:root.list")); }, 3000));
    test::click(listEntry->findChild<QRadioButton*>());
    test::clickDialogButton(QStringLiteral("确定"));

    const auto table = task->tables()[0];
    // The import finishes after the dialog is confirmed. From {"a": 1, "b": "text"} come exactly
    // two fields, a as integer and b as string.
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->fields().size() == 2; }, 3000));
    EXPECT_EQ(fieldNames(*table), (std::vector<std::string> {"a", "b"})) << "the first element that is not null";
    EXPECT_EQ(table->fields()[0]->dataType(), DataType::typeInteger);
    EXPECT_EQ(table->fields()[1]->dataType(), DataType::typeString);
    EXPECT_EQ(page->fieldGrid()->model()->rowCount(), 2);
    test::pumpEvents(50);
    test::saveScreenshot(&window.host.window, "TaskTableEditorPage");
    page->finish();
    // The plugin manager outlives this test, so the plugin is taken out again to keep it from
    // showing up in other tests. The cast is needed because plugins() gives a read-only list.
    std::erase(const_cast<std::vector<WorkflowPluginPtr>&>(WorkflowPluginManager::instance().plugins()),
        WorkflowPluginPtr(plugin));
}

TEST_F(TableEditor, exitWhileTheTaskCannotBeWritten_showsWhyAndStays)
{
    auto task = newTask({"文章"});
    // Taken before the edit, so a failed save can be compared with the full earlier contents.
    const std::string before = readTextFile(taskFile(task));
    auto closed = TaskTableEditorPage::open(task);
    auto* page = window.top<TaskTableEditorPage>();
    ASSERT_NE(page, nullptr);
    test::click(page->buttonWithText(QStringLiteral("新增字段")));
    {
        // Holds only inside this block. Once it ends, the same button can save again, which the
        // second exit below relies on.
        test::FileSizeLimit limit(16);
        test::click(page->buttonWithText(QStringLiteral("退出")));
        EXPECT_FALSE(test::toastText(&window.host.window).isEmpty());
    }
    // The very same page is still on top, so the added field has not been lost with it.
    EXPECT_EQ(window.stack->top(), page);
    EXPECT_EQ(readTextFile(taskFile(task)), before) << "the failed save left the file as it was";
    test::click(page->buttonWithText(QStringLiteral("退出")));
    // With the limit gone the save succeeds, the page leaves and its task completes with true.
    EXPECT_TRUE(test::runTask(std::move(closed)));
}

TEST_F(TableEditor, exportWritesTheSelectedTablesRecords)
{
    auto task = newTask({"文章"});
    const auto table = task->tables()[0];
    table->fields().push_back(std::make_shared<DataField>("标题"));
    // One value contains a comma and the other begins with an equals sign, the two cases the CSV
    // export treats specially.
    table->addOrUpdateRecords(Value::parse(R"([{"标题": "你好, 世界"}, {"标题": "=1+1"}])"), {}, false);
    TaskTableEditorLogic logic(task);
    const std::string csv = appDir.file("out.csv");
    const std::string json = appDir.file("out.json");
    logic.exportCsv(csv);
    logic.exportJson(json);
    // The file starts with the UTF-8 byte order mark and each row ends with CRLF. The value with
    // the comma is put in quotes, and =1+1 gets a leading apostrophe so a spreadsheet reads it as
    // text.
    EXPECT_EQ(readTextFile(csv), "\xEF\xBB\xBF标题\r\n\"你好, 世界\"\r\n'=1+1\r\n");
    // JSON keeps =1+1 without the apostrophe. Both sides are parsed first, so spacing and line
    // breaks in the file do not matter.
    EXPECT_EQ(Value::parse(readTextFile(json)), Value::parse(R"([{"标题": "你好, 世界"}, {"标题": "=1+1"}])"));
    // out.json is a regular file by now, so nothing can be created beneath it, and the export must
    // report that by throwing Failure.
    EXPECT_THROW(logic.exportCsv(appDir.file("out.json/inside.csv")), Failure);
}
