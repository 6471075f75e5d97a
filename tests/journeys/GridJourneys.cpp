// Records in grids: the table editor and the data table panel show a table's records a row each, with keyboard
// selection, deleting and undoing, editing a cell, copying, and export from the panel.

#include "journeys/JourneyKit.h"

#include "files/FileIO.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>

using namespace tarnis;
using journey::FileDialogAnswer;
using journey::Journey;

namespace {

// The expected texts and row numbers below (共 1000, 共 997, row 999) are written out for this
// count, so changing it means changing them as well.
constexpr int kRows = 1000;

// Gives an empty string while no recordCount label can be found, since qobject_cast of a null
// pointer is null. That lets waitFor poll it before the grid has been built.
QString countText(Journey& j)
{
    auto* label = qobject_cast<QLabel*>(j.named(QStringLiteral("recordCount")));
    return label ? label->text() : QString();
}

} // namespace

// One continuous story: each step works on the records as the step before left them. The name
// typed into the last record, for example, is looked for again in the panel and in the exported
// file.
TEST(GridJourney, aThousandImportedRecordsAreSelectedDeletedRestoredEditedCopiedAndExported)
{
    Journey j;
    std::string csv = "code,name\n";
    // Codes start at 1 while grid rows start at 0, so code n sits in row n - 1: code 1000 is in
    // row 999.
    for (int i = 1; i <= kRows; ++i)
        csv += std::to_string(i) + ",商品" + std::to_string(i) + "\n";
    const std::string source = j.file("商品.csv");
    writeTextFileAtomically(source, csv);
    j.newTaskWithWorkflow(QStringLiteral("采集"), QStringLiteral("主流程"));
    // A fatal assertion inside a helper only returns from that helper. This check ends the test
    // too, instead of letting it go on without a task.
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    j.newTable(QStringLiteral("商品"));
    EXPECT_TRUE(j.shows(QStringLiteral("没有数据记录"))) << "an empty table says so in its grid";
    {
        // The answer has to be in place before the click that asks for a file, and the block keeps
        // it alive until the preview is up.
        FileDialogAnswer answer(QString::fromStdString(source));
        j.click(QStringLiteral("导入"));
        ASSERT_TRUE(j.waitFor([&] { return j.named(QStringLiteral("importPreview")) != nullptr; }));
    }
    j.inDialog(QStringLiteral("导入"));
    ASSERT_TRUE(j.waitFor([&] { return countText(j) == QStringLiteral("共 1000 条记录"); })) << countText(j).toStdString();
    QTableView* grid = j.recordGrid();
    ASSERT_NE(grid, nullptr);
    // value() gives an empty string past the end of the list, so a short column fails the
    // comparison instead of crashing.
    EXPECT_EQ(j.gridColumn(QStringLiteral("name")).value(999), QStringLiteral("商品1000"));

    // Three rows chosen with the keyboard go with Delete, and come back with Ctrl+Z.
    j.click(grid->viewport(), j.gridCell(0, QStringLiteral("name")));
    // The click on row 0 set the anchor; each Shift+Down adds one row, which makes rows 0 to 2.
    j.key(Qt::Key_Down, Qt::ShiftModifier);
    j.key(Qt::Key_Down, Qt::ShiftModifier);
    // selectedRows() counts a row only when all its columns are selected, so 3 also shows that the
    // click took whole rows rather than single cells.
    EXPECT_EQ(grid->selectionModel()->selectedRows().size(), 3);
    j.key(Qt::Key_Delete);
    EXPECT_EQ(countText(j), QStringLiteral("共 997 条记录"));
    EXPECT_TRUE(j.notice().contains(QStringLiteral("已删除 3 条记录"))) << j.notice().toStdString();
    // Codes 1 to 3 are gone, so the record with code 4 has moved up to row 0.
    EXPECT_EQ(j.gridColumn(QStringLiteral("code")).value(0), QStringLiteral("4"));
    j.screenshot("grid_deleted");
    j.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(countText(j), QStringLiteral("共 1000 条记录"));
    // The count alone would not show where the records came back. The first four codes prove they
    // are ahead of code 4 again and not appended at the end.
    EXPECT_EQ(j.gridColumn(QStringLiteral("code")).mid(0, 4),
        (QStringList {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}));

    // Ctrl+End reaches the last record; the header stays in sight.
    j.key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(grid->currentIndex().row(), kRows - 1);
    // The current index can be right without the view having scrolled. rowAt() takes a viewport
    // height, so the row found two pixels above the bottom edge must be the last one.
    EXPECT_TRUE(j.waitFor([&] { return grid->rowAt(grid->viewport()->height() - 2) == kRows - 1; }))
        << "the last row is not in view";
    EXPECT_TRUE(grid->horizontalHeader()->isVisible());
    EXPECT_TRUE(j.shows(QStringLiteral("商品1000"))) << "the rows in view are shown";

    // Enter edits the current cell; the value is written into the record as text.
    j.key(Qt::Key_Return);
    // The title names the field, which confirms that Ctrl+End left the current cell in the name
    // column.
    ASSERT_TRUE(j.shows(QStringLiteral("修改 name")));
    j.retype(QStringLiteral("最后一件"));
    j.key(Qt::Key_Return);
    EXPECT_TRUE(j.waitFor([&] { return j.gridColumn(QStringLiteral("name")).value(999) == QStringLiteral("最后一件"); }));

    // Copying whole records puts the field names first, tab-separated.
    j.click(grid->viewport(), j.gridCell(0, QStringLiteral("code")));
    j.key(Qt::Key_Down, Qt::ShiftModifier);
    j.key(Qt::Key_C, Qt::ControlModifier);
    // The click was on a code cell, yet both fields are copied. Every line ends in a newline, the
    // last one included.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("code\tname\n1\t商品1\n2\t商品2\n"));

    // The cloud side of imported records is empty.
    j.click(j.named(QStringLiteral("cloudSide")));
    // An empty string is also what value(0) gives for a column without rows, so this holds for a
    // blank cell and for an empty grid alike.
    EXPECT_EQ(j.gridColumn(QStringLiteral("name")).value(0), QString());
    j.click(j.named(QStringLiteral("localSide")));
    EXPECT_EQ(j.gridColumn(QStringLiteral("name")).value(0), QStringLiteral("商品1"));
    j.screenshot("grid_table_editor");
    j.click(QStringLiteral("退出"));

    // The task editor's data table panel shows the same records and exports them.
    j.click(QStringLiteral("数据表"));
    // The panel's count label has the same object name as the editor's, so countText serves both
    // views.
    ASSERT_TRUE(j.waitFor([&] { return countText(j) == QStringLiteral("共 1000 条记录"); })) << countText(j).toStdString();
    EXPECT_EQ(j.gridColumn(QStringLiteral("name")).value(999), QStringLiteral("最后一件"));
    j.screenshot("grid_table_panel");
    const QString lines = QString::fromStdString(j.file("商品.jsonl"));
    {
        FileDialogAnswer answer(lines);
        j.click(j.named(QStringLiteral("exportTable")));
        j.choose(QStringLiteral("导出为 JSON Lines"));
        // The wait stays inside the block so that the answer outlives the file dialog. The file
        // appearing is the sign that the export has written.
        ASSERT_TRUE(j.waitFor([&] { return QFile::exists(lines); })) << "nothing was exported";
    }
    const std::string written = readTextFile(lines.toStdString());
    // One newline per record, the last included; a heading line would make it 1001.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), kRows);
    // The code is exported as the quoted text "1000", not as a number, and the name is the edited
    // one.
    EXPECT_NE(written.find(R"({"code":"1000","name":"最后一件"})"), std::string::npos) << written.substr(written.size() - 200);
    EXPECT_TRUE(j.waitFor([&] { return j.notice().contains(QStringLiteral("已导出 1000 条记录")); })) << j.notice().toStdString();
}

// Renaming, deleting and restoring share one undo history, so the order of the steps here decides
// what each Ctrl+Z brings back.
TEST(GridJourney, variablesAreRenamedInPlaceRemovedTogetherAndRestoredWhereTheyWere)
{
    Journey j;
    j.newTaskWithWorkflow(QStringLiteral("变量表"), QStringLiteral("主流程"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    j.click(QStringLiteral("变量"));
    QTableView* grid = j.variableGrid();
    ASSERT_NE(grid, nullptr);
    for (int i = 0; i < 3; ++i)
        j.click(QStringLiteral("新增"));
    const QString name = QStringLiteral("变量名");
    ASSERT_EQ(j.gridColumn(name, grid),
        (QStringList {QStringLiteral("variable1"), QStringLiteral("variable2"), QStringLiteral("variable3")}));
    EXPECT_EQ(grid->currentIndex().row(), 2) << "the added row is current";

    // F2 opens the name where it is; Enter takes it.
    j.clickCell(grid, 0, name);
    j.key(Qt::Key_F2);
    ASSERT_NE(Journey::cellEditor(grid), nullptr);
    j.retype(QStringLiteral("城市"));
    j.key(Qt::Key_Return);
    EXPECT_EQ(Journey::cellEditor(grid), nullptr);
    EXPECT_EQ(j.gridColumn(name, grid).value(0), QStringLiteral("城市"));

    // Two rows chosen with Shift+Down go in one step and come back where they were, chosen.
    j.key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(grid->selectionModel()->selectedRows().size(), 2);
    j.key(Qt::Key_Delete);
    EXPECT_EQ(j.gridColumn(name, grid), (QStringList {QStringLiteral("variable3")}));
    EXPECT_TRUE(j.notice().contains(QStringLiteral("已删除 2 个变量"))) << j.notice().toStdString();
    j.screenshot("variables_grid_deleted");
    j.key(Qt::Key_Z, Qt::ControlModifier);
    // Comparing the whole list checks the order as well, and that the restored first row still has
    // its new name.
    EXPECT_EQ(j.gridColumn(name, grid),
        (QStringList {QStringLiteral("城市"), QStringLiteral("variable2"), QStringLiteral("variable3")}));
    EXPECT_EQ(grid->selectionModel()->selectedRows().size(), 2);
    // The rename is a step of the same history.
    j.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(j.gridColumn(name, grid).value(0), QStringLiteral("variable1"));
    j.key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(j.gridColumn(name, grid).value(0), QStringLiteral("城市"));

    // A row's remove button takes that row alone.
    j.clickCell(grid, 1, QStringLiteral("操作"));
    EXPECT_EQ(j.gridColumn(name, grid), (QStringList {QStringLiteral("城市"), QStringLiteral("variable3")}));
    // Clicking a name cell first puts the keyboard focus in the grid, so that Ctrl+Z reaches it
    // after the remove button was used.
    j.click(grid->viewport(), j.gridCell(0, name, grid));
    j.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(j.gridColumn(name, grid).value(1), QStringLiteral("variable2"));

    // Tab moves from the name to the value, then to the description.
    j.doubleClickCell(grid, 1, name);
    // Nothing is typed into the name, so Tab passes over it and variable2 keeps its name, as the
    // saved task shows below.
    j.key(Qt::Key_Tab);
    ASSERT_NE(Journey::cellEditor(grid), nullptr) << "Tab opens the next cell";
    j.type(QStringLiteral("北京"));
    j.key(Qt::Key_Tab);
    j.type(QStringLiteral("出发城市"));
    j.key(Qt::Key_Return);
    EXPECT_EQ(j.gridColumn(QStringLiteral("变量值"), grid).value(1), QStringLiteral("北京"));
    EXPECT_EQ(j.gridColumn(QStringLiteral("描述"), grid).value(1), QStringLiteral("出发城市"));
    EXPECT_TRUE(grid->horizontalHeader()->isVisible());
    j.screenshot("variables_grid");

    j.click(QStringLiteral("退出"));
    // The 添加 button marks the return to the task editor; the task file is read only after that.
    ASSERT_TRUE(j.waitFor([&] { return j.hasButton(QStringLiteral("添加")); }));
    const Value variables = j.taskFile()["variables"]["variables"];
    ASSERT_EQ(variables.size(), 3u) << variables.dump();
    EXPECT_EQ(variables[0].value("name", ""), "城市");
    EXPECT_EQ(variables[1].value("name", ""), "variable2");
    // The 变量值 column is stored under runtimeValue. A missing entry would give the empty default
    // and fail the comparison.
    EXPECT_EQ(variables[1].value("runtimeValue", ""), "北京");
    EXPECT_EQ(variables[1].value("description", ""), "出发城市");
    EXPECT_EQ(variables[2].value("name", ""), "variable3");
}

TEST(GridJourney, fieldsWithAKeyAreEditedRemovedTogetherRestoredAndSaved)
{
    Journey j;
    j.newTaskWithWorkflow(QStringLiteral("字段表"), QStringLiteral("主流程"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // The second argument names a first field, which is the table's key; it takes row 0 ahead of
    // the added ones.
    j.newTable(QStringLiteral("商品"), QStringLiteral("code"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    QTableView* grid = j.fieldGrid();
    ASSERT_NE(grid, nullptr);
    j.click(QStringLiteral("新增字段"));
    j.click(QStringLiteral("新增字段"));
    const QString name = QStringLiteral("字段名");
    // The number in a new name follows the field's position: with code in place, the added ones
    // are 2 and 3.
    ASSERT_EQ(j.gridColumn(name, grid),
        (QStringList {QStringLiteral("code"), QStringLiteral("new_field_2"), QStringLiteral("new_field_3")}));

    // A name another field has is refused where it is typed; Escape leaves the field as it was.
    j.clickCell(grid, 2, name);
    j.key(Qt::Key_F2);
    j.retype(QStringLiteral("code"));
    // The refusal is expected while the editor is still open, before any Enter.
    EXPECT_TRUE(j.shows(QStringLiteral("已有名为“code”的字段")));
    j.screenshot("fields_grid_refused");
    j.key(Qt::Key_Escape);
    EXPECT_EQ(j.gridColumn(name, grid).value(2), QStringLiteral("new_field_3"));
    // The message is expected to be absent, so a short limit keeps this check from using up the
    // default wait.
    EXPECT_FALSE(j.shows(QStringLiteral("已有名为"), 200));

    // Name, then Tab to the description; the type from its list.
    j.doubleClickCell(grid, 1, name);
    j.retype(QStringLiteral("price"));
    j.key(Qt::Key_Tab);
    j.type(QStringLiteral("单价"));
    j.key(Qt::Key_Return);
    j.doubleClickCell(grid, 1, QStringLiteral("数据类型"));
    // The list is a popup, so it is looked for through the application and not inside the grid. It
    // has to be open before an entry can be chosen.
    ASSERT_TRUE(j.waitFor([] { return QApplication::activePopupWidget() != nullptr; })) << "the type list does not open";
    j.screenshotScreen("fields_grid_type_list");
    j.choose(QStringLiteral("整数数字"));
    EXPECT_EQ(j.gridColumn(QStringLiteral("数据类型"), grid).value(1), QStringLiteral("整数数字"));
    EXPECT_EQ(j.gridColumn(QStringLiteral("描述"), grid).value(1), QStringLiteral("单价"));

    // The key field and the next one go together with Delete and come back in place with Ctrl+Z, key and all.
    j.clickCell(grid, 0, name);
    j.key(Qt::Key_Down, Qt::ShiftModifier);
    j.key(Qt::Key_Delete);
    EXPECT_EQ(j.gridColumn(name, grid), (QStringList {QStringLiteral("new_field_3")}));
    EXPECT_TRUE(j.notice().contains(QStringLiteral("已删除 2 个字段"))) << j.notice().toStdString();
    j.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(j.gridColumn(name, grid),
        (QStringList {QStringLiteral("code"), QStringLiteral("price"), QStringLiteral("new_field_3")}));
    EXPECT_TRUE(Journey::gridChecked(grid, 0, QStringLiteral("主键")));
    // Space toggles the key of the current row; Ctrl+Z puts it back.
    j.clickCell(grid, 2, QStringLiteral("主键"));
    // The click on the cell has already toggled the key on, as a step of its own in the history.
    EXPECT_TRUE(Journey::gridChecked(grid, 2, QStringLiteral("主键")));
    j.key(Qt::Key_Space);
    EXPECT_FALSE(Journey::gridChecked(grid, 2, QStringLiteral("主键")));
    j.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(Journey::gridChecked(grid, 2, QStringLiteral("主键")));
    // Two toggles need two undos: the first took back Space (on again), this one takes back the
    // click (off), which leaves code as the key.
    j.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(Journey::gridChecked(grid, 2, QStringLiteral("主键")));
    j.screenshot("fields_grid");

    j.click(QStringLiteral("退出"));
    ASSERT_TRUE(j.waitFor([&] { return j.hasButton(QStringLiteral("添加")); }));
    const Value fields = j.taskFile()["tables"][0]["fields"];
    ASSERT_EQ(fields.size(), 3u) << fields.dump();
    EXPECT_EQ(fields[0].value("name", ""), "code");
    EXPECT_EQ(fields[0].value("isPrimaryKey", false), true);
    EXPECT_EQ(fields[1].value("name", ""), "price");
    // The list entry 整数数字 is saved as integer, not as the text shown.
    EXPECT_EQ(fields[1].value("dataType", ""), "integer");
    EXPECT_EQ(fields[1].value("description", ""), "单价");
    // The default is the opposite of the expected value, here and for field 0, so a missing entry
    // fails instead of passing unnoticed.
    EXPECT_EQ(fields[1].value("isPrimaryKey", true), false);
    EXPECT_EQ(fields[2].value("name", ""), "new_field_3");
    EXPECT_TRUE(fields[2]["description"].is_null()) << "an untouched description stays unset";
}
