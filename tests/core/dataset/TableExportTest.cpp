#include "common/Failure.h"
#include "common/FileIO.h"
#include "dataset/DualSyncTable.h"
#include "dataset/TableExport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tarnis;

namespace {

constexpr const char* kBom = "\xEF\xBB\xBF";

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
    };
    for (const auto& c : cases) {
        const auto table = tableWith(c.fields, c.records);
        EXPECT_EQ(tableToCsv(*table), kBom + c.csv) << c.name;
    }
}

TEST(TableExport, jsonKeepsValuesAndColumnOrder)
{
    const auto table = tableWith({"b", "a"}, R"([{"a": 1, "b": "二", "c": [true]}])");
    EXPECT_EQ(Value::parse(tableToJsonText(*table)).dump(), R"([{"b":"二","a":1,"c":[true]}])");
}

TEST(TableExport, failedWriteKeepsThePreviousFile)
{
    test::TempAppDir dir;
    const std::string path = dir.file("out.csv");
    writeTextFileAtomically(path, "old");
    const auto table = tableWith({"t"}, R"([{"t": "a long enough value to pass the limit"}])");
    {
        test::FileSizeLimit limit(8);
        EXPECT_THROW(exportTableToCsv(*table, path), Failure);
    }
    EXPECT_EQ(readTextFile(path), "old");
    exportTableToCsv(*table, path);
    EXPECT_EQ(readTextFile(path), tableToCsv(*table));
}
