/*
 * Checks the text a table becomes as CSV, JSON and JSON Lines, and the file names made for it.
 * Tables are built from a field list plus JSON records, and the output is compared byte for byte
 * or, for JSON, by its dumped text. One test hands the written CSV to Python's csv module, so that
 * quoting and formula guards are judged by a reader that shares no code with the writer. Another
 * makes a write fail to see that the earlier file survives.
 */
#include "common/Failure.h"
#include "files/FileIO.h"
#include "dataset/DualSyncTable.h"
#include "dataset/TableExport.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

using namespace tarnis;

namespace {

// The UTF-8 byte order mark that starts the CSV text; the cases leave it out and the comparison
// adds it.
constexpr const char* kBom = "\xEF\xBB\xBF";

// Declared fields come first, in the order given; names found only in the records follow them as
// further columns. The list is taken by value, so moving the names out leaves the caller's case
// intact.
std::shared_ptr<DualSyncTable> tableWith(std::vector<std::string> fields, const char* records)
{
    auto table = std::make_shared<DualSyncTable>();
    for (auto& name : fields)
        table->fields().push_back(std::make_shared<DataField>(std::move(name)));
    table->addOrUpdateRecords(Value::parse(records), {}, false);
    return table;
}

} // namespace

TEST(TableExport, csvOfCases)
{
    struct Case {
        const char* name;
        std::vector<std::string> fields;
        const char* records;
        std::string csv;
    };
    // Text that could start a formula gets a leading apostrophe, also when the sign follows a
    // separator some programs split on: a;=1+1 is guarded, a;b only quoted, and the number -5
    // stays bare. Text already starting with an apostrophe gets a second, so dropping one restores
    // it. The last case gives its length, 3 header bytes plus 3 rows of 7 = 24, because a plain
    // literal would end at the NUL.
    const Case cases[] = {
        {"plain-and-chinese", {"id", "标题"}, R"([{"id": 1, "标题": "你好"}])", "id,标题\r\n1,你好\r\n"},
        {"quoting", {"t"}, R"([{"t": "a,b"}, {"t": "say \"hi\""}, {"t": "two\nlines"}])",
            "t\r\n\"a,b\"\r\n\"say \"\"hi\"\"\"\r\n\"two\nlines\"\r\n"},
        {"formulas-disarmed-numbers-kept", {"t"}, R"j([{"t": "=SUM(A1)"}, {"t": "@x"}, {"t": "+1"}, {"t": -5}])j",
            "t\r\n'=SUM(A1)\r\n'@x\r\n'+1\r\n-5\r\n"},
        {"missing-null-and-structured", {"a", "b"}, R"([{"a": null, "b": {"k": [1, 2]}}, {"b": true}])",
            "a,b\r\n,\"{\"\"k\"\":[1,2]}\"\r\n,true\r\n"},
        {"decimals-and-extra-columns", {"a"}, R"([{"a": 2.0, "extra": "x"}])", "a,extra\r\n2.0,x\r\n"},
        {"no-records", {"a", "b"}, "[]", "a,b\r\n"},
        {"headers-guarded-too", {"=HYPERLINK(\"x\")", "ok"}, "[]", "\"'=HYPERLINK(\"\"x\"\")\",ok\r\n"},
        {"other-separators-followed-by-a-formula", {"t"},
            R"([{"t": "a;=1+1"}, {"t": "a|+1"}, {"t": "a\t@x"}, {"t": "a;b"}, {"t": "x-1"}])",
            "t\r\n\"'a;=1+1\"\r\n\"'a|+1\"\r\n\"'a\t@x\"\r\n\"a;b\"\r\nx-1\r\n"},
        {"leading-quote-told-from-a-guard", {"t"}, R"([{"t": "'kept"}, {"t": "=x"}])", "t\r\n''kept\r\n'=x\r\n"},
        {"leading-nul-tab-cr", {"t"}, R"([{"t": "\u0000x"}, {"t": "\tx"}, {"t": "\rx"}])",
            std::string("t\r\n\"'\0x\"\r\n\"'\tx\"\r\n\"'\rx\"\r\n", 24)},
    };
    for (const auto& c : cases) {
        const auto table = tableWith(c.fields, c.records);
        EXPECT_EQ(tableToCsv(*table), kBom + c.csv) << c.name;
    }
}

TEST(TableExport, jsonKeepsValuesAndColumnOrder)
{
    const auto table = tableWith({"b", "a"}, R"([{"a": 1, "b": "二", "c": [true]}])");
    // Comparing dumped text makes key order count: b leads as declared, though the record lists a
    // first.
    EXPECT_EQ(Value::parse(tableToJsonText(*table)).dump(), R"([{"b":"二","a":1,"c":[true]}])");
}

TEST(TableExport, failedWriteKeepsThePreviousFile)
{
    test::TempAppDir dir;
    const std::string path = dir.file("out.csv");
    writeTextFileAtomically(path, "old");
    const auto table = tableWith({"t"}, R"([{"t": "a long enough value to pass the limit"}])");
    {
        // The limit lives only in this block, so the export after it can succeed on the same path.
        test::FileSizeLimit limit(8);
        EXPECT_THROW(exportTableToCsv(*table, path), Failure);
    }
    EXPECT_EQ(readTextFile(path), "old");
    exportTableToCsv(*table, path);
    EXPECT_EQ(readTextFile(path), tableToCsv(*table));
}

namespace {

// The cells of a CSV file as Python's csv module reads them, one list per row.
std::optional<Value> readWithPython(const std::string& path)
{
    QProcess python;
    // The utf-8-sig codec drops the byte order mark, which would otherwise stick to the first
    // header cell, and newline='' leaves line breaks inside quotes to the csv module.
    python.start(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import csv, json, sys\n"
                           "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                           "    print(json.dumps(list(csv.reader(f))))\n"),
            QString::fromStdString(path)});
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return std::nullopt;
    return Value::parse(python.readAllStandardOutput().toStdString());
}

} // namespace

TEST(TableExport, csvReadBackByAnIndependentReaderGivesTheValuesOnceOneGuardIsDropped)
{
    const std::vector<std::string> nasty = {"=cmd|' /C calc'!A0", "a;=1+1", "'quoted", "中文, \"引号\"", "two\nlines",
        "-5", "+1", "@SUM(1)", "plain", "a|b", std::string("\0nul", 4)};
    Value records = Value::array();
    for (const auto& text : nasty)
        records.push_back({{"=field", text}, {"n", 7}});
    auto table = std::make_shared<DualSyncTable>();
    table->fields().push_back(std::make_shared<DataField>("=field"));
    table->fields().push_back(std::make_shared<DataField>("n"));
    table->addOrUpdateRecords(records, {}, false);

    test::TempAppDir dir;
    const std::string path = dir.file("out.csv");
    exportTableToCsv(*table, path);
    const auto rows = readWithPython(path);
    ASSERT_TRUE(rows) << "python3 could not read the file";
    // One extra row for the header; a line break inside a cell must not add another.
    ASSERT_EQ(rows->size(), nasty.size() + 1);
    // Undoes a guard by dropping one apostrophe: ''quoted becomes 'quoted again, while plain
    // passes unchanged.
    const auto original = [](std::string cell) {
        if (!cell.empty() && cell.front() == '\'')
            cell.erase(cell.begin());
        return cell;
    };
    EXPECT_EQ(original((*rows)[0][0].get<std::string>()), "=field");
    for (std::size_t i = 0; i < nasty.size(); ++i) {
        const Value& row = (*rows)[i + 1];
        ASSERT_EQ(row.size(), 2u) << i;
        const std::string cell = row[0].get<std::string>();
        EXPECT_EQ(original(cell), nasty[i]) << i;
        EXPECT_TRUE(cell.empty() || std::string_view("=+-@\t\r").find(cell.front()) == std::string_view::npos)
            << "a formula reaches the spreadsheet: " << cell;
        // The csv module returns text, so the number 7 comes back as "7".
        EXPECT_EQ(row[1], "7");
    }
}

TEST(TableExport, jsonLinesHoldOneRecordPerLine)
{
    const auto table = tableWith({"b", "a"}, R"([{"a": 1, "b": "二"}, {"a": "x\ny"}])");
    const std::string text = tableToJsonLines(*table);
    // The line break in "x\ny" is written as an escape, which keeps the record on one line, and
    // the absent b is left out, not written as null.
    EXPECT_EQ(text, "{\"b\":\"二\",\"a\":1}\n{\"a\":\"x\\ny\"}\n");
}

TEST(TableExport, fileStemsStayInsideTheFolder)
{
    struct Case {
        const char* name;
        const char* stem;
    };
    // Separators and characters such as : and * become underscores. Names that leave nothing
    // usable, the Windows device name CON and a name holding a text direction override fall back
    // to the given id.
    for (const Case& c : {Case {"商品", "商品"}, Case {"../../etc/passwd", "_.._etc_passwd"}, Case {"a:b*c", "a_b_c"},
             Case {"CON", "t-1"}, Case {"", "t-1"}, Case {" . ", "t-1"}, Case {"x\u202Ey", "t-1"}}) {
        EXPECT_EQ(exportFileStem(c.name, "t-1"), c.stem) << c.name;
    }
}
