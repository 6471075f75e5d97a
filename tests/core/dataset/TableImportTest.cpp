/*
 * Follows imported data from file text to table rows. A reader turns CSV, JSON or JSON Lines text
 * into rows, each with a label giving its place in the source, and collects problems instead of
 * stopping at the first bad row. Column mappings then decide where each column goes, values are
 * converted to the field types, and importRows adds or updates records. The last test feeds the
 * exporters' own output back in, tying the CSV guard rules of both sides together.
 */
#include "common/Failure.h"
#include "dataset/DualSyncTable.h"
#include "dataset/TableExport.h"
#include "dataset/TableImport.h"
#include "files/FileIO.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tarnis;

namespace {

// "label: message" per problem, for comparing in one line.
std::vector<std::string> problemsOf(const std::vector<ImportRows::Problem>& problems)
{
    std::vector<std::string> out;
    for (const auto& p : problems)
        out.push_back(p.label + ": " + p.message);
    return out;
}

// Drops the labels, which the test compares on their own.
Value valuesOf(const ImportRows& rows)
{
    Value out = Value::array();
    for (const auto& row : rows.rows)
        out.push_back(row.values);
    return out;
}

} // namespace

TEST(TableImport, readersOfCases)
{
    struct Case {
        const char* name;
        // A plain function pointer lets the CSV, JSON Lines and JSON array readers share one table
        // of cases.
        ImportRows (*read)(const std::string&);
        std::string text;
        const char* values;
        std::vector<std::string> labels;
        std::vector<std::string> problems;
    };
    const Case cases[] = {
        {"csv-bom-crlf-quotes", readCsvText, "\xEF\xBB\xBFid,名称\r\n001,\"a,b\"\r\n002,\"say \"\"hi\"\"\nthere\"\r\n",
            R"([{"id": "001", "名称": "a,b"}, {"id": "002", "名称": "say \"hi\"\nthere"}])", {"第 2 行", "第 3 行"}, {}},
        {"csv-empty-cell-is-no-value-fewer-cells-fine", readCsvText, "a,b,c\n1,,3\n4\n",
            R"([{"a": "1", "c": "3"}, {"a": "4"}])", {"第 2 行", "第 3 行"}, {}},
        {"csv-too-many-cells-reported-by-number", readCsvText, "a,b\n1,2\n1,2,3\n\n5,6\n",
            R"([{"a": "1", "b": "2"}, {"a": "5", "b": "6"}])", {"第 2 行", "第 5 行"},
            {"第 3 行: 有 3 个值，表头只有 2 列"}},
        {"csv-semicolon-and-tab", readCsvText, "a;b\n1;2,5\n", R"([{"a": "1", "b": "2,5"}])", {"第 2 行"}, {}},
        {"csv-tab", readCsvText, "a\tb\n1\t2\n", R"([{"a": "1", "b": "2"}])", {"第 2 行"}, {}},
        {"csv-export-guard-dropped-other-quotes-kept", readCsvText, "'=h,t\n'=1+1,'plain\n''x,'\n",
            R"([{"=h": "=1+1", "t": "'plain"}, {"=h": "'x", "t": "'"}])", {"第 2 行", "第 3 行"}, {}},
        {"csv-unterminated-quote-stops", readCsvText, "a\n1\n\"open\n2\n", R"([{"a": "1"}])", {"第 2 行"},
            {"第 3 行: 引号没有闭合，此行及其后的内容无法读取"}},
        {"jsonl-bad-lines-by-number", readJsonLinesText, "{\"a\": 1}\n[1]\n\nnot json\n{\"b\": \"二\"}",
            R"([{"a": 1}, {"b": "二"}])", {"第 1 行", "第 5 行"}, {"第 2 行: 不是 JSON 对象", "第 4 行: 不是有效的 JSON"}},
        {"json-array-non-objects-by-number", readJsonArrayText, R"([{"a": 1}, 2, {"a": null}])",
            R"([{"a": 1}, {"a": null}])", {"第 1 条", "第 3 条"}, {"第 2 条: 不是 JSON 对象"}},
        {"json-single-object", readJsonArrayText, R"({"a": [1]})", R"([{"a": [1]}])", {"第 1 条"}, {}},
    };
    for (const auto& c : cases) {
        const ImportRows rows = c.read(c.text);
        EXPECT_EQ(valuesOf(rows), Value::parse(c.values)) << c.name;
        std::vector<std::string> labels;
        for (const auto& row : rows.rows)
            labels.push_back(row.label);
        EXPECT_EQ(labels, c.labels) << c.name;
        EXPECT_EQ(problemsOf(rows.problems), c.problems) << c.name;
    }
}

TEST(TableImport, filesThatCannotBeReadGiveNothing)
{
    test::TempAppDir dir;
    struct Case {
        const char* file;
        std::string text;
        const char* message;
    };
    // Each message is a fragment to be found in the full text. The .xls file holds readable CSV,
    // so it is its extension that gets it refused.
    const Case cases[] = {
        {"empty.csv", "", "没有表头"},
        {"twice.csv", "a,a\n1,2\n", "“a”出现了不止一次"},
        {"broken.json", "[{\"a\": 1},", "不是有效的 JSON"},
        {"number.json", "42", "对象数组"},
        {"table.xls", "a,b\n", "只能导入"},
    };
    for (const auto& c : cases) {
        writeTextFileAtomically(dir.file(c.file), c.text);
        try {
            readImportFile(dir.file(c.file));
            // ADD_FAILURE lets the loop go on to the remaining files, where FAIL would leave the
            // test.
            ADD_FAILURE() << c.file << " was read";
        } catch (const Failure& failure) {
            EXPECT_NE(failure.message().find(c.message), std::string::npos) << c.file << ": " << failure.message();
        }
    }
    // A ".json" file of lines is read as JSON Lines.
    writeTextFileAtomically(dir.file("lines.json"), "{\"a\": 1}\n{\"a\": 2}\n");
    EXPECT_EQ(readImportFile(dir.file("lines.json")).rows.size(), 2u);
}

TEST(TableImport, conversionsToFieldTypes)
{
    struct Case {
        Value value;
        DataType type;
        const char* expected; // JSON, or null when refused
    };
    // Conversion refuses what it can't keep exactly: 9223372036854775807 is the largest 64-bit
    // integer and passes, one more is refused, and 3.0 becomes 3 while 4.5 fails. Text stays as
    // typed, so 00123 keeps its zeros. Empty text is not a zero, and a JSON array is no object.
    const Case cases[] = {
        {"00123", DataType::typeString, R"("00123")"},
        {12, DataType::typeString, R"("12")"},
        {" 42 ", DataType::typeInteger, "42"},
        {"9223372036854775807", DataType::typeInteger, "9223372036854775807"},
        {"9223372036854775808", DataType::typeInteger, nullptr},
        {"4.5", DataType::typeInteger, nullptr},
        {3.0, DataType::typeInteger, "3"},
        {"abc", DataType::typeInteger, nullptr},
        {"", DataType::typeInteger, nullptr},
        {"2.5", DataType::typeNumber, "2.5"},
        {"1e3", DataType::typeNumber, "1000.0"},
        {"NaN", DataType::typeNumber, nullptr},
        {"是", DataType::typeBoolean, "true"},
        {"FALSE", DataType::typeBoolean, "false"},
        {1, DataType::typeBoolean, "true"},
        {"yes", DataType::typeBoolean, nullptr},
        {R"({"k": 1})", DataType::typeObject, R"({"k": 1})"},
        {"[1, 2]", DataType::typeObject, nullptr},
        {"[1, 2]", DataType::typeArrayInteger, "[1, 2]"},
        {Value::array({"x"}), DataType::typeArrayString, R"(["x"])"},
    };
    for (const auto& c : cases) {
        if (!c.expected) {
            EXPECT_THROW(convertForField(c.value, c.type), Failure) << c.value.dump() << " as " << DataTypes::value(c.type);
            // A refused case has no expected text, so it must not reach the parse below.
            continue;
        }
        EXPECT_EQ(convertForField(c.value, c.type), Value::parse(c.expected)) << c.value.dump();
    }
}

TEST(TableImport, badRowsAreLeftOutWholeAndGoodOnesUpsertByKey)
{
    auto table = std::make_shared<DualSyncTable>("t-1", std::string("商品"));
    table->fields().push_back(std::make_shared<DataField>("code", DataType::typeString, true));
    table->fields().push_back(std::make_shared<DataField>("Price", DataType::typeNumber));
    table->addOrUpdate(Value {{"code", "001"}, {"Price", 1.0}}, {"code"}, false);
    const ImportRows rows = readCsvText("code,price,note,junk\n001,3.5,改价,x\n002,abc,坏价格,x\n,4,无主键,x\n"
                                        "003,7,新,x\n1,2,3,4,5\n");
    auto mappings = defaultMappings(*table, rows.columns);
    // Must hold before the mappings are indexed, hence ASSERT.
    ASSERT_EQ(mappings.size(), 4u);
    EXPECT_EQ(mappings[1].target, ColumnMapping::Target::field);
    EXPECT_EQ(mappings[1].field, "Price") << "matched ignoring case";
    // No field is called note, so the column keeps its own name in the records.
    EXPECT_EQ(mappings[2].target, ColumnMapping::Target::ownName);
    mappings[3].target = ColumnMapping::Target::skip;

    const ImportOutcome outcome = importRows(*table, rows, mappings);
    EXPECT_EQ(outcome.added, 1u);
    EXPECT_EQ(outcome.updated, 1u);
    EXPECT_EQ(problemsOf(outcome.problems),
        (std::vector<std::string> {"第 6 行: 有 5 个值，表头只有 4 列", "第 3 行: “price”不是数字: abc",
            "第 4 行: 缺少主键字段“code”的值"}));
    // Neither 002 nor the row without a key left a trace, not even its good cells, and the skipped
    // junk column is absent.
    EXPECT_EQ(table->read(0, 10, false), Value::parse(R"([
        {"code": "001", "Price": 3.5, "note": "改价"},
        {"code": "003", "Price": 7, "note": "新"}])"));
}

TEST(TableImport, ownCsvAndJsonLinesExportsComeBackAsTheyWere)
{
    auto table = std::make_shared<DualSyncTable>("t-1", std::string("t"));
    table->fields().push_back(std::make_shared<DataField>("t"));
    table->fields().push_back(std::make_shared<DataField>("n", DataType::typeInteger));
    const Value records = Value::parse(R"j([{"t": "=SUM(A1)", "n": 1}, {"t": "'quoted", "n": 2},
        {"t": "a;-1", "n": 3}, {"t": "中文, \"引号\"\n两行", "n": -4}, {"t": "00123", "n": 5}])j");
    table->addOrUpdateRecords(records, {}, false);
    for (const bool csv : {true, false}) {
        auto copy = std::make_shared<DualSyncTable>("t-2", std::string("t"));
        // The copy gets field objects of its own with the same types. CSV carries only text, so
        // the integer type of n is what turns "-4" back into -4.
        for (const auto& field : table->fields())
            copy->fields().push_back(std::make_shared<DataField>(field->name(), field->dataType()));
        const ImportRows rows = csv ? readCsvText(tableToCsv(*table)) : readJsonLinesText(tableToJsonLines(*table));
        const ImportOutcome outcome = importRows(*copy, rows, defaultMappings(*copy, rows.columns));
        EXPECT_TRUE(outcome.problems.empty()) << csv;
        // Equal to the source records: the guards on =SUM(A1) and a;-1 are gone, 'quoted has its
        // one apostrophe, and 00123 is still text.
        EXPECT_EQ(copy->read(0, 10, false), records) << (csv ? "csv" : "jsonl");
    }
}
