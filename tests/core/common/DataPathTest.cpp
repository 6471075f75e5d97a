/*
 * Checks two ways of reading a value out of JSON by a textual path, and the split of a node id
 * from such a path. Both lookups give null when a step leads nowhere, yet they differ on lists and
 * on the empty path: the raw one takes [] as a step of its own and gives the whole value for an
 * empty path, while the other takes an index after a key and gives null.
 */
#include "json/DataPath.h"

#include <gtest/gtest.h>

using namespace tarnis;

TEST(DataPath, rawDataFromPathCases)
{
    const Value titles = Value::parse(R"({"output":{"items":[{"title":"a"},{"title":"b"}]}})");
    const Value emptyItems = Value::parse(R"({"output":{"items":[]}})");
    const Value five = Value::parse(R"({"output":5})");
    struct Case {
        const char* name;
        // Refers to the documents parsed above, which must outlive the table.
        const Value& data;
        const char* path;
        Value expected;
    };
    // On an empty list, a path ending at [] gives the empty array, but one going on to title gives
    // null. On the scalar 5 the step changes nothing.
    const std::vector<Case> cases = {
        {"first-title", titles, "output.items.[].title", "a"},
        {"empty-list", emptyItems, "output.items.[].title", nullptr},
        {"empty-list-stays", emptyItems, "output.items.[]", Value::array()},
        {"scalar-array-step", five, "output.[]", 5},
        {"whole-map", five, "", five},
        {"missing", titles, "output.nothing", nullptr},
        {"through-scalar", five, "output.x", nullptr},
        {"list-itself", titles, "output.items.[]", Value::parse(R"({"title":"a"})")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rawDataFromPath(c.data, c.path), c.expected) << c.name;
}

TEST(DataPath, parseDataFromPathCases)
{
    const Value data = Value::parse(R"({"data":{"list":[{"name":"a"},{"name":"b"}],"n":null,"x":1}})");
    struct Case {
        const char* name;
        const char* path;
        Value expected;
    };
    // The list has two entries, so [1] reaches b, while [2], [-1] and [x] give null instead of
    // failing.
    const std::vector<Case> cases = {
        {"index", "data.list[1].name", "b"},
        {"first", "data.list[0]", Value::parse(R"({"name":"a"})")},
        {"out-of-range", "data.list[2]", nullptr},
        {"negative", "data.list[-1]", nullptr},
        {"not-a-number", "data.list[x]", nullptr},
        {"not-a-list", "data.x[0]", nullptr},
        {"empty-path", "", nullptr},
        {"missing-key", "data.missing", nullptr},
        {"through-null", "data.n.k", nullptr},
        {"plain", "data.x", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseDataFromPath(data, c.path), c.expected) << c.name;
}

TEST(DataPath, splitsNodeIdFromDataPath)
{
    // The first dot alone splits; the later one stays in the path.
    EXPECT_EQ(splitNodeDataPath("abc.output.x"), std::make_pair(std::string("abc"), std::string("output.x")));
    EXPECT_EQ(splitNodeDataPath("abc"), std::make_pair(std::string("abc"), std::string()));
}
