/*
 * Checks the lenient readers that turn JSON values into strings, integers, booleans and built
 * objects, and the generator of GUID text. The scalar readers are driven by tables in which a
 * failed read shows up as the default passed in. The map and list readers are given a builder
 * callback, and the tests pin down which of them swallow a builder's exception and which let it
 * through.
 */
#include "common/Guid.h"
#include "json/JsonReaders.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

using namespace tarnis;

TEST(JsonReaders, checkStringCases)
{
    struct Case {
        const char* name;
        Value value;
        std::optional<std::string> expected;
    };
    // The text "null" counts as nothing in any mix of case, while the empty string is a real value
    // and stays "". Numbers and booleans become their JSON text, so 1.0 keeps its decimal part.
    const std::vector<Case> cases = {
        {"nothing", nullptr, std::nullopt},
        {"null-upper", "NULL", std::nullopt},
        {"null-mixed", "nUlL", std::nullopt},
        {"text", "abc", "abc"},
        {"number", 12, "12"},
        {"decimal", 1.0, "1.0"},
        {"boolean", false, "false"},
        {"empty", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkString(c.value), c.expected) << c.name;
    EXPECT_EQ(checkString(nullptr, "d"), "d");
    EXPECT_EQ(checkString("Null", "d"), "d");
}

TEST(JsonReaders, checkIntCases)
{
    struct Case {
        const char* name;
        Value value;
        std::int64_t expected;
    };
    // Text may carry blanks, a sign or a 0x prefix (0x1F is 16 + 15 = 31), but a decimal point or
    // an exponent gives the default even when the value is whole, as with 42.0. Values outside the
    // signed 64-bit range give the default too: 9223372036854775808 is one above INT64_MAX.
    const std::vector<Case> cases = {
        {"nothing", nullptr, -1},
        {"integer", 7, 7},
        {"text", "42", 42},
        {"blanks", "  42 ", 42},
        {"sign", "-5", -5},
        {"plus", "+5", 5},
        {"hex", "0x1F", 31},
        {"decimal-text", "42.0", -1},
        {"decimal-number", 42.0, -1},
        {"exponent", "1e3", -1},
        {"empty", "", -1},
        {"null-text", "null", -1},
        {"letters", "abc", -1},
        {"boolean", true, -1},
        {"overflow", "99999999999999999999", -1},
        {"largest", INT64_MAX, INT64_MAX},
        {"smallest", INT64_MIN, INT64_MIN},
        {"unsigned-in-range", Value(std::uint64_t {9223372036854775807u}), INT64_MAX},
        {"unsigned-beyond-64-bits", Value(std::uint64_t {18446744073709551615u}), -1},
        {"parsed-beyond-64-bits", Value::parse("9223372036854775808"), -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkInt(c.value, -1), c.expected) << c.name;
    EXPECT_EQ(checkInt(nullptr), 0);
    // 2^64 - 1 wraps around to -1 when taken as a 64-bit integer: a default other than -1 tells the two apart.
    EXPECT_EQ(checkInt(Value(std::uint64_t {18446744073709551615u}), 7), 7);
}

TEST(JsonReaders, checkBoolCases)
{
    struct Case {
        const char* name;
        Value value;
        bool expected;
    };
    // The default is true so that a fallback can be told from a false read.
    const std::vector<Case> cases = {
        {"nothing", nullptr, true},
        {"true", true, true},
        {"false", false, false},
        {"text-false", "false", false},
        {"upper", "TRUE", true},
        {"capital-false", "False", true},
        {"one", 1, true},
        {"zero-text", "0", true},
        {"null", "null", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkBool(c.value, true), c.expected) << c.name;
    // The "TRUE" row in the table gives true whether the text is read or falls back. The false
    // here shows that upper case is not read as true.
    EXPECT_FALSE(checkBool("TRUE"));
}

namespace {
struct Thing {
    // A virtual member makes the type polymorphic, which a run-time check of a built object's
    // class needs.
    virtual ~Thing() = default;
    std::string name;
};
// Differs from Thing only in its class, so a builder that makes a plain Thing gives a wrong result
// when this one is asked for.
struct OtherThing : Thing {};

std::shared_ptr<Thing> buildThing(const Value& map)
{
    // This throw is the builder failure that the tests rely on: parseMap answers it with the
    // fallback, parseMapList passes it on.
    if (!map.contains("name"))
        throw std::runtime_error("no name");
    auto thing = std::make_shared<Thing>();
    thing->name = map["name"].get<std::string>();
    return thing;
}
} // namespace

TEST(JsonReaders, parseMapFallsBackToDefault)
{
    auto fallback = std::make_shared<Thing>();
    fallback->name = "default";
    EXPECT_EQ(parseMap(Value::parse(R"({"name":"a"})"), fallback, buildThing)->name, "a");
    // Compares pointers, not names: the caller gets back the very object it passed as the default.
    EXPECT_EQ(parseMap(Value::parse(R"({"other":1})"), fallback, buildThing), fallback) << "builder failure";
    EXPECT_EQ(parseMap(Value("null"), fallback, buildThing), fallback);
    EXPECT_EQ(parseMap(Value(5), fallback, buildThing), fallback);
    EXPECT_EQ(parseMap(Value::array(), fallback, buildThing), fallback);
    EXPECT_EQ(parseMapNull<Thing>(Value(nullptr), buildThing), nullptr);
    EXPECT_EQ(parseMapNull<Thing>(Value::parse(R"({"name":"b"})"), buildThing)->name, "b");
}

TEST(JsonReaders, parseMapListSkipsNonMapsAndPropagatesBuilderFailures)
{
    auto things = parseMapList<Thing>(Value::parse(R"([{"name":"a"}, 3, "x", {"name":"b"}])"), buildThing);
    // Stops the test on a wrong size, since the next lines index both elements.
    ASSERT_EQ(things.size(), 2u);
    EXPECT_EQ(things[0]->name, "a");
    EXPECT_EQ(things[1]->name, "b");
    // A lone map is not taken as a list of one, even though the builder would accept it.
    EXPECT_TRUE(parseMapList<Thing>(Value::parse(R"({"name":"a"})"), buildThing).empty());
    EXPECT_THROW(parseMapList<Thing>(Value::parse(R"([{"name":"a"}, {}])"), buildThing), std::runtime_error);

    // Results that are nothing or of another class are dropped.
    auto picky = [](const Value& map) -> std::shared_ptr<Thing> {
        if (map.contains("skip"))
            return nullptr;
        return std::make_shared<Thing>();
    };
    EXPECT_EQ(parseMapList<Thing>(Value::parse(R"([{"skip":1},{}])"), picky).size(), 1u);
    // The builder returns a plain Thing for {}, which is no OtherThing, so the list stays empty.
    EXPECT_TRUE(parseMapList<OtherThing>(Value::parse(R"([{}])"), picky).empty());
}

TEST(JsonReaders, parseListGivesElementsOrEmpty)
{
    EXPECT_EQ(parseList(Value::parse("[1,\"a\"]")).size(), 2u);
    EXPECT_TRUE(parseList(Value("NULL")).empty());
    EXPECT_TRUE(parseList(Value::object()).empty());
}

TEST(Guid, isLowerCaseVersion4)
{
    // The third group must start with 4, the version, and the fourth with 8, 9, a or b, whose top
    // two bits are the variant 10.
    const std::regex pattern("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    // Duplicates collapse in a set, so its final size is 100 only if all the ids differ.
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string id = genGUIDStr();
        EXPECT_TRUE(std::regex_match(id, pattern)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
}
