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

constexpr int kRows = 1000;

QString countText(Journey& j)
{
    auto* label = qobject_cast<QLabel*>(j.named(QStringLiteral("recordCount")));
    return label ? label->text() : QString();
}

} // namespace

TEST(GridJourney, aThousandImportedRecordsAreSelectedDeletedRestoredEditedCopiedAndExported)
{
    Journey j;
    std::string csv = "code,name\n";
    for (int i = 1; i <= kRows; ++i)
        csv += std::to_string(i) + ",商品" + std::to_string(i) + "\n";
    const std::string source = j.file("商品.csv");
    writeTextFileAtomically(source, csv);
    j.newTaskWithWorkflow(QStringLiteral("采集"), QStringLiteral("主流程"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    j.newTable(QStringLiteral("商品"));
    EXPECT_TRUE(j.shows(QStringLiteral("没有数据记录"))) << "an empty table says so in its grid";
    {
        FileDialogAnswer answer(QString::fromStdString(source));
        j.click(QStringLiteral("导入"));
        ASSERT_TRUE(j.waitFor([&] { return j.named(QStringLiteral("importPreview")) != nullptr; }));
    }
    j.inDialog(QStringLiteral("导入"));
    ASSERT_TRUE(j.waitFor([&] { return countText(j) == QStringLiteral("共 1000 条记录"); })) << countText(j).toStdString();
    QTableView* grid = j.recordGrid();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(j.gridColumn(QStringLiteral("name")).value(999), QStringLiteral("商品1000"));

    // Three rows chosen with the keyboard go with Delete, and come back with Ctrl+Z.
    j.click(grid->viewport(), j.gridCell(0, QStringLiteral("name")));
    j.key(Qt::Key_Down, Qt::ShiftModifier);
    j.key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(grid->selectionModel()->selectedRows().size(), 3);
    j.key(Qt::Key_Delete);
    EXPECT_EQ(countText(j), QStringLiteral("共 997 条记录"));
    EXPECT_TRUE(j.notice().contains(QStringLiteral("已删除 3 条记录"))) << j.notice().toStdString();
    EXPECT_EQ(j.gridColumn(QStringLiteral("code")).value(0), QStringLiteral("4"));
    j.screenshot("grid_deleted");
    j.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(countText(j), QStringLiteral("共 1000 条记录"));
    EXPECT_EQ(j.gridColumn(QStringLiteral("code")).mid(0, 4),
        (QStringList {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}));

    // Ctrl+End reaches the last record; the header stays in sight.
    j.key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(grid->currentIndex().row(), kRows - 1);
    EXPECT_TRUE(j.waitFor([&] { return grid->rowAt(grid->viewport()->height() - 2) == kRows - 1; }))
        << "the last row is not in view";
    EXPECT_TRUE(grid->horizontalHeader()->isVisible());
    EXPECT_TRUE(j.shows(QStringLiteral("商品1000"))) << "the rows in view are shown";

    // Enter edits the current cell; the value is written into the record as text.
    j.key(Qt::Key_Return);
    ASSERT_TRUE(j.shows(QStringLiteral("修改 name")));
    j.retype(QStringLiteral("最后一件"));
    j.key(Qt::Key_Return);
    EXPECT_TRUE(j.waitFor([&] { return j.gridColumn(QStringLiteral("name")).value(999) == QStringLiteral("最后一件"); }));

    // Copying whole records puts the field names first, tab-separated.
    j.click(grid->viewport(), j.gridCell(0, QStringLiteral("code")));
    j.key(Qt::Key_Down, Qt::ShiftModifier);
    j.key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("code\tname\n1\t商品1\n2\t商品2\n"));

    // The cloud side of imported records is empty.
    j.click(j.named(QStringLiteral("cloudSide")));
    EXPECT_EQ(j.gridColumn(QStringLiteral("name")).value(0), QString());
    j.click(j.named(QStringLiteral("localSide")));
    EXPECT_EQ(j.gridColumn(QStringLiteral("name")).value(0), QStringLiteral("商品1"));
    j.screenshot("grid_table_editor");
    j.click(QStringLiteral("退出"));

    // The task editor's data table panel shows the same records and exports them.
    j.click(QStringLiteral("数据表"));
    ASSERT_TRUE(j.waitFor([&] { return countText(j) == QStringLiteral("共 1000 条记录"); })) << countText(j).toStdString();
    EXPECT_EQ(j.gridColumn(QStringLiteral("name")).value(999), QStringLiteral("最后一件"));
    j.screenshot("grid_table_panel");
    const QString lines = QString::fromStdString(j.file("商品.jsonl"));
    {
        FileDialogAnswer answer(lines);
        j.click(j.named(QStringLiteral("exportTable")));
        j.choose(QStringLiteral("导出为 JSON Lines"));
        ASSERT_TRUE(j.waitFor([&] { return QFile::exists(lines); })) << "nothing was exported";
    }
    const std::string written = readTextFile(lines.toStdString());
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), kRows);
    EXPECT_NE(written.find(R"({"code":"1000","name":"最后一件"})"), std::string::npos) << written.substr(written.size() - 200);
    EXPECT_TRUE(j.waitFor([&] { return j.notice().contains(QStringLiteral("已导出 1000 条记录")); })) << j.notice().toStdString();
}
