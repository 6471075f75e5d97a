/*
 * Pins how a table's cursor hands out records in order. Its position is the index of the last
 * record consumed, -1 before the first, and a read advances it only when the second argument is
 * true. Running out gives an empty array, not an error, until reset starts again.
 */
#include "common/Failure.h"
#include "dataset/DualSyncTable.h"

#include <gtest/gtest.h>

using namespace tarnis;

namespace {

std::shared_ptr<DualSyncTable> threeRecords()
{
    auto table = std::make_shared<DualSyncTable>();
    for (int i = 0; i < 3; ++i)
        table->addOrUpdate(Value {{"i", i}}, {}, false);
    return table;
}

} // namespace

TEST(TableCursor, read_oneAtATimeWalksTheTable)
{
    auto table = threeRecords();
    TableCursor& cursor = table->cursor();
    EXPECT_EQ(cursor.read(false, true, 1).dump(), R"([{"i":0}])");
    EXPECT_EQ(cursor.read(false, true, 1).dump(), R"([{"i":1}])");
    EXPECT_EQ(cursor.read(false, true, 1).dump(), R"([{"i":2}])");
    EXPECT_EQ(cursor.read(false, true, 1), Value::array());
    EXPECT_EQ(cursor.position(), 2);
    cursor.reset();
    EXPECT_EQ(cursor.read(false, true, 1).dump(), R"([{"i":0}])");
}

TEST(TableCursor, read_withoutMovingRepeatsTheSameRecord)
{
    auto table = threeRecords();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(table->cursor().read(false, false, 1).dump(), R"([{"i":0}])");
    // Still -1: nothing was consumed, so each read began at index 0 again.
    EXPECT_EQ(table->cursor().position(), -1);
}

TEST(TableCursor, read_manyStopsAtTheEnd)
{
    auto table = threeRecords();
    table->cursor().read(false, true, 1);
    EXPECT_EQ(table->cursor().read(false, true, 5).dump(), R"([{"i":1},{"i":2}])");
    // Asking for five from position 0 yields the two left and stops at the last index, 2, not at
    // 5.
    EXPECT_EQ(table->cursor().position(), 2);
    EXPECT_EQ(table->cursor().read(true, true, 5), Value::array());
}

TEST(TableCursor, read_refusesANumberBelowOne)
{
    auto table = threeRecords();
    try {
        table->cursor().read(false, true, 0);
        FAIL() << "number 0 accepted";
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.text(), "Invalid argument(s): number must be > 0");
    }
    // An empty table must refuse the number too, not answer with its usual empty array.
    DualSyncTable empty;
    EXPECT_THROW(empty.cursor().read(false, true, -1), ArgumentError);
}
