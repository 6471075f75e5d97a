/*
 * Exercises the records of DualSyncTable, each with a local and a cloud side: upserts by key
 * values, listeners, removal and restoring, the cursor, and reads that join both sides. Many tests
 * go after the lookups by key, which have to follow when a setter, an upsert, a removal or a clear
 * changes a key or a position. Results are mostly compared through state(), a text in which key
 * order and number form count. The last test runs random steps against a simple model that scans
 * its rows.
 */
#include "common/Failure.h"
#include "dataset/DualSyncTable.h"

#include <gtest/gtest.h>

#include <random>

using namespace tarnis;

namespace {

// The records as [{"local":..., "cloud":...}], dumped so that 1 and 1.0 stay distinct.
std::string state(const DualSyncTable& table)
{
    Value list = Value::array();
    for (const auto& record : table.records())
        list.push_back(Value {{"local", record->localData()}, {"cloud", record->cloudData()}});
    return list.dump();
}

// One addOrUpdate call: the data as JSON text, the names of the key fields, and the side to write,
// which is local unless said otherwise.
struct Write {
    const char* data;
    std::vector<std::string> keys;
    bool toCloud = false;
};

// Writes made in order to one new table, and the state() text they must leave.
struct UpsertCase {
    const char* name;
    std::vector<Write> writes;
    const char* expected;
};

} // namespace

// An upsert goes to the first record, in record order, whose key values all equal those of the
// data, or else to a new record. The data are merged into the chosen side: a known key keeps its
// place and takes the new value, a new key goes to the end, and the rest stay as they are.
TEST(DualSyncTable, addOrUpdate_matchesRecordsByKeyValues)
{
    const std::vector<std::string> code = {"code"};
    // A record's key value is its cloud value, or the local one if the cloud value is null or
    // absent. In cloud-value-decides-the-key the first record has local code 1 and cloud code 2,
    // so it counts as 2. The write with code 1 therefore finds nothing and appends a record, while
    // the one with code 2 updates the local side of the first.
    const std::vector<UpsertCase> cases = {
        {"local-then-cloud-share-one-record",
            {{R"({"code":1,"v":"a"})", code}, {R"({"code":1,"v":"a"})", code, true}},
            R"([{"local":{"code":1,"v":"a"},"cloud":{"code":1,"v":"a"}}])"},
        {"no-key-fields-always-append", {{R"({"code":1})", {}}, {R"({"code":1})", {}}},
            R"([{"local":{"code":1},"cloud":{}},{"local":{"code":1},"cloud":{}}])"},
        {"update-keeps-other-values-and-order",
            {{R"({"code":1,"a":1,"b":2})", code}, {R"({"b":3,"code":1,"c":4})", code}},
            R"([{"local":{"code":1,"a":1,"b":3,"c":4},"cloud":{}}])"},
        {"integer-matches-decimal", {{R"({"code":1,"v":"a"})", code}, {R"({"code":1.0,"v":"b"})", code}},
            R"([{"local":{"code":1.0,"v":"b"},"cloud":{}}])"},
        {"decimal-keys-match", {{R"({"code":2.5})", code}, {R"({"code":2.5,"v":1})", code}},
            R"([{"local":{"code":2.5,"v":1},"cloud":{}}])"},
        {"text-does-not-match-number", {{R"({"code":"1"})", code}, {R"({"code":1})", code}},
            R"([{"local":{"code":"1"},"cloud":{}},{"local":{"code":1},"cloud":{}}])"},
        {"boolean-does-not-match-number", {{R"({"code":true})", code}, {R"({"code":1})", code}},
            R"([{"local":{"code":true},"cloud":{}},{"local":{"code":1},"cloud":{}}])"},
        {"lists-never-match", {{R"({"code":[1]})", code}, {R"({"code":[1]})", code}},
            R"([{"local":{"code":[1]},"cloud":{}},{"local":{"code":[1]},"cloud":{}}])"},
        {"maps-never-match", {{R"({"code":{"a":1}})", code}, {R"({"code":{"a":1}})", code}},
            R"([{"local":{"code":{"a":1}},"cloud":{}},{"local":{"code":{"a":1}},"cloud":{}}])"},
        {"nothing-matches-an-absent-key", {{R"({"v":1})", {}}, {R"({"code":null,"w":2})", code}},
            R"([{"local":{"v":1,"code":null,"w":2},"cloud":{}}])"},
        {"first-match-in-record-order",
            {{R"({"code":1,"n":1})", {}}, {R"({"code":1,"n":2})", {}}, {R"({"code":1,"v":"x"})", code}},
            R"([{"local":{"code":1,"n":1,"v":"x"},"cloud":{}},{"local":{"code":1,"n":2},"cloud":{}}])"},
        {"all-key-fields-must-match",
            {{R"({"a":1,"b":1})", {"a", "b"}}, {R"({"a":1,"b":2})", {"a", "b"}},
                {R"({"b":1,"a":1,"v":"x"})", {"b", "a", "b"}}},
            R"([{"local":{"a":1,"b":1,"v":"x"},"cloud":{}},{"local":{"a":1,"b":2},"cloud":{}}])"},
        {"cloud-value-decides-the-key",
            {{R"({"id":1,"code":1})", {"id"}}, {R"({"id":1,"code":2})", {"id"}, true},
                {R"({"code":1,"v":"x"})", code}, {R"({"code":2,"v":"y"})", code}},
            R"([{"local":{"id":1,"code":2,"v":"y"},"cloud":{"id":1,"code":2}},)"
            R"({"local":{"code":1,"v":"x"},"cloud":{}}])"},
        {"null-cloud-value-falls-back-to-local",
            {{R"({"id":1,"code":1})", {"id"}}, {R"({"id":1,"code":null})", {"id"}, true},
                {R"({"code":1,"v":"z"})", code}},
            R"([{"local":{"id":1,"code":1,"v":"z"},"cloud":{"id":1,"code":null}}])"},
        {"key-changed-by-an-update-moves-in-the-lookup",
            {{R"({"id":1,"code":"a"})", {"id"}}, {R"({"code":"a","v":1})", code},
                {R"({"id":1,"code":"b"})", {"id"}}, {R"({"code":"a","v":2})", code},
                {R"({"code":"b","v":3})", code}},
            R"([{"local":{"id":1,"code":"b","v":3},"cloud":{}},{"local":{"code":"a","v":2},"cloud":{}}])"},
        {"key-changed-to-a-list-leaves-the-lookup",
            {{R"({"id":1,"code":"a"})", {"id"}}, {R"({"code":"a"})", code}, {R"({"id":1,"code":["a"]})", {"id"}},
                {R"({"code":"a","v":1})", code}},
            R"([{"local":{"id":1,"code":["a"]},"cloud":{}},{"local":{"code":"a","v":1},"cloud":{}}])"},
    };
    // Each case gets a fresh table, but its writes share it, so a later write can hit a lookup
    // that an earlier one made outdated. In key-changed-by-an-update the record moves from code a
    // to b through its id; the next write with code a must append, not land on it.
    for (const auto& c : cases) {
        DualSyncTable table;
        for (const auto& write : c.writes)
            table.addOrUpdate(Value::parse(write.data), write.keys, write.toCloud);
        EXPECT_EQ(state(table), c.expected) << c.name;
    }
}

TEST(DualSyncTable, addOrUpdate_withoutAKeyFieldFailsAndWritesNothing)
{
    DualSyncTable table;
    table.addOrUpdate(Value::parse(R"({"code":1})"), {"code"}, false);
    const std::string before = state(table);
    try {
        // The field code is present and matches the stored record, so a check made only after
        // writing had begun would leave v behind in it.
        table.addOrUpdate(Value::parse(R"({"code":1,"v":"a"})"), {"code", "other"}, false);
        FAIL() << "missing key field accepted";
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.text(), "Invalid argument(s): 数据必须包含所有关键字段，缺失: other");
    }
    EXPECT_EQ(state(table), before);
    EXPECT_THROW(table.addOrUpdate(Value::array({1}), {}, false), TypeFailure);
    EXPECT_EQ(state(table), before);
}

TEST(DualSyncTable, addOrUpdateRecords_keepsElementsBeforeAFailingOne)
{
    DualSyncTable table;
    // The list is not written as a whole or not at all: the two maps before "x" stay, and the one
    // after it is never reached.
    EXPECT_THROW(table.addOrUpdateRecords(Value::parse(R"([{"a":1},{"a":2},"x",{"a":3}])"), {}, false),
        TypeFailure);
    EXPECT_EQ(state(table), R"([{"local":{"a":1},"cloud":{}},{"local":{"a":2},"cloud":{}}])");

    // The records have no cloud values yet, so they are matched by their local a, and only their
    // cloud sides are filled.
    table.addOrUpdateRecords(Value::parse(R"([{"a":1,"v":"x"},{"a":2,"v":"y"}])"), {"a"}, true);
    EXPECT_EQ(state(table), R"([{"local":{"a":1},"cloud":{"a":1,"v":"x"}},{"local":{"a":2},"cloud":{"a":2,"v":"y"}}])");
}

TEST(DualSyncTable, addOrUpdate_notifiesAfterEachWrite)
{
    DualSyncTable table;
    int calls = 0;
    const auto id = table.addListener([&] { ++calls; });
    table.addOrUpdate(Value::parse(R"({"code":1})"), {"code"}, false);
    EXPECT_EQ(calls, 2) << "a new record notifies on appending and after the write";
    table.addOrUpdate(Value::parse(R"({"code":1})"), {"code"}, false);
    EXPECT_EQ(calls, 3);
    // Without key fields the new record notifies once, not twice as the keyed one did above.
    table.addOrUpdate(Value::parse(R"({"code":1})"), {}, false);
    EXPECT_EQ(calls, 4);
    // Clearing does not notify, so the count stays at 4.
    table.clearRecords();
    EXPECT_EQ(calls, 4);
    table.removeListener(id);
    table.addOrUpdate(Value::parse(R"({"code":1})"), {}, false);
    EXPECT_EQ(calls, 4);
}

TEST(DualSyncTable, listeners_removedDuringANotificationAreNotCalled)
{
    DualSyncTable table;
    std::vector<std::string> calls;
    // Declared before the first listener, which captures it by reference, because the id is known
    // only once the second listener is added.
    DualSyncTable::ListenerId second = 0;
    table.addListener([&] {
        calls.push_back("first");
        table.removeListener(second);
    });
    second = table.addListener([&] { calls.push_back("second"); });
    // No key fields, so there is a single notification, in which the first listener runs and
    // removes the second before its turn.
    table.addOrUpdate(Value::parse(R"({"a":1})"), {}, false);
    EXPECT_EQ(calls, std::vector<std::string> {"first"});
}

TEST(DualSyncTable, listeners_mayDropTheLastOwnerOfTheTable)
{
    auto table = std::make_shared<DualSyncTable>();
    int calls = 0;
    table->addListener([&] {
        ++calls;
        // Drops the only owner while addOrUpdate is still running on the table. A new keyed record
        // notifies twice, so the count of 2 shows that the table lives on until its call is done.
        table.reset();
    });
    table->addOrUpdate(Value::parse(R"({"a":1})"), {"a"}, false);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(table, nullptr);
}

TEST(DualSyncTable, recordSetters_keepKeyLookupsCurrent)
{
    DualSyncTable table;
    const std::vector<std::string> code = {"code"};
    table.addOrUpdate(Value::parse(R"({"code":1})"), {}, false);
    table.addOrUpdate(Value::parse(R"({"code":1})"), {}, false);
    table.addOrUpdate(Value::parse(R"({"code":1,"v":"first"})"), code, false); // builds the lookup
    auto records = table.records();

    // The first record now has key 2, so the next write with code 1 must pass on to the second
    // record. The write after it, with 2.0, finds the first, since numbers match by value, and
    // stores 2.0 in place of 2.
    records[0]->setLocalFieldValue("code", 2);
    table.addOrUpdate(Value::parse(R"({"code":1,"v":"second"})"), code, false);
    table.addOrUpdate(Value::parse(R"({"code":2.0,"w":1})"), code, false);
    // A cloud value hides the local 1, so the second record is found under "c". Setting it back to
    // null below uncovers the local value, and code 1 finds the record again.
    records[1]->setCloudFieldValue("code", "c");
    table.addOrUpdate(Value::parse(R"({"code":"c","w":2})"), code, true);
    records[1]->setCloudFieldValue("code", nullptr);
    table.addOrUpdate(Value::parse(R"({"code":1,"w":3})"), code, false);

    EXPECT_EQ(state(table),
        R"([{"local":{"code":2.0,"v":"first","w":1},"cloud":{}},)"
        R"({"local":{"code":1,"v":"second","w":3},"cloud":{"code":null,"w":2}}])");
    EXPECT_EQ(table.recordCount(), 2u);
}

TEST(DualSyncTable, clearRecords_forgetsRecordsAndDetachesThem)
{
    DualSyncTable table;
    table.addOrUpdate(Value::parse(R"({"code":1})"), {"code"}, false);
    table.addOrUpdate(Value::parse(R"({"code":2})"), {"code"}, false);
    // Moves the cursor off its start, so that the -1 after clearing means something.
    table.cursor().read(false, true, 1);
    // Keeps the record objects reachable after the table has let go of them.
    auto stale = table.records();
    table.clearRecords();
    EXPECT_EQ(table.recordCount(), 0u);
    EXPECT_EQ(table.cursor().position(), -1);

    stale[1]->setLocalFieldValue("code", 3); // no longer the table's record
    EXPECT_EQ(stale[1]->localData().dump(), R"({"code":3})");
    // Codes 2 and 3 both belonged to detached records and must give new ones. The third write then
    // has to find the new record with code 2, so the count stays at two.
    table.addOrUpdate(Value::parse(R"({"code":2,"v":"new"})"), {"code"}, false);
    table.addOrUpdate(Value::parse(R"({"code":3,"v":"new"})"), {"code"}, false);
    table.addOrUpdate(Value::parse(R"({"code":2,"v":"again"})"), {"code"}, false);
    EXPECT_EQ(state(table), R"([{"local":{"code":2,"v":"again"},"cloud":{}},{"local":{"code":3,"v":"new"},"cloud":{}}])");
}

TEST(DualSyncTable, removeRecords_thenRestore_givesBackTheSameTable)
{
    DualSyncTable table;
    for (int code = 0; code < 6; ++code)
        table.addOrUpdate(Value::parse("{\"code\":" + std::to_string(code) + "}"), {"code"}, false);
    table.cursor().read(false, true, 4); // read 0..3: position 3
    int notified = 0;
    table.addListener([&] { ++notified; });

    // Unsorted, with a duplicate and a position past the end.
    const auto removed = table.removeRecords({4, 1, 3, 1, 99});
    // The result is sorted, without the duplicate and without 99: positions 1, 3 and 4, each
    // paired with its record.
    ASSERT_EQ(removed.size(), 3u);
    EXPECT_EQ(removed[0].first, 1u);
    EXPECT_EQ(removed[2].first, 4u);
    EXPECT_EQ(state(table), R"([{"local":{"code":0},"cloud":{}},{"local":{"code":2},"cloud":{}},{"local":{"code":5},"cloud":{}}])");
    EXPECT_EQ(table.cursor().position(), 1); // 1 and 3 went before it: it stays on record 2
    EXPECT_EQ(notified, 1);

    // A removed record is no longer the table's: writing it changes nothing in the table.
    removed[0].second->setLocalFieldValue("code", 7);
    // Puts the old code back, because the restored table below is expected to show this record as
    // it was when removed.
    removed[0].second->setLocalFieldValue("code", 1);
    // Key lookups follow the new positions: an upsert of code 5 updates the last record.
    table.addOrUpdate(Value::parse(R"({"code":5,"v":"x"})"), {"code"}, false);
    EXPECT_EQ(table.recordCount(), 3u);
    EXPECT_EQ(table.recordAt(2)->localData().dump(), R"({"code":5,"v":"x"})");
    table.addOrUpdate(Value::parse(R"({"code":5})"), {"code"}, false);
    // A null value is stored, not taken as a removal: v stays in the record and shows as null in
    // the states below.
    table.recordAt(2)->setLocalFieldValue("v", Value());
    table.removeRecords({}); // nothing to do, no notification

    // Each record returns to its old position, which works out in ascending order: codes 0, 2, 5
    // take 1 at position 1, then 3 at position 3, then 4 at position 4.
    table.restoreRecords(removed);
    EXPECT_EQ(state(table), R"([{"local":{"code":0},"cloud":{}},{"local":{"code":1},"cloud":{}},{"local":{"code":2},"cloud":{}},{"local":{"code":3},"cloud":{}},{"local":{"code":4},"cloud":{}},{"local":{"code":5,"v":null},"cloud":{}}])");
    // Restored records are the table's again, indexed by key.
    table.addOrUpdate(Value::parse(R"({"code":3,"v":"back"})"), {"code"}, false);
    EXPECT_EQ(table.recordCount(), 6u);
    EXPECT_EQ(table.recordAt(3)->localData().dump(), R"({"code":3,"v":"back"})");

    // Restoring into a table cleared meanwhile puts the records at the end, in order.
    const auto again = table.removeRecords({0, 5});
    table.clearRecords();
    table.restoreRecords(again);
    EXPECT_EQ(state(table), R"([{"local":{"code":0},"cloud":{}},{"local":{"code":5,"v":null},"cloud":{}}])");
}

TEST(DualSyncTable, read_laysCloudKeyValuesOverLocalValues)
{
    DualSyncTable table;
    table.fields().push_back(std::make_shared<DataField>("id", DataType::typeInteger, true));
    table.fields().push_back(std::make_shared<DataField>("name"));
    table.addOrUpdate(Value::parse(R"({"id":1,"name":"x"})"), {}, false);
    table.records()[0]->setCloudFieldValue("id", 9);
    table.addOrUpdate(Value::parse(R"({"name":"y"})"), {}, false);
    table.records()[1]->setCloudFieldValue("id", 5);
    table.records()[1]->setCloudFieldValue("name", "cloud");

    // With false the local data are the base, and only key fields are taken from the cloud side.
    // So id becomes 9 in the first record and is added after name in the second, whose name stays
    // y because name is no key.
    EXPECT_EQ(table.read(0, 10, false).dump(), R"([{"id":9,"name":"x"},{"name":"y","id":5}])");
    // With true only the cloud side is returned, so the first record shows just its id.
    EXPECT_EQ(table.read(0, 1, true).dump(), R"([{"id":9}])");
    EXPECT_EQ(table.read(1, 1, true).dump(), R"([{"id":5,"name":"cloud"}])");
    // A start right behind the last record gives an empty list, not a failure.
    EXPECT_EQ(table.read(2, 1, false), Value::array());
}

TEST(DualSyncTable, read_returnsCopiesAndRefusesBadRanges)
{
    DualSyncTable table;
    table.addOrUpdate(Value::parse(R"({"a":1})"), {}, false);
    const Value before = table.read(0, 1, false);
    table.records()[0]->setLocalFieldValue("a", 2);
    EXPECT_EQ(before.dump(), R"([{"a":1}])");
    // A length far past the end is cut to the records there are.
    EXPECT_EQ(table.read(0, INT64_MAX, false).dump(), R"([{"a":2}])");

    struct Case {
        const char* name;
        std::int64_t start;
        std::int64_t length;
        const char* text;
    };
    for (const Case& c : {Case {"negative-start", -1, 1, "Invalid argument(s): start must be >= 0"},
             Case {"zero-length", 0, 0, "Invalid argument(s): length must be > 0"}}) {
        try {
            table.read(c.start, c.length, false);
            // Unlike FAIL, this does not leave the test, so the second case is still tried.
            ADD_FAILURE() << c.name;
        } catch (const ArgumentError& error) {
            EXPECT_EQ(error.text(), c.text) << c.name;
        }
    }
}

// Random writes, record edits and clears checked against a plain scan after every step, with more key-field sets
// than the table keeps lookups for.
TEST(DualSyncTable, addOrUpdate_agreesWithAPlainScan)
{
    // The model's counterpart of a record, with the same two sides.
    struct Row {
        Value local = Value::object();
        Value cloud = Value::object();
    };
    // The same rule as in the table: the cloud value counts unless it is null or absent, then the
    // local one does.
    auto keyValue = [](const Row& row, const std::string& name) {
        const Value& cloud = field(row.cloud, name);
        return cloud.is_null() ? field(row.local, name) : cloud;
    };
    // Numbers are compared as doubles, so 1 equals 1.0. Lists and maps equal nothing, not even
    // themselves, so a row holding one as its key is never matched.
    auto equal = [](const Value& a, const Value& b) {
        if (a.is_number() && b.is_number())
            return a.get<double>() == b.get<double>();
        if (a.is_array() || a.is_object() || b.is_array() || b.is_object())
            return false;
        return a == b;
    };
    const std::vector<Value> values = {1, 1.0, 2, 2.5, "1", "x", nullptr, true, Value::array({1}), Value::object()};
    const std::vector<std::string> names = {"a", "b", "c"};
    const std::vector<std::vector<std::string>> keySets
        = {{}, {"a"}, {"b"}, {"c"}, {"a", "b"}, {"b", "a"}, {"a", "c"}, {"b", "c"}, {"a", "b", "c"}};

    // A fixed seed repeats the same steps on each run with the same standard library, so the step
    // number in a failure can be gone back to.
    std::mt19937 random(20240611);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    // Mostly values that collide on purpose, sometimes one of many integers so that lookups grow and shrink.
    auto someValue = [&]() -> Value {
        // One time in three an integer from 0 to 299, otherwise one of the ten values above.
        return pick(3) == 0 ? Value(static_cast<int>(pick(300))) : values[pick(values.size())];
    };
    DualSyncTable table;
    std::vector<Row> rows;
    for (int step = 0; step < 6000; ++step) {
        // Of 100 draws, 2 clear the table, 18 edit a record and the rest are upserts. A draw for
        // an edit becomes an upsert while there are no rows.
        const std::size_t action = pick(100);
        if (action < 2) {
            table.clearRecords();
            rows.clear();
        } else if (action < 20 && !rows.empty()) {
            const std::size_t position = pick(rows.size());
            const bool toCloud = pick(2);
            const std::string& name = names[pick(names.size())];
            const Value value = someValue();
            table.recordAt(position)->setLocalFieldValue(name, value);
            rows[position].local[name] = value;
            if (toCloud) {
                table.recordAt(position)->setCloudFieldValue(name, value);
                rows[position].cloud[name] = value;
            }
        } else {
            const auto& keys = keySets[pick(keySets.size())];
            const bool toCloud = pick(2);
            Value data = Value::object();
            for (const auto& name : names) {
                // Leaves out each name one time in four, so that key fields are sometimes missing
                // and the refusal gets tested as well.
                if (pick(4) != 0)
                    data[name] = someValue();
            }
            // Marks the data with the step, so a write that lands on the wrong record shows in the
            // comparison.
            data["n"] = step;
            bool complete = true;
            for (const auto& key : keys)
                complete = complete && data.contains(key);
            if (!complete) {
                // The rows are left alone here, so the comparison below also proves that a refused
                // write changed nothing.
                EXPECT_THROW(table.addOrUpdate(data, keys, toCloud), ArgumentError);
            } else {
                table.addOrUpdate(data, keys, toCloud);
                auto match = rows.end();
                // all_of is true for an empty list of keys and would pick the first row; without
                // key fields a write must append instead.
                if (!keys.empty()) {
                    match = std::find_if(rows.begin(), rows.end(), [&](const Row& row) {
                        return std::all_of(keys.begin(), keys.end(),
                            [&](const std::string& key) { return equal(keyValue(row, key), data[key]); });
                    });
                }
                if (match == rows.end()) {
                    rows.emplace_back();
                    // Taken anew, because growing the vector can invalidate the old iterator.
                    match = rows.end() - 1;
                }
                for (auto it = data.begin(); it != data.end(); ++it)
                    (toCloud ? match->cloud : match->local)[it.key()] = it.value();
            }
        }
        Value expected = Value::array();
        for (const auto& row : rows)
            expected.push_back(Value {{"local", row.local}, {"cloud", row.cloud}});
        // Stops at the first difference, since one wrong record would carry on into the steps that
        // follow.
        ASSERT_EQ(state(table), expected.dump()) << "step " << step;
    }
}
