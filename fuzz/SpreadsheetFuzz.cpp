#include "FuzzTargets.h"

#include "dataset/TableImport.h"

#include <QTemporaryDir>

#include <zip.h>

#include <algorithm>

namespace tarnis::fuzz {

namespace {

constexpr const char* kWorkbook
    = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
      "<sheet name=\"s\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
constexpr const char* kRelationships
    = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>";

// The parts a workbook is written with: the sheet's XML, and where the input has them, the shared strings and the
// styles.
void writeWorkbook(
    const std::string& path, const std::string& shared, const std::string& sheet, const std::string& styles)
{
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        fail("the workbook could not be written");
    const auto add = [&](const char* name, const std::string& text) {
        zip_fileinfo info {};
        if (zipOpenNewFileInZip64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 0) != ZIP_OK
            || zipWriteInFileInZip(zip, text.data(), static_cast<unsigned>(text.size())) != ZIP_OK
            || zipCloseFileInZip(zip) != ZIP_OK)
            fail(std::string("the workbook part could not be written: ") + name);
    };
    add("xl/workbook.xml", kWorkbook);
    add("xl/_rels/workbook.xml.rels", kRelationships);
    if (!shared.empty())
        add("xl/sharedStrings.xml", shared);
    add("xl/worksheets/sheet1.xml", sheet);
    if (!styles.empty())
        add("xl/styles.xml", styles);
    zipClose(zip, nullptr);
}

} // namespace

int fuzzXlsxSheet(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir dir;
    // The input is the sheet's XML; with 0xFF bytes it is the shared strings, the sheet and the styles, in order.
    const std::string text = inputText(data, size);
    const std::size_t first = text.find('\xFF');
    const std::size_t second = first == std::string::npos ? first : text.find('\xFF', first + 1);
    const std::string path = dir.filePath(QStringLiteral("fuzz.xlsx")).toStdString();
    if (first == std::string::npos)
        writeWorkbook(path, {}, text, {});
    else if (second == std::string::npos)
        writeWorkbook(path, text.substr(0, first), text.substr(first + 1), {});
    else
        writeWorkbook(path, text.substr(0, first), text.substr(first + 1, second - first - 1), text.substr(second + 1));
    ImportRows rows;
    try {
        rows = readXlsxFile(path);
    } catch (const std::exception&) {
        return 0;
    }
    // Every row read is a map of named columns the header gave, told by a row number past the header's.
    for (const auto& row : rows.rows) {
        check(row.values.is_object() && !row.values.empty(), "a row read is no map of values");
        check(row.label.rfind("第 ", 0) == 0, "a row read has no number");
        for (auto it = row.values.begin(); it != row.values.end(); ++it) {
            check(std::find(rows.columns.begin(), rows.columns.end(), it.key()) != rows.columns.end(),
                "a row holds a column the header does not name");
            check(it->is_string() || it->is_boolean(), "a cell is read as something other than text or a boolean");
        }
    }
    for (const auto& problem : rows.problems)
        check(!problem.message.empty(), "a skipped row has no reason");
    return 0;
}

} // namespace tarnis::fuzz
