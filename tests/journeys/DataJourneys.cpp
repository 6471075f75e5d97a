// Records in and out of a table through the table editor: a CSV imported with its preview and mapping, then
// exported into a database twice (the second time nothing changes) and into a spreadsheet.
#include "journeys/JourneyKit.h"

#include "app/MainWindow.h"

#include "core/dataset/PythonReader.h"
#include "files/FileIO.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>

using namespace tarnis;
using journey::FileDialogAnswer;
using journey::Journey;

namespace {

constexpr const char* kReadSqlite = R"py(
import json, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
print(json.dumps([list(r) for r in db.execute('SELECT * FROM "商品" ORDER BY rowid')]))
)py";

} // namespace

TEST(DataJourney, importACsvWithItsPreviewThenExportToADatabaseTwiceAndToASpreadsheet)
{
    Journey j;
    const std::string csv = j.file("商品.csv");
    writeTextFileAtomically(csv, "\xEF\xBB\xBF" "code,name,price\r\n00123,苹果,3.5\r\n,香蕉,2\r\n00125,樱桃,9\r\n1,2,3,4\r\n");
    j.newTaskWithWorkflow(QStringLiteral("采集"), QStringLiteral("主流程"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    // A table 商品 with the key field code.
    j.newTable(QStringLiteral("商品"), QStringLiteral("code"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    // Import: the dialog shows the first rows, where each column goes, and the row that will be skipped.
    {
        FileDialogAnswer answer(QString::fromStdString(csv));
        j.click(QStringLiteral("导入"));
        ASSERT_TRUE(j.waitFor([&] { return j.named(QStringLiteral("importPreview")) != nullptr; }))
            << "no preview showed";
    }
    auto* preview = qobject_cast<QTableWidget*>(j.named(QStringLiteral("importPreview")));
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->rowCount(), 3);
    EXPECT_EQ(preview->item(0, 0)->text(), QStringLiteral("00123"));
    EXPECT_EQ(preview->verticalHeaderItem(0)->text(), QStringLiteral("第 2 行"));
    EXPECT_TRUE(j.shows(QStringLiteral("可导入 3 行，1 行无法读取")));
    EXPECT_TRUE(j.shows(QStringLiteral("主键：code")));
    EXPECT_TRUE(j.shows(QStringLiteral("第 5 行：有 4 个值，表头只有 3 列")));
    std::vector<QComboBox*> mappings;
    for (auto* box : j.front()->findChildren<QComboBox*>(QStringLiteral("importMapping")))
        mappings.push_back(box);
    ASSERT_EQ(mappings.size(), 3u);
    EXPECT_EQ(mappings[0]->currentText(), QStringLiteral("字段 code（字符串）"));
    EXPECT_EQ(mappings[1]->currentText(), QStringLiteral("按原名导入"));
    j.screenshotScreen("data_import_preview");
    // Esc cancels and writes nothing; the next try imports, without the price column.
    j.key(Qt::Key_Escape);
    EXPECT_TRUE(j.waitFor([&] { return j.named(QStringLiteral("importPreview")) == nullptr; }));
    {
        FileDialogAnswer answer(QString::fromStdString(csv));
        j.click(QStringLiteral("导入"));
        ASSERT_TRUE(j.waitFor([&] { return j.named(QStringLiteral("importPreview")) != nullptr; }));
    }
    auto* price = j.front()->findChildren<QComboBox*>(QStringLiteral("importMapping")).value(2);
    ASSERT_NE(price, nullptr);
    j.click(price);
    j.key(Qt::Key_End);
    j.key(Qt::Key_Return);
    EXPECT_TRUE(j.waitFor([&] { return price->currentText() == QStringLiteral("不导入"); })) << price->currentText().toStdString();
    j.inDialog(QStringLiteral("导入"));
    EXPECT_TRUE(j.waitFor([&] { return j.notice().contains(QStringLiteral("新增 2 条，更新 0 条；跳过 2 行")); }))
        << j.notice().toStdString();
    EXPECT_TRUE(j.notice().contains(QStringLiteral("第 3 行：缺少主键字段“code”的值"))) << j.notice().toStdString();
    j.screenshot("data_imported");

    // The database: three records added, then the same three left as they were.
    const QString database = QString::fromStdString(j.file("collected.sqlite"));
    for (const char* expected : {"新增 2 条，更新 0 条，未变 0 条", "新增 0 条，更新 0 条，未变 2 条"}) {
        FileDialogAnswer answer(database);
        j.click(QStringLiteral("导出"));
        j.choose(QStringLiteral("导出到 SQLite 数据库"));
        EXPECT_TRUE(j.waitFor([&] { return j.notice().contains(QString::fromUtf8(expected)); }))
            << expected << " / " << j.notice().toStdString();
    }
    const auto rows = test::runPython(kReadSqlite, {database.toStdString()});
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows, Value::parse(R"([["00123","苹果"],["00125","樱桃"]])"));

    // The spreadsheet keeps the leading zeros as text.
    const QString xlsx = QString::fromStdString(j.file("商品.xlsx"));
    {
        FileDialogAnswer answer(xlsx);
        j.click(QStringLiteral("导出"));
        j.choose(QStringLiteral("导出为 Excel（XLSX）"));
        ASSERT_TRUE(j.waitFor([&] { return QFile::exists(xlsx); })) << "no spreadsheet was written";
    }
    const auto book = test::runPython(test::kReadXlsx, {xlsx.toStdString()});
    ASSERT_TRUE(book);
    EXPECT_EQ((*book)["sheet"], "商品");
    EXPECT_EQ((*book)["rows"][1][0], Value::parse(R"(["s", "00123"])"));
    j.screenshot("data_exported");
}
