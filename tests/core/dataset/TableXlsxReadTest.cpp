/*
 * Tests readImportFile on XLSX workbooks, from well-formed ones to damaged ones. Handmade inputs
 * start as a map from part name to XML text: workbookParts builds a minimal workbook, a test swaps
 * or adds parts, and writeZip packs the map through Python. Other inputs come from
 * exportTableToXlsx, for a round trip through importRows and for byte damage, or are plain text.
 * What is read gets compared as columns, row values, row labels and problems, while a file that
 * cannot be read must raise a Failure.
 */
#include "common/Failure.h"
#include "core/dataset/PythonReader.h"
#include "dataset/DualSyncTable.h"
#include "dataset/TableExport.h"
#include "dataset/TableImport.h"
#include "files/FileIO.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tarnis;

namespace {

// Writes a zip (deflated) holding the given parts, as Python's zipfile writes it: workbooks built by hand, as other
// programs write them, independent of this program's own writer.
constexpr const char* kWriteZip = R"py(
import json, sys, zipfile
parts = json.loads(sys.argv[2])
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for name, text in parts.items():
        if text.startswith('repeat:'):
            count, piece = text[7:].split(':', 1)
            text = piece * int(count)
        z.writestr(name, text.encode('utf-8'))
print('true')
)py";

// The handwritten workbook, sheet, shared string and style parts declare this as their default
// namespace, so their elements need no prefix.
constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Bound to the prefix r in workbook.xml, where r:id ties a sheet entry to the Relationship with
// the same Id in workbook.xml.rels.
constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The rows go in unescaped: a test can pass XML that is broken on purpose, but an ampersand in a
// text or formula must arrive already escaped.
std::string sheetXml(const std::string& rows)
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><worksheet xmlns=\"") + kMain
        + "\"><sheetData>" + rows + "</sheetData></worksheet>";
}

// A minimal workbook: one sheet at xl/worksheets/sheet1.xml, shared strings when given.
Value workbookParts(const std::string& rows, const std::string& shared = {})
{
    Value parts = Value::object();
    parts["[Content_Types].xml"] = "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
    parts["xl/workbook.xml"] = std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRel
        + "\"><sheets><sheet name=\"数据\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    // The Target is relative to xl/, the folder of the workbook part, so it resolves to
    // xl/worksheets/sheet1.xml.
    parts["xl/_rels/workbook.xml.rels"] = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                                          "relationships\"><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\" "
                                          "Type=\"x\"/></Relationships>";
    parts["xl/worksheets/sheet1.xml"] = sheetXml(rows);
    // Cells with t="s" hold an index into this part, so rows that use them need `shared`; without
    // it the part is left out altogether.
    if (!shared.empty())
        parts["xl/sharedStrings.xml"] = std::string("<sst xmlns=\"") + kMain + "\">" + shared + "</sst>";
    return parts;
}

// The parts travel as one JSON argument on Python's command line. A huge part is therefore passed
// in the short form repeat:count:piece, which the script expands before packing.
void writeZip(const std::string& path, const Value& parts)
{
    // ASSERT_TRUE needs a function returning void, and on failure it leaves this helper only, not
    // the test that called it.
    ASSERT_TRUE(test::runPython(kWriteZip, {path, parts.dump()})) << "python3 could not write " << path;
}

// Gathers the row values into one JSON array in reading order, so a whole sheet can be compared
// with a single literal. A column without a value shows up as a missing key.
Value valuesOf(const ImportRows& rows)
{
    Value out = Value::array();
    for (const auto& row : rows.rows)
        out.push_back(row.values);
    return out;
}

std::vector<std::string> labelsOf(const ImportRows& rows)
{
    std::vector<std::string> out;
    for (const auto& row : rows.rows)
        out.push_back(row.label);
    return out;
}

// Joins label and message, so one comparison checks both which row was reported and why.
std::vector<std::string> problemsOf(const ImportRows& rows)
{
    std::vector<std::string> out;
    for (const auto& p : rows.problems)
        out.push_back(p.label + ": " + p.message);
    return out;
}

} // namespace

// Values come back as text, except booleans: the number 3 reads as "3" and 1.5E-2 keeps its stored
// spelling. There is no styles part here, so the style index on A4 cannot mark a date and 45292
// stays a serial number.
TEST(TableXlsxRead, cellsOfAHandWrittenWorkbookAreReadAsStored)
{
    test::TempAppDir dir;
    // Shared strings count from 0, so index 2 is the rich text: its runs 富 and 文本 are joined,
    // blank included, and ふ is dropped because it sits in rPh. In index 4, _x000D_ stands for a
    // carriage return and _x005F_ for an underscore, so the tail _x005F_x000D_ must yield the
    // literal text _x000D_ and not a second carriage return.
    Value parts = workbookParts(
        // Header: shared, shared, inline, inline.
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>)"
        R"(<c r="C1" t="inlineStr"><is><t>数量</t></is></c><c r="D1" t="inlineStr"><is><t>flag</t></is></c></row>)"
        // Leading zeros, rich text without its phonetic hint, a number, a boolean.
        R"(<row r="2"><c r="A2" t="s"><v>3</v></c><c r="B2" t="s"><v>2</v></c><c r="C2"><v>3</v></c>)"
        R"(<c r="D2" t="b"><v>1</v></c></row>)"
        // A long id as inline text, escaped characters, a number as stored, false.
        R"(<row r="3"><c r="A3" t="inlineStr"><is><t>913700001234567890</t></is></c><c r="B3" t="s"><v>4</v></c>)"
        R"(<c r="C3"><v>1.5E-2</v></c><c r="D3" t="b"><v>0</v></c></row>)"
        // A date kept as its serial number; formulas by their cached values.
        R"(<row r="4"><c r="A4" s="1"><v>45292</v></c><c r="B4" t="str"><f>A1&amp;"x"</f><v>公式文本</v></c>)"
        R"(<c r="C4"><f>C2*2</f><v>6</v></c></row>)"
        // An empty row, then a gap; an empty text is no value.
        R"(<row r="5"/><row r="7"><c r="A7" t="inlineStr"><is><t></t></is></c><c r="B7" t="s"><v>5</v></c></row>)"
        // A value beyond the header, an error value: both rows reported and left out.
        R"(<row r="8"><c r="A8"><v>1</v></c><c r="E8"><v>2</v></c></row>)"
        R"(<row r="9"><c r="A9"><v>1</v></c><c r="C9" t="e"><v>#DIV/0!</v></c></row>)"
        // Cells and a row without positions follow the previous ones.
        R"(<row><c t="inlineStr"><is><t xml:space="preserve"> x </t></is></c><c><v>2</v></c></row>)",
        R"(<si><t>id</t></si><si><t>名称</t></si>)"
        R"(<si><r><t>富</t></r><r><rPr><b/></rPr><t xml:space="preserve">文本 </t></r><rPh sb="0" eb="1"><t>ふ</t></rPh></si>)"
        R"(<si><t>00123</t></si><si><t>a_x000D_b_x005F_x000D_</t></si><si><t>中文</t></si>)");
    // The first sheet is the first the workbook lists, wherever its part is.
    parts["xl/workbook.xml"] = std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRel
        + "\"><sheets><sheet name=\"一\" sheetId=\"2\" r:id=\"rId7\"/><sheet name=\"二\" sheetId=\"1\" r:id=\"rId1\"/>"
          "</sheets></workbook>";
    // rId7, listed first in the workbook, has a Target that starts at the package root and
    // contains "..", and must resolve to xl/worksheets/data.xml. The other Target is relative to
    // xl/.
    parts["xl/_rels/workbook.xml.rels"] = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                                          "relationships\"><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
                                          "<Relationship Id=\"rId7\" Target=\"/xl/worksheets/../worksheets/data.xml\"/>"
                                          "</Relationships>";
    parts["xl/worksheets/data.xml"] = parts["xl/worksheets/sheet1.xml"];
    // The real rows were copied to data.xml just before, so this order matters. A reader that
    // picks the sheet by its file name, or by the lowest sheetId, gets the decoy column instead.
    parts["xl/worksheets/sheet1.xml"] = sheetXml(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>decoy</t></is></c></row>)");
    const std::string path = dir.file("hand.xlsx");
    writeZip(path, parts);

    const ImportRows rows = readImportFile(path);
    EXPECT_EQ(rows.columns, (std::vector<std::string> {"id", "名称", "数量", "flag"}));
    // Row 7 has no id because an empty text counts as no value, and row 4 has no flag because the
    // cell is absent.
    EXPECT_EQ(valuesOf(rows), Value::parse(R"([
        {"id": "00123", "名称": "富文本 ", "数量": "3", "flag": true},
        {"id": "913700001234567890", "名称": "a\rb_x000D_", "数量": "1.5E-2", "flag": false},
        {"id": "45292", "名称": "公式文本", "数量": "6"},
        {"名称": "中文"},
        {"id": " x ", "名称": "2"}])"));
    // Labels carry the sheet's own row numbers, not a running count: rows 5 and 6 hold nothing, 8
    // and 9 are rejected, and the row without a position comes after 9 and so becomes 10.
    EXPECT_EQ(labelsOf(rows), (std::vector<std::string> {"第 2 行", "第 3 行", "第 4 行", "第 7 行", "第 10 行"}));
    // One bad cell drops its whole row: A8 and A9 hold good values, yet neither row is among those
    // read.
    EXPECT_EQ(problemsOf(rows),
        (std::vector<std::string> {"第 8 行: E 列有值，表头只有 4 列", "第 9 行: C 列是错误值 #DIV/0!"}));
}

// Each case becomes one column of a single data row, with its own cell style, so the format alone
// decides whether the stored number reads as a date, a time or the number itself.
TEST(TableXlsxRead, numbersFormattedAsDatesOrTimesReadAsThem)
{
    test::TempAppDir dir;
    struct Case {
        const char* format; // a built-in format id, or a custom format code
        const char* stored;
        const char* read;
    };
    // The whole part of a serial counts days and the fraction is the time of day: 0.75 of 24 hours
    // is 18:00:00. In the case 45292.0104166667 the fraction comes to slightly more than 900
    // seconds, so the result must be rounded to the second to give 00:15:00. Serial 60 is the day
    // the 1900 calendar wrongly counts as February 29, which is why 59 and 61 are neighbouring
    // real dates.
    const Case cases[] = {
        {"14", "45292", "2024-01-01"},
        {"22", "45292.5", "2024-01-01 12:00:00"},
        {"20", "0.75", "18:00:00"},
        {"20", "1.75", "1.75"}, // more than a day is no time of day
        {"31", "45292", "2024-01-01"}, // yyyy"年"m"月"d"日" in Chinese workbooks
        {"14", "59", "1900-02-28"},
        {"14", "60", "60"}, // 1900-02-29 never was
        {"14", "61", "1900-03-01"},
        {"yyyy/mm/dd\\ hh:mm", "45292.0104166667", "2024-01-01 00:15:00"},
        {"[$-804]yyyy\"年\"m\"月\";@", "45292", "2024-01-01"},
        {"mmm", "45292", "2024-01-01"},
        {"[h]:mm", "1.5", "1.5"}, // a duration stays a number
        {"0.00\"天\"", "3", "3"},
        {"[Red]#,##0;[Blue]-#,##0", "-4", "-4"},
        {"0", "45292", "45292"},
    };
    std::string numFmts;
    // Style 0 is the plain default, so the style of case i is at index i + 1, the number its cell
    // puts in the s attribute.
    std::string xfs = "<xf numFmtId=\"0\"/>";
    std::string cells;
    // Ids below 164 are reserved for built-in formats, so custom codes are numbered from here.
    int customId = 164;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::string id = cases[i].format;
        // A format made of digits alone is used directly as a built-in id. Anything else is a
        // format code and needs a numFmt entry of its own; the case "0" therefore means built-in
        // id 0.
        if (id.find_first_not_of("0123456789") != std::string::npos) {
            // The code goes into an XML attribute, where the quotes in a code such as 0.00"天"
            // would end the value early.
            QString code = QString::fromUtf8(cases[i].format).toHtmlEscaped();
            numFmts += "<numFmt numFmtId=\"" + std::to_string(customId) + "\" formatCode=\"" + code.toStdString() + "\"/>";
            id = std::to_string(customId++);
        }
        xfs += "<xf numFmtId=\"" + id + "\" applyNumberFormat=\"1\"/>";
        // One letter per column works up to 26 cases; beyond Z the cell reference would be wrong.
        cells += "<c r=\"" + std::string(1, static_cast<char>('A' + i)) + "2\" s=\"" + std::to_string(i + 1) + "\"><v>"
            + cases[i].stored + "</v></c>";
    }
    std::string header;
    // Header cells carry no position and fill the columns from A on, so c0 stands above A2, c1
    // above B2 and so on.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        header += "<c t=\"inlineStr\"><is><t>c" + std::to_string(i) + "</t></is></c>";
    Value parts = workbookParts("<row r=\"1\">" + header + "</row><row r=\"2\">" + cells + "</row>");
    parts["xl/styles.xml"] = std::string("<styleSheet xmlns=\"") + kMain + "\"><numFmts>" + numFmts
        + "</numFmts><cellXfs>" + xfs + "</cellXfs></styleSheet>";
    const std::string path = dir.file("dates.xlsx");
    writeZip(path, parts);
    const ImportRows rows = readImportFile(path);
    ASSERT_EQ(rows.rows.size(), 1u);
    // A missing value reads as the empty string, which no case expects, so a dropped cell fails
    // here too.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(rows.rows[0].values.value("c" + std::to_string(i), ""), cases[i].read)
            << cases[i].format << " " << cases[i].stored;
    }

    // Workbooks counting from 1904.
    parts["xl/workbook.xml"] = std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRel
        + "\"><workbookPr date1904=\"1\"/><sheets><sheet name=\"数据\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    // The same cells and styles are packed again over the first file. Counted from 1904, serial
    // 45292 falls 1462 days later than before, which moves 2024-01-01 to 2028-01-02.
    writeZip(path, parts);
    EXPECT_EQ(readImportFile(path).rows.at(0).values.value("c0", ""), "2028-01-02");
}

// Export, read and import must together give back equal records, including leading zeros, an
// integer of 19 digits, text that looks like a formula, line breaks, a control character and
// absent values.
TEST(TableXlsxRead, ownExportComesBackAsItWas)
{
    auto table = std::make_shared<DualSyncTable>("t-1", std::string("商品"));
    table->fields().push_back(std::make_shared<DataField>("code", DataType::typeString, true));
    table->fields().push_back(std::make_shared<DataField>("名称"));
    table->fields().push_back(std::make_shared<DataField>("n", DataType::typeInteger));
    table->fields().push_back(std::make_shared<DataField>("x", DataType::typeNumber));
    table->fields().push_back(std::make_shared<DataField>("ok", DataType::typeBoolean));
    const Value records = Value::parse(R"j([
        {"code": "00123", "名称": "中文, \"引号\"\n两行", "n": 1, "x": 2.5, "ok": true},
        {"code": "913700001234567890", "名称": "=SUM(A1)", "n": 1234567890123456789, "x": -0.1, "ok": false},
        {"code": "003", "名称": "'quoted", "n": -4},
        {"code": "004", "名称": "tab\tand\u0001control", "x": 1e-7},
        {"code": "005"}])j");
    table->addOrUpdateRecords(records, {"code"}, false);
    test::TempAppDir dir;
    const std::string path = dir.file("own.xlsx");
    exportTableToXlsx(*table, path);

    // The copy needs the same field types as the source, since the reader delivers numbers as text
    // and only the import turns them into the integers and decimals compared below.
    auto copy = std::make_shared<DualSyncTable>("t-2", std::string("商品"));
    for (const auto& field : table->fields())
        copy->fields().push_back(std::make_shared<DataField>(field->name(), field->dataType(), field->isPrimaryKey()));
    const ImportRows rows = readImportFile(path);
    EXPECT_TRUE(rows.problems.empty());
    const ImportOutcome outcome = importRows(*copy, rows, defaultMappings(*copy, rows.columns));
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(outcome.problems.empty()) << outcome.problems.front().label << outcome.problems.front().message;
    EXPECT_EQ(outcome.added, 5u);
    EXPECT_EQ(copy->read(0, 10, false), records);
}

// Each bad file has a single defect, and the expected message fragment shows that it was refused
// for that defect and not for some other reason.
TEST(TableXlsxRead, damagedOrHostileFilesFailWholeWithAReason)
{
    test::TempAppDir dir;
    struct Case {
        const char* name;
        Value parts; // null: the bytes in `raw` instead
        std::string raw;
        const char* message;
    };
    Value noWorkbook = workbookParts(R"(<row r="1"><c r="A1"><v>1</v></c></row>)");
    noWorkbook.erase("xl/workbook.xml");
    Value inflating = workbookParts(R"(<row r="1"><c r="A1"><v>1</v></c></row>)");
    // Nine megabytes of blanks packed into a few kilobytes.
    inflating["xl/workbook.xml"] = "repeat:9437184: ";
    // Entities that would multiply (a billion laughs) live in a document type declaration, refused outright.
    Value entities = workbookParts({});
    // The sheet is otherwise well formed, so the declaration is the only ground for refusing it.
    entities["xl/worksheets/sheet1.xml"] = std::string("<!DOCTYPE worksheet [<!ENTITY lol \"lol\">"
                                                       "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;\">]><worksheet xmlns=\"")
        + kMain + "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&lol2;</t></is></c></row></sheetData></worksheet>";
    // Several cases sit just past a limit: the shared string index is 7 with one string present,
    // and row 1048577 is one more than a sheet may have. The raw text "\x01" is a marker: no file
    // is written for it, so reading meets a path that does not exist.
    const Case cases[] = {
        {"text.xlsx", nullptr, "id,name\n1,2\n", "不是有效的 XLSX 文件"},
        {"empty.xlsx", nullptr, "", "不是有效的 XLSX 文件"},
        {"no-workbook.xlsx", noWorkbook, {}, "缺少 xl/workbook.xml"},
        {"inflates.xlsx", inflating, {}, "解压后超过 8 MB"},
        {"entities.xlsx", entities, {}, "文档类型声明"},
        {"broken-xml.xlsx", workbookParts(R"(<row r="1"><c r="A1"><v>1</v></row>)"), {}, "不是有效的 XML"},
        {"bad-shared-index.xlsx", workbookParts(R"(<row r="1"><c r="A1" t="s"><v>7</v></c></row>)", "<si><t>a</t></si>"),
            {}, "A1 指向不存在的共享字符串"},
        {"too-many-rows.xlsx",
            workbookParts(R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="1048577"><c r="A1048577"><v>1</v></c></row>)"),
            {}, "超过 1048576 行"},
        {"twice-in-header.xlsx",
            workbookParts(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>a</t></is></c><c r="B1" t="inlineStr"><is><t>a</t></is></c></row>)"),
            {}, "“a”出现了不止一次"},
        {"no-header.xlsx", workbookParts(R"(<row r="1"/>)"), {}, "没有表头"},
        {"missing.xlsx", nullptr, "\x01", "无法读取文件"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file(c.name);
        if (!c.parts.is_null())
            writeZip(path, c.parts);
        else if (c.raw != "\x01")
            writeTextFileAtomically(path, c.raw);
        try {
            const ImportRows rows = readImportFile(path);
            ADD_FAILURE() << c.name << " was read: " << rows.rows.size() << " rows";
        } catch (const Failure& failure) {
            // The message must tell the user both what is wrong and which file it concerns.
            EXPECT_NE(failure.message().find(c.message), std::string::npos) << c.name << ": " << failure.message();
            EXPECT_NE(failure.message().find(c.name), std::string::npos) << "names the file: " << failure.message();
        }
    }

    // A workbook cut short, and one whose sheet was altered after packing, fail too.
    auto table = std::make_shared<DualSyncTable>("t-1", std::string("t"));
    table->fields().push_back(std::make_shared<DataField>("a"));
    // Two thousand differing texts keep the compressed sheet large enough for the damage below to
    // land inside its data.
    Value many = Value::array();
    for (int i = 0; i < 2000; ++i)
        many.push_back({{"a", "值" + std::to_string(i * 7919)}});
    table->addOrUpdateRecords(many, {}, false);
    const std::string whole = dir.file("whole.xlsx");
    exportTableToXlsx(*table, whole);
    const std::string bytes = readTextFile(whole);
    // Reading the intact file first proves that the later failures come from the damage and not
    // from the export.
    EXPECT_EQ(readImportFile(whole).rows.size(), 2000u);
    // A zip keeps its directory of entries at the end, so the first half has lost it.
    writeTextFileAtomically(dir.file("cut.xlsx"), bytes.substr(0, bytes.size() / 2));
    EXPECT_THROW(readImportFile(dir.file("cut.xlsx")), Failure);
    // Flipping bytes in the middle of the compressed sheet breaks its inflation or its checksum.
    std::string flipped = bytes;
    // An entry's name stands uncompressed in the header ahead of its data, so the first match
    // marks where the sheet begins. Starting 200 bytes further on skips the rest of that header.
    const std::size_t sheetAt = flipped.find("xl/worksheets/sheet1.xml");
    ASSERT_NE(sheetAt, std::string::npos);
    for (std::size_t i = sheetAt + 200; i < sheetAt + 260; ++i)
        flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    writeTextFileAtomically(dir.file("flipped.xlsx"), flipped);
    EXPECT_THROW(readImportFile(dir.file("flipped.xlsx")), Failure);
}
