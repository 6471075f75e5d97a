/*
 * Tests exportTableToXlsx by reading its output back with a separate Python script, so a mistake
 * shared by the program's own writer and reader cannot hide. tableOf builds a table from field
 * names and records, the export writes it to a temporary folder, and the script returns the sheet
 * name, a formula flag and the rows as [type, text] cells. The tests cover cell types, column
 * order and sheet names, and an export that fails halfway to a file that already exists.
 */
#include "common/Failure.h"
#include "dataset/DualSyncTable.h"
#include "core/dataset/PythonReader.h"
#include "dataset/TableExport.h"
#include "files/FileIO.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tarnis;

namespace {

// The records are added without key fields. They may also hold names that are not among `fields`,
// which the column order test relies on.
std::shared_ptr<DualSyncTable> tableOf(const char* name, std::vector<std::string> fields, const Value& records)
{
    auto table = std::make_shared<DualSyncTable>("t-1", std::string(name));
    for (auto& field : fields)
        table->fields().push_back(std::make_shared<DataField>(std::move(field)));
    table->addOrUpdateRecords(records, {}, false);
    return table;
}

} // namespace

TEST(TableXlsx, cellsKeepTheirKindWhenReadBackByAnIndependentReader)
{
    struct Case {
        const char* name;
        Value value;
        Value cell; // [type, text] as stored, or null for no cell
    };
    // Integers of up to 15 digits are stored as numbers; the one with 19 digits becomes text,
    // since a spreadsheet number would lose its last digits. A NUL and an invalid UTF-8 byte each
    // turn into U+FFFD. The NUL string is built with an explicit length, because otherwise it
    // would end after "a".
    const Case cases[] = {
        {"leading-zeros-stay-text", "00123", Value::array({"s", "00123"})},
        {"long-id-as-text", "913700001234567890", Value::array({"s", "913700001234567890"})},
        {"integer-past-15-digits-as-text", 1234567890123456789LL, Value::array({"s", "1234567890123456789"})},
        {"largest-exact-integer-a-number", 999999999999999LL, Value::array({"n", "999999999999999"})},
        {"negative-integer", -42, Value::array({"n", "-42"})},
        {"decimal", 2.5, Value::array({"n", "2.5"})},
        {"boolean", true, Value::array({"b", "1"})},
        {"formula-text-stays-text", "=HYPERLINK(\"x\")", Value::array({"s", "=HYPERLINK(\"x\")"})},
        {"leading-quote-kept-as-is", "'kept", Value::array({"s", "'kept"})},
        {"chinese-and-lines", "你好\n世界", Value::array({"s", "你好\n世界"})},
        {"structured-as-json", Value::parse(R"({"k": [1, "二"]})"), Value::array({"s", R"({"k":[1,"二"]})"})},
        {"null-leaves-the-cell-empty", nullptr, nullptr},
        {"nul-replaced", std::string("a\0b", 3), Value::array({"s", "a\xEF\xBF\xBD" "b"})},
        {"bad-utf8-replaced", std::string("a\xFF"), Value::array({"s", "a\xEF\xBF\xBD"})},
    };
    Value records = Value::array();
    for (const auto& c : cases)
        records.push_back({{"name", c.name}, {"value", c.value}});
    const auto table = tableOf("商品", {"name", "value"}, records);
    test::TempAppDir dir;
    const std::string path = dir.file("out.xlsx");
    exportTableToXlsx(*table, path);

    const auto book = test::runPython(test::kReadXlsx, {path});
    ASSERT_TRUE(book) << "python3 could not read the file";
    EXPECT_EQ((*book)["sheet"], "商品");
    // The text starting with = must be stored as a string, without a formula element.
    EXPECT_FALSE((*book)["formulas"].get<bool>());
    const Value& rows = (*book)["rows"];
    // One row more than there are cases, for the header; case i is therefore found in row i + 1.
    ASSERT_EQ(rows.size(), std::size(cases) + 1);
    EXPECT_EQ(rows[0], Value::parse(R"([["s", "name"], ["s", "value"]])"));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Value& row = rows[i + 1];
        EXPECT_EQ(row[0][1], cases[i].name);
        // A null value writes no cell, so its row ends after the name; the default Value is null
        // and matches the expected null.
        EXPECT_EQ(row.size() > 1 ? row[1] : Value(), cases[i].cell) << cases[i].name;
    }
}

TEST(TableXlsx, columnsAndSheetNames)
{
    struct Case {
        const char* name;
        const char* tableName;
        std::vector<std::string> fields;
        const char* records;
        const char* sheet;
        const char* header;
    };
    // The limit of 31 counts characters, not bytes: the long name has 33 characters of three bytes
    // each and loses its last two. In a/b:c*d? each of the four forbidden characters becomes an
    // underscore. An empty name and the reserved "history" both fall back to 数据.
    const Case cases[] = {
        {"extra-names-after-fields", "t", {"b", "a"}, R"([{"a": 1, "c": 2}])", "t",
            R"([["s","b"],["s","a"],["s","c"]])"},
        {"no-records", "空表", {"x"}, "[]", "空表", R"([["s","x"]])"},
        {"sheet-name-cleaned", "a/b:c*d?", {"x"}, "[]", "a_b_c_d_", R"([["s","x"]])"},
        {"sheet-name-cut-to-31", "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三", {"x"}, "[]",
            "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一", R"([["s","x"]])"},
        {"unnamed", "", {"x"}, "[]", "数据", R"([["s","x"]])"},
        {"reserved-name", "history", {"x"}, "[]", "数据", R"([["s","x"]])"},
    };
    test::TempAppDir dir;
    for (const auto& c : cases) {
        const auto table = tableOf(c.tableName, c.fields, Value::parse(c.records));
        // The file is named after the case, because a table name may be empty or contain a slash.
        const std::string path = dir.file(std::string(c.name) + ".xlsx");
        exportTableToXlsx(*table, path);
        const auto book = test::runPython(test::kReadXlsx, {path});
        ASSERT_TRUE(book) << c.name;
        EXPECT_EQ((*book)["sheet"], c.sheet) << c.name;
        EXPECT_EQ((*book)["rows"][0], Value::parse(c.header)) << c.name;
    }
}

// A cell holds at most 32767 characters. One more must fail the export with a message naming the
// record, counted from 1, and the field.
TEST(TableXlsx, whatTheFormatCannotHoldFailsAndKeepsThePreviousFile)
{
    test::TempAppDir dir;
    const std::string path = dir.file("out.xlsx");
    writeTextFileAtomically(path, "old");
    const auto table = tableOf("t", {"t"}, Value::array({{{"t", std::string(32768, 'x')}}}));
    try {
        exportTableToXlsx(*table, path);
        FAIL() << "a cell over the limit was written";
    } catch (const Failure& failure) {
        EXPECT_NE(failure.message().find("第 1 条记录的“t”"), std::string::npos) << failure.message();
        EXPECT_NE(failure.message().find("32767"), std::string::npos) << failure.message();
    }
    // The old content survives, so a failed export must not have touched the target file.
    EXPECT_EQ(readTextFile(path), "old");
    // Exactly at the limit is fine.
    const auto fits = tableOf("t", {"t"}, Value::array({{{"t", std::string(32767, 'x')}}}));
    exportTableToXlsx(*fits, path);
    const auto book = test::runPython(test::kReadXlsx, {path});
    ASSERT_TRUE(book);
    // Row 1 follows the header, cell 0 is the only column, and element 1 is its text; the full
    // length shows that nothing was cut.
    EXPECT_EQ((*book)["rows"][1][0][1].get<std::string>().size(), 32767u);
}
