/*
 * Fixes the text that values and failures show to people. textOf is checked over the kinds of
 * value, including where decimals change to exponent form, and utf16Length over valid and broken
 * UTF-8. The failure classes are checked for their prefixes, both directly and through
 * failureText, which takes a plain std::exception.
 */
#include "common/Failure.h"
#include "json/Value.h"

#include <QString>
#include <gtest/gtest.h>

using namespace tarnis;

struct TextCase {
    const char* name;
    Value value;
    const char* text;
};

TEST(ValueText, formsEveryKindOfValue)
{
    // Text stands without quotes, even inside lists and maps. A whole decimal keeps its ".0", so
    // 3.0 and 3 stay apart. Plain digits reach up to 1e20 and down to 0.000001; 1e21 and 1e-7 take
    // an exponent. 9007199254740992 is 2^53, from where doubles no longer hold every whole number.
    const std::vector<TextCase> cases = {
        {"text", "abc", "abc"},
        {"null", nullptr, "null"},
        {"integer", 42, "42"},
        {"negative-integer", -7, "-7"},
        {"whole-decimal", 3.0, "3.0"},
        {"tenth", 0.1, "0.1"},
        {"sum-of-tenths", 0.1 + 0.2, "0.30000000000000004"},
        {"large-whole", 1e20, "100000000000000000000.0"},
        {"negative-whole", -123.0, "-123.0"},
        {"largest-exact-whole", 9007199254740991.0, "9007199254740991.0"},
        {"negative-largest-exact-whole", -9007199254740991.0, "-9007199254740991.0"},
        {"first-inexact-whole", 9007199254740992.0, "9007199254740992.0"},
        {"whole-above-exact", 123456789012345680.0, "123456789012345680.0"},
        {"almost-whole", 41.99999999999999, "41.99999999999999"},
        {"exponent-large", 1e21, "1e+21"},
        {"exponent-fraction", 1.5e300, "1.5e+300"},
        {"small", 0.000001, "0.000001"},
        {"exponent-small", 1e-7, "1e-7"},
        {"negative-decimal", -2.5, "-2.5"},
        {"zero-decimal", 0.0, "0.0"},
        {"true", true, "true"},
        {"false", false, "false"},
        {"list", Value::array({1, "a", 2.0}), "[1, a, 2.0]"},
        {"empty-list", Value::array(), "[]"},
        {"map", Value::object({{"b", 1}, {"a", "x"}}), "{b: 1, a: x}"},
        {"nested", Value::parse(R"({"k":[1,{"x":null}],"m":{}})"), "{k: [1, {x: null}], m: {}}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textOf(c.value), c.text) << c.name;
}

TEST(ValueText, keepsInsertionOrderOfParsedMaps)
{
    // The keys are out of alphabetical order on purpose: a sorting map would give a before z.
    EXPECT_EQ(textOf(Value::parse(R"({"z":1,"a":2})")), "{z: 1, a: 2}");
}

TEST(ValueText, countsUtf16Units)
{
    EXPECT_EQ(utf16Length(""), 0u);
    EXPECT_EQ(utf16Length("abc"), 3u);
    EXPECT_EQ(utf16Length("中文"), 2u);
    // The emoji lies above U+FFFF and takes two units, so with the letter the count is 3.
    EXPECT_EQ(utf16Length("a😀"), 3u);
    // Bytes that are not UTF-8 count as the U+FFFD shown in their place, as the regular expressions see them.
    for (const std::string& bad : {std::string("a\x80" "b"), std::string("\xFF\xFE"), std::string("\xE4\xB8"),
             std::string("\xED\xA0\x80"), std::string("x\xF0\x9F\x98")})
        EXPECT_EQ(utf16Length(bad), static_cast<std::size_t>(QString::fromUtf8(bad).size())) << bad;
    // One unit each for a, the replacement character and b. The literal is split because b is a
    // hex digit and would otherwise join the \x80 escape.
    EXPECT_EQ(utf16Length("a\x80" "b"), 3u);
}

TEST(Failures, textFormsCarryTheirPrefixes)
{
    EXPECT_EQ(Failure("plain").text(), "plain");
    EXPECT_EQ(Exception("boom").text(), "Exception: boom");
    EXPECT_EQ(ArgumentError("bad").text(), "Invalid argument(s): bad");
    EXPECT_EQ(UnsupportedError("nope").text(), "Unsupported operation: nope");
    EXPECT_EQ(Exception("boom").message(), "boom");
    EXPECT_EQ(failureText(std::runtime_error("raw")), "raw");
    // The reference keeps the temporary alive to the end of the test. Its static type is only
    // std::exception, so failureText has to look at the object's real type to find the prefix.
    const std::exception& asBase = ArgumentError("x");
    EXPECT_EQ(failureText(asBase), "Invalid argument(s): x");
}
