/*
 * Covers how fields and tables are read from JSON and written back, and how fields are inferred
 * from sample data. DataField is checked alone first, then as part of a DualSyncTable, whose JSON
 * holds its id, name and fields but not its records. Reading is lenient about loose types and
 * stray elements, yet fails on a field without a name or with an unknown data type. The expected
 * JSON is compared as text, so the order of the keys counts too.
 */
#include "common/Failure.h"
#include "dataset/DataField.h"
#include "dataset/DualSyncTable.h"

#include <gtest/gtest.h>

using namespace tarnis;

TEST(DataField, toJson_writesKeysInOrder)
{
    DataField full("price", DataType::typeNumber, true, "单价", "0");
    EXPECT_EQ(full.toJson().dump(),
        R"({"typeKey":"8eb5a15b-8a13-419b-9738-3247d8d2ae62","name":"price","description":"单价",)"
        R"("dataType":"number","isPrimaryKey":true,"defaultValue":"0"})");
    // With only a name given, the type is string, and the absent description and default are
    // written as null instead of being left out.
    DataField bare("code");
    EXPECT_EQ(bare.toJson().dump(),
        R"({"typeKey":"8eb5a15b-8a13-419b-9738-3247d8d2ae62","name":"code","description":null,)"
        R"("dataType":"string","isPrimaryKey":false,"defaultValue":null})");
}

TEST(DataField, fromJson_readsLenientlyAndRefusesBadInput)
{
    // Each value has the wrong form but a clear meaning: the number 12 becomes the name "12", the
    // text "true" counts as true, and the text "null" counts as no description. The missing data
    // type becomes string.
    auto read = DataField::fromJson(Value::parse(R"({"name":12,"isPrimaryKey":"true","description":"null"})"));
    EXPECT_EQ(read->name(), "12");
    EXPECT_EQ(read->dataType(), DataType::typeString);
    EXPECT_TRUE(read->isPrimaryKey());
    EXPECT_FALSE(read->description());

    auto roundTrip = DataField::fromJson(DataField("n", DataType::typeArrayObject, true, "d", "v").toJson());
    EXPECT_EQ(roundTrip->toJson(), DataField("n", DataType::typeArrayObject, true, "d", "v").toJson());

    // The name is the one part without a fallback.
    EXPECT_THROW(DataField::fromJson(Value::parse(R"({"dataType":"string"})")), Failure);
    try {
        DataField::fromJson(Value::parse(R"({"name":"a","dataType":"decimal"})"));
        FAIL() << "unknown data type accepted";
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.text(), "Invalid argument(s): Unknown value: decimal");
    }
}

TEST(DualSyncTable, fromJson_keepsFieldsAndStartsEmpty)
{
    // Of the four elements in fields, 7 and "x" are not maps and are skipped, which leaves code
    // and title.
    const Value json = Value::parse(R"({"typeKey":"b9fc4cac-e0b1-4b42-aed8-e97261093a2a","id":"t1","name":"订单",
        "fields":[{"name":"code","dataType":"integer","isPrimaryKey":true},7,"x",{"name":"title"}]})");
    auto table = DualSyncTable::fromJson(json);
    EXPECT_EQ(table->id(), "t1");
    EXPECT_EQ(table->name(), "订单");
    ASSERT_EQ(table->fields().size(), 2u);
    EXPECT_EQ(table->keyFieldNames(), std::vector<std::string> {"code"});
    EXPECT_EQ(table->recordCount(), 0u);
    // The cursor stands before the first record until something is read, and reading an empty
    // table gives an empty list, not a failure.
    EXPECT_EQ(table->cursor().position(), -1);
    EXPECT_EQ(table->cursor().read(false, true, 1), Value::array());
    EXPECT_EQ(table->toJson().dump(),
        R"({"typeKey":"b9fc4cac-e0b1-4b42-aed8-e97261093a2a","id":"t1","name":"订单","fields":[)"
        R"({"typeKey":"8eb5a15b-8a13-419b-9738-3247d8d2ae62","name":"code","description":null,)"
        R"("dataType":"integer","isPrimaryKey":true,"defaultValue":null},)"
        R"({"typeKey":"8eb5a15b-8a13-419b-9738-3247d8d2ae62","name":"title","description":null,)"
        R"("dataType":"string","isPrimaryKey":false,"defaultValue":null}]})");
}

TEST(DualSyncTable, fromJson_generatesMissingIdAndWritesAbsentNameEmpty)
{
    auto table = DualSyncTable::fromJson(Value::object());
    // The length of a UUID in text form: 32 hex digits and 4 hyphens.
    EXPECT_EQ(table->id().size(), 36u);
    EXPECT_FALSE(table->name());
    // Absent in memory but an empty text in JSON, so a round trip does not bring the absence back.
    EXPECT_EQ(table->toJson()["name"], "");
    EXPECT_EQ(table->toJson()["fields"], Value::array());
}

TEST(DualSyncTable, fromJson_failsOnAnUnreadableField)
{
    // Unlike an element that is no map, a map with an unknown data type is not skipped: it makes
    // the whole table fail.
    EXPECT_THROW(DualSyncTable::fromJson(Value::parse(R"({"fields":[{"name":"a","dataType":"date"}]})")),
        ArgumentError);
}

TEST(DualSyncTable, keyFieldNames_followFieldOrder)
{
    DualSyncTable table;
    table.fields().push_back(std::make_shared<DataField>("b", DataType::typeString, true));
    table.fields().push_back(std::make_shared<DataField>("x"));
    table.fields().push_back(std::make_shared<DataField>("a", DataType::typeInteger, true));
    // Field order, not alphabetical order, and the field x is left out because it is no key.
    EXPECT_EQ(table.keyFieldNames(), (std::vector<std::string> {"b", "a"}));
}

TEST(DualSyncTable, parseRawDataToDataFields_infersFieldsFromSamples)
{
    struct Case {
        const char* name;
        const char* sample;
        const char* expected; // name:type, ...
    };
    // A map gives one field per key, and a list is judged by its first element that is not null.
    // Null values give no field, so b is missing from the first result. A plain value gives a
    // field named after its own text, as 3 does in [[null, 3]]. As a map's value, an empty list or
    // a list of booleans becomes array_string, and a list of lists becomes string.
    const std::vector<Case> cases = {
        {"list-skips-nulls", R"([null, {"a": 1, "b": null, "c": "text"}])", "a:integer,c:string"},
        {"map-every-type", R"({"i":1,"n":1.5,"s":"x","t":true,"o":{},"e":[],"li":[1],"ln":[1.5],"ls":[true],)"
                           R"("lo":[{}],"ll":[[1]]})",
            "i:integer,n:number,s:string,t:boolean,o:object,e:array_string,li:array_integer,ln:array_number,"
            "ls:array_string,lo:array_object,ll:string"},
        {"nested-list", R"([[null, 3]])", "3:integer"},
        {"single-value", R"(2.5)", "2.5:number"},
        {"single-text", R"("标题")", "标题:string"},
        {"all-null-list", R"([null, null])", ""},
        {"empty-list", R"([])", ""},
        {"nothing", R"(null)", ""},
    };
    for (const auto& c : cases) {
        DualSyncTable table;
        table.parseRawDataToDataFields(Value::parse(c.sample));
        std::string got;
        // Joins the fields as name:type with commas, so one comparison checks names, types, order
        // and count.
        for (const auto& f : table.fields()) {
            EXPECT_FALSE(f->isPrimaryKey()) << c.name;
            EXPECT_FALSE(f->description()) << c.name;
            got += (got.empty() ? "" : ",") + f->name() + ":" + DataTypes::value(f->dataType());
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(DualSyncTable, parseRawDataToDataFields_keepsExistingFieldsAndRepeatsNames)
{
    DualSyncTable table;
    table.fields().push_back(std::make_shared<DataField>("a", DataType::typeString, true));
    // Inferred fields are appended without a look at the names already there, so the table ends
    // with two fields named a: the old text key and a new integer.
    table.parseRawDataToDataFields(Value::parse(R"({"a": 1})"));
    ASSERT_EQ(table.fields().size(), 2u);
    EXPECT_TRUE(table.fields()[0]->isPrimaryKey());
    EXPECT_EQ(table.fields()[1]->name(), "a");
    EXPECT_EQ(table.fields()[1]->dataType(), DataType::typeInteger);
}
