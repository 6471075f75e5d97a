// Journey: records brought into a table from a spreadsheet another program wrote, through the table editor's
// preview, then written out again to show what the table holds.
#include "journeys/JourneyKit.h"

#include "core/dataset/PythonReader.h"
#include "files/FileIO.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QTableWidget>

using namespace tarnis;
using journey::FileDialogAnswer;
using journey::Journey;

namespace {

// A workbook as another program writes it: shared strings, a rich-text cell, numbers, an error value and a row
// without its key.
constexpr const char* kWriteWorkbook = R"py(
import sys, zipfile
main = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
strings = ['code', '名称', '数量', '00123', '苹果', '913700001234567890', '长编号', '樱桃']
sst = ''.join('<si><t>%s</t></si>' % s for s in strings)
def s(ref, i): return '<c r="%s" t="s"><v>%d</v></c>' % (ref, i)
def n(ref, v): return '<c r="%s"><v>%s</v></c>' % (ref, v)
rows = [
    '<row r="1">' + s('A1', 0) + s('B1', 1) + s('C1', 2) + '</row>',
    '<row r="2">' + s('A2', 3) + s('B2', 4) + n('C2', '3') + '</row>',
    '<row r="3">' + s('A3', 5) + '<c r="B3" t="s"><v>6</v></c>' + n('C3', '1.5') + '</row>',
    '<row r="4"><c r="A4" t="inlineStr"><is><t>00125</t></is></c><c r="C4" t="e"><v>#N/A</v></c></row>',
    '<row r="5">' + s('B5', 7) + n('C5', '9') + '</row>',
]
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
    z.writestr('xl/workbook.xml', '<workbook xmlns="%s" xmlns:r="%s"><sheets><sheet name="货品" sheetId="1" r:id="rId1"/></sheets></workbook>' % (main, rel))
    z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Target="worksheets/sheet1.xml" Type="x"/></Relationships>')
    z.writestr('xl/sharedStrings.xml', '<sst xmlns="%s">%s</sst>' % (main, sst))
    z.writestr('xl/worksheets/sheet1.xml', '<worksheet xmlns="%s"><sheetData>%s</sheetData></worksheet>' % (main, ''.join(rows)))
print('true')
)py";

// Opens the import of `path` and waits for its preview.
void openImport(Journey& j, const std::string& path)
{
    FileDialogAnswer answer(QString::fromStdString(path));
    j.click(QStringLiteral("导入"));
    ASSERT_TRUE(j.waitFor([&] { return j.named(QStringLiteral("importPreview")) != nullptr; })) << "no preview showed";
}

} // namespace

TEST(DataJourney, importASpreadsheetWithItsPreview_textStaysExact_badRowsSkipped)
{
    Journey j;
    const std::string workbook = j.file("货品.xlsx");
    ASSERT_TRUE(test::runPython(kWriteWorkbook, {workbook})) << "python3 could not write the workbook";
    j.newTaskWithWorkflow(QStringLiteral("采集"), QStringLiteral("主流程"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    // A table 商品 with the key field code.
    j.newTable(QStringLiteral("商品"), QStringLiteral("code"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    // The preview shows the cells as the spreadsheet stores them, and the row with an error value.
    openImport(j, workbook);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    auto* preview = qobject_cast<QTableWidget*>(j.named(QStringLiteral("importPreview")));
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(preview->rowCount(), 3);
    EXPECT_EQ(preview->item(0, 0)->text(), QStringLiteral("00123"));
    EXPECT_EQ(preview->item(1, 0)->text(), QStringLiteral("913700001234567890"));
    EXPECT_EQ(preview->item(1, 1)->text(), QStringLiteral("长编号"));
    EXPECT_GE(preview->columnWidth(0), preview->fontMetrics().horizontalAdvance(QStringLiteral("913700001234567890")))
        << "the long id is cut in the preview";
    EXPECT_EQ(preview->verticalHeaderItem(2)->text(), QStringLiteral("第 5 行"));
    EXPECT_TRUE(j.shows(QStringLiteral("货品.xlsx：可导入 3 行，1 行无法读取")));
    EXPECT_TRUE(j.shows(QStringLiteral("第 4 行：C 列是错误值 #N/A")));
    j.screenshotScreen("data_import_xlsx_preview");

    // Enter keeps to the safe choice: nothing is imported.
    j.key(Qt::Key_Return);
    EXPECT_TRUE(j.waitFor([&] { return j.named(QStringLiteral("importPreview")) == nullptr; }));
    EXPECT_FALSE(j.notice().contains(QStringLiteral("已导入"))) << j.notice().toStdString();

    openImport(j, workbook);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    j.inDialog(QStringLiteral("导入"));
    EXPECT_TRUE(j.waitFor([&] { return j.notice().contains(QStringLiteral("新增 2 条，更新 0 条；跳过 2 行")); }))
        << j.notice().toStdString();
    EXPECT_TRUE(j.notice().contains(QStringLiteral("第 5 行：缺少主键字段“code”的值"))) << j.notice().toStdString();
    j.screenshot("data_imported_xlsx");

    // What the table holds, written out as JSON Lines: the text exactly as the spreadsheet had it.
    const QString lines = QString::fromStdString(j.file("商品.jsonl"));
    {
        FileDialogAnswer answer(lines);
        j.click(QStringLiteral("导出"));
        j.choose(QStringLiteral("导出为 JSON Lines"));
        ASSERT_TRUE(j.waitFor([&] { return QFile::exists(lines); })) << "nothing was exported";
    }
    EXPECT_EQ(readTextFile(lines.toStdString()),
        "{\"code\":\"00123\",\"名称\":\"苹果\",\"数量\":\"3\"}\n"
        "{\"code\":\"913700001234567890\",\"名称\":\"长编号\",\"数量\":\"1.5\"}\n");
}
