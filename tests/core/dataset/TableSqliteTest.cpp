/*
 * Exports tables into SQLite files and reads them back with Python's sqlite3, so the result is
 * judged without the exporter's own code. A typical test fills an in-memory table, exports it,
 * compares the counts of added, updated and unchanged rows, then reads columns and rows from the
 * file. The database outlives each fill, so repeated exports to one path show how new records meet
 * stored ones. Cells come back as pairs of SQLite type and value, which tells the text "5" from
 * the number 5.
 */
#include "common/Failure.h"
#include "dataset/DualSyncTable.h"
#include "dataset/TableSqlite.h"
#include "core/dataset/PythonReader.h"
#include "files/FileIO.h"
#include "support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace tarnis;

namespace {

// The defaults make a bare name a text field that is no key, so {"line"} is a complete entry.
struct FieldSpec {
    const char* name;
    DataType type = DataType::typeString;
    bool key = false;
};

// The id is fixed at t-1, which the check on unnamed tables relies on.
std::shared_ptr<DualSyncTable> tableOf(const std::string& name, const std::vector<FieldSpec>& fields)
{
    auto table = std::make_shared<DualSyncTable>("t-1", name);
    for (const auto& field : fields)
        table->fields().push_back(std::make_shared<DataField>(field.name, field.type, field.key));
    return table;
}

// Clearing first makes the table hold just this run's records. Fields stay, and so do rows
// exported earlier, since they live in the file.
void fill(DualSyncTable& table, const char* records)
{
    table.clearRecords();
    table.addOrUpdateRecords(Value::parse(records), {}, false);
}

// Every row of a table as Python's sqlite3 reads it: {"columns": [[name, declared type]], "rows": [[[type, value]]]},
// type being SQLite's typeof() of the stored value.
constexpr const char* kReadTable = R"py(
import json, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
q = '"' + sys.argv[2].replace('"', '""') + '"'
cols = [[r[1], r[2]] for r in db.execute('PRAGMA table_info(%s)' % q)]
sel = ', '.join('"%s", typeof("%s")' % (c[0].replace('"', '""'), c[0].replace('"', '""')) for c in cols)
rows = []
for r in db.execute('SELECT %s FROM %s ORDER BY rowid' % (sel, q)):
    rows.append([[r[i + 1], r[i]] for i in range(0, len(r), 2)])
tables = [r[0] for r in db.execute("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")]
print(json.dumps({'columns': cols, 'rows': rows, 'tables': tables}))
)py";

Value readTable(const std::string& path, const std::string& table)
{
    // The script doubles quotes in the table and column names, so even names made of SQL can be
    // read back. It orders by rowid, which gives the rows in the order they were inserted here.
    auto read = test::runPython(kReadTable, {path, table});
    // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns one.
    EXPECT_TRUE(read) << "python3 could not read " << table;
    return read ? *read : Value();
}

// One string such as 1/1/0 checks the three counts at once and shows them together on failure.
std::string counts(const SqliteExportCounts& c)
{
    return std::to_string(c.added) + "/" + std::to_string(c.updated) + "/" + std::to_string(c.unchanged);
}

} // namespace

TEST(TableSqlite, upsertByKeyFieldsOverThreeRunsCountsAddedUpdatedAndUnchanged)
{
    test::TempAppDir dir;
    const std::string path = dir.file("daily.sqlite");
    auto table = tableOf("商品", {{"code", DataType::typeString, true}, {"name"}, {"price", DataType::typeNumber}});
    struct Run {
        const char* records;
        const char* counts; // added/updated/unchanged
    };
    const Run runs[] = {
        {R"([{"code": "001", "name": "苹果", "price": 3.5}, {"code": "002", "name": "香蕉", "price": 2}])", "2/0/0"},
        {R"([{"code": "001", "name": "苹果", "price": 3.5}, {"code": "002", "name": "香蕉", "price": 2}])", "0/0/2"},
        // 002's price changes, 003 is new, 001 is not collected today and stays.
        {R"([{"code": "002", "name": "香蕉", "price": 2.5}, {"code": "003", "name": "樱桃", "price": 9}])", "1/1/0"},
    };
    for (const auto& run : runs) {
        // The first run adds both rows, the second finds them unchanged, and the third updates 002
        // and adds 003.
        fill(*table, run.records);
        EXPECT_EQ(counts(exportTableToSqlite(*table, path)), run.counts) << run.records;
    }
    const Value read = readTable(path, "商品");
    EXPECT_EQ(read["columns"], Value::parse(R"([["code","TEXT"],["name","TEXT"],["price","REAL"]])"));
    // 001 is still there although the last run lacked it, and the whole number 9 comes back as 9.0
    // because the price column is REAL.
    EXPECT_EQ(read["rows"], Value::parse(R"([
        [["text","001"],["text","苹果"],["real",3.5]],
        [["text","002"],["text","香蕉"],["real",2.5]],
        [["text","003"],["text","樱桃"],["real",9.0]]])"));
}

TEST(TableSqlite, withoutKeyFieldsEveryExportAppends)
{
    test::TempAppDir dir;
    const std::string path = dir.file("log.sqlite");
    auto table = tableOf("日志", {{"line"}});
    fill(*table, R"([{"line": "a"}, {"line": "a"}])");
    for (int run = 0; run < 3; ++run)
        EXPECT_EQ(counts(exportTableToSqlite(*table, path)), "2/0/0") << run;
    // Three runs of two rows give six: with no key to match on, even identical rows are added
    // again.
    EXPECT_EQ(readTable(path, "日志")["rows"].size(), 6u);
}

TEST(TableSqlite, compositeKeysMissingValuesAndNewColumns)
{
    test::TempAppDir dir;
    const std::string path = dir.file("db.sqlite");
    auto table = tableOf("t", {{"shop", DataType::typeString, true}, {"day", DataType::typeInteger, true}, {"n"}});
    // The third record has no shop, so its key is stored partly as NULL. In SQL, NULL = NULL is
    // not true, so a plain equality match would miss this row on the next export and add it twice.
    fill(*table, R"([{"shop": "a", "day": 1, "n": "x"}, {"shop": "a", "day": 2, "n": "y"}, {"day": 3, "n": "z"}])");
    EXPECT_EQ(counts(exportTableToSqlite(*table, path)), "3/0/0");
    // A record without "n" leaves the stored "n" alone; a missing key matches the row stored without it; a name
    // the records bring later becomes a new column; 1.0 matches the stored 1.
    fill(*table, R"([{"shop": "a", "day": 1.0}, {"shop": "a", "day": 2, "n": "y2"}, {"day": 3, "n": "z", "extra": 7}])");
    // The first record is unchanged, the second has a new n, and the third counts as updated
    // because of extra.
    EXPECT_EQ(counts(exportTableToSqlite(*table, path)), "0/2/1");
    const Value read = readTable(path, "t");
    EXPECT_EQ(read["columns"], Value::parse(R"([["shop","TEXT"],["day","INTEGER"],["n","TEXT"],["extra","TEXT"]])"));
    // Rows that never had extra hold NULL there. The new column is TEXT, so the number 7 is stored
    // as "7".
    EXPECT_EQ(read["rows"], Value::parse(R"([
        [["text","a"],["integer",1],["text","x"],["null",null]],
        [["text","a"],["integer",2],["text","y2"],["null",null]],
        [["null",null],["integer",3],["text","z"],["text","7"]]])"));
}

TEST(TableSqlite, valuesKeepTheirKind)
{
    struct Case {
        const char* name;
        DataType type;
        Value value;
        Value stored; // [typeof, value] as Python reads it
    };
    // 9007199254740993 is 2^53 + 1, which a double can't hold, so it shows the value never passes
    // through one. 18446744073709551615 is beyond SQLite's signed 64-bit integers and survives as
    // text. Booleans are stored as 1 or 0, as SQLite has no type for them.
    const Case cases[] = {
        {"leading-zeros-in-text-field", DataType::typeString, "00123", Value::array({"text", "00123"})},
        {"long-id-in-text-field", DataType::typeString, "913700001234567890", Value::array({"text", "913700001234567890"})},
        {"integer-in-text-field", DataType::typeString, 5, Value::array({"text", "5"})},
        {"big-integer", DataType::typeInteger, 9007199254740993LL, Value::array({"integer", 9007199254740993LL})},
        {"past-int64", DataType::typeString, 18446744073709551615ULL, Value::array({"text", "18446744073709551615"})},
        {"boolean", DataType::typeBoolean, true, Value::array({"integer", 1})},
        {"decimal", DataType::typeNumber, 0.1, Value::array({"real", 0.1})},
        {"structured-as-json", DataType::typeObject, Value::parse(R"({"k":[1,"二"]})"),
            Value::array({"text", R"({"k":[1,"二"]})"})},
        {"null", DataType::typeString, nullptr, Value::array({"null", nullptr})},
    };
    test::TempAppDir dir;
    for (const auto& c : cases) {
        // A file per case, so each table t starts empty with a column of the case's type.
        const std::string path = dir.file(std::string(c.name) + ".sqlite");
        auto table = tableOf("t", {{"v", c.type}});
        table->addOrUpdate(Value {{"v", c.value}}, {}, false);
        exportTableToSqlite(*table, path);
        // First row, first cell: the pair of type and value.
        EXPECT_EQ(readTable(path, "t")["rows"][0][0], c.stored) << c.name;
    }
}

TEST(TableSqlite, namesNeverChangeTheSql)
{
    test::TempAppDir dir;
    const std::string path = dir.file("names.sqlite");
    // The quote would end a quoted identifier early and let the rest run as SQL, unless it is
    // doubled.
    const std::string evil = "x\"; DROP TABLE victim; --";
    auto victim = tableOf("victim", {{"a"}});
    fill(*victim, R"([{"a": "keep"}])");
    exportTableToSqlite(*victim, path);
    auto table = std::make_shared<DualSyncTable>("t-2", evil);
    table->fields().push_back(std::make_shared<DataField>("k\"); DELETE FROM victim; --", DataType::typeString, true));
    table->fields().push_back(std::make_shared<DataField>("v'--", DataType::typeString));
    table->addOrUpdate(Value {{"k\"); DELETE FROM victim; --", "' OR 1=1 --"}, {"v'--", "\"; DROP"}}, {}, false);
    EXPECT_EQ(counts(exportTableToSqlite(*table, path)), "1/0/0");
    // A second export must find the row by its key, which takes the odd names and values through
    // the lookup as well as the insert.
    EXPECT_EQ(counts(exportTableToSqlite(*table, path)), "0/0/1");
    const Value read = readTable(path, evil);
    EXPECT_EQ(read["rows"], Value::parse(R"([[["text","' OR 1=1 --"],["text","\"; DROP"]]])"));
    // The script sorts by name, so victim comes before the name starting with x.
    EXPECT_EQ(read["tables"], Value::array({"victim", evil}));
    EXPECT_EQ(readTable(path, "victim")["rows"].size(), 1u);

    // Names SQLite keeps for itself, and an unnamed table.
    auto internal = tableOf("sqlite_master", {{"a"}});
    fill(*internal, R"([{"a": 1}])");
    // SQLite reserves names starting with sqlite_, so the export puts an underscore in front.
    EXPECT_EQ(sqliteTableName(*internal), "_sqlite_master");
    exportTableToSqlite(*internal, path);
    EXPECT_EQ(readTable(path, "_sqlite_master")["rows"].size(), 1u);
    // A name of spaces counts as none, and the table's id is used.
    EXPECT_EQ(sqliteTableName(*tableOf("  ", {})), "t-1");
}

TEST(TableSqlite, failuresLeaveTheDatabaseAsItWas)
{
    test::TempAppDir dir;
    // Not a database: told, and the file is untouched.
    const std::string text = dir.file("notes.sqlite");
    writeTextFileAtomically(text, "just some notes, not a database at all, long enough to have a header");
    auto table = tableOf("t", {{"k", DataType::typeString, true}});
    fill(*table, R"([{"k": "a"}])");
    try {
        exportTableToSqlite(*table, text);
        FAIL() << "wrote into a text file";
    } catch (const Failure& failure) {
        EXPECT_NE(failure.message().find("不是 SQLite 数据库"), std::string::npos) << failure.message();
    }
    EXPECT_EQ(readTextFile(text), "just some notes, not a database at all, long enough to have a header");

    // Two names SQLite takes as one: told before anything is made.
    const std::string fresh = dir.file("fresh.sqlite");
    // SQLite ignores case in column names, so Name and name can't both be columns.
    auto clash = tableOf("t", {{"Name"}, {"name"}});
    EXPECT_THROW(exportTableToSqlite(*clash, fresh), Failure);
    // No file at all shows the clash was found before the database was created.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(fresh)));

    // A row the stored table refuses half-way: nothing of this export stays, not even the column it added.
    const std::string strict = dir.file("strict.sqlite");
    // Built outside the exporter, so the table has a required column, must, that the exported
    // records don't know. The script prints {} because runPython parses its output as JSON.
    ASSERT_TRUE(test::runPython(R"py(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute('CREATE TABLE t (k TEXT, must TEXT NOT NULL)')
db.execute("INSERT INTO t VALUES ('old', 'x')")
db.commit()
print('{}')
)py", {strict}));
    auto refused = tableOf("t", {{"k", DataType::typeString, true}, {"added"}});
    // The first record matches the stored row, but the second needs an insert without a value for
    // must, which the NOT NULL rule refuses after the column added has already been made.
    fill(*refused, R"([{"k": "old", "added": "1"}, {"k": "new", "added": "2"}])");
    try {
        exportTableToSqlite(*refused, strict);
        FAIL() << "a NOT NULL column took a missing value";
    } catch (const Failure& failure) {
        // The message has to name the database file.
        EXPECT_NE(failure.message().find(strict), std::string::npos) << failure.message();
    }
    const Value read = readTable(strict, "t");
    // The column list is back to two, so adding a column is undone together with the row changes.
    EXPECT_EQ(read["columns"], Value::parse(R"([["k","TEXT"],["must","TEXT"]])"));
    EXPECT_EQ(read["rows"], Value::parse(R"([[["text","old"],["text","x"]]])"));
}
