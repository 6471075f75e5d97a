/*
 * Holds a JSON reader and writer to the behaviour of the JSON library by giving both the same
 * input and comparing the results. The table of readable texts feeds the parse test and, once
 * parsed by the library, the write test; the table of unreadable texts feeds the failure test.
 * Further tests cover writing in pieces with a substituted value, and walking the lists of a
 * top-level map one element at a time.
 */
#include "json/JsonText.h"

#include <gtest/gtest.h>

#include <optional>

using namespace tarnis;

namespace {

// The value's text with every number's kind spelled out, so that 1, 1u and 1.0 tell apart.
std::string shape(const Value& value)
{
    // dump alone would hide a wrong number kind, as 1 prints the same whether signed or unsigned.
    // With the prefixes, [1,1.0] becomes "[u1,f1.0,]".
    switch (value.type()) {
    case Value::value_t::number_integer:
        return "i" + value.dump();
    case Value::value_t::number_unsigned:
        return "u" + value.dump();
    case Value::value_t::number_float:
        return "f" + value.dump();
    case Value::value_t::array: {
        std::string text = "[";
        for (const auto& element : value)
            text += shape(element) + ",";
        return text + "]";
    }
    case Value::value_t::object: {
        std::string text = "{";
        // Members come in the object's own iteration order, so two objects with equal members in a
        // different order give different texts.
        for (const auto& [key, element] : value.items())
            text += key + ":" + shape(element) + ",";
        return text + "}";
    }
    default:
        return value.dump();
    }
}

struct TextCase {
    const char* name;
    std::string text;
};

// Each text must be readable by the JSON library, since the tests parse it without catching
// anything.
const std::vector<TextCase> kReadableTexts = {
    {"empty map", "{}"},
    {"empty list", "[]"},
    {"scalars at the top", "\"x\""},
    {"unsigned, signed, zero", R"([0,1,-1,42,-42,9223372036854775807,-9223372036854775808])"},
    {"beyond int64", R"([9223372036854775808,18446744073709551615])"},
    {"beyond uint64 reads as decimal", "[18446744073709551616,-9223372036854775809]"},
    {"decimals", R"([0.0,-0.0,1.5,0.1,1e-7,1E+300,2.5e-320,123456789012345678901234567890.5,1e-400])"},
    {"whole decimals stay decimals", "[260.0,1.0e2,-3.0]"},
    {"negative zero integer", R"({"z":-0})"},
    {"negative zero in a list", "[1,-0]"},
    {"dashes in ids are not numbers", R"(["c0000000-0000-4000-8000-000000000001",-0.5])"},
    {"negative zero after many ids", [] {
         // Fifty ids put 200 dashes inside strings ahead of the single real -0 at the end.
         std::string text = "[";
         for (int i = 0; i < 50; ++i)
             text += "\"c0000000-0000-4000-8000-00000000000" + std::to_string(i % 10) + "\",";
         return text + "-0]";
     }()},
    {"escapes", R"(["\"\\\/\b\f\n\r\t","\u0001\u001f\u007f","\u00e9\u4e2d","\ud83d\ude00"])"},
    {"raw UTF-8", "[\"中文 é 😀\"]"},
    {"nul inside text", R"(["a\u0000b"])"},
    {"repeated key keeps first place, last value", R"({"a":1,"b":2,"a":{"c":3}})"},
    {"many keys, one repeated", [] {
         // The keys k0 to k39 are followed by a second k7, which replaces the value 7 with "again"
         // and leaves 40 members.
         std::string text = "{";
         for (int i = 0; i < 40; ++i)
             text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
         return text + "\"k7\":\"again\"}";
     }()},
    {"nesting and whitespace", " {\n\t\"a\" : [ {\"b\":null} , true , false ] }\r\n"},
    {"byte order mark", "\xEF\xBB\xBF{\"a\":1}"},
    {"deep nesting", std::string(2000, '[') + std::string(2000, ']')},
};

// The library must reject each of these; the failure test stops at an entry that it accepts.
const std::vector<TextCase> kUnreadableTexts = {
    {"empty", ""},
    {"truncated", R"({"a":[1,2)"},
    {"trailing comma", "[1,2,]"},
    {"trailing text", "{} x"},
    {"leading zero", "[01]"},
    {"lone high surrogate", R"(["\ud800"])"},
    {"lone low surrogate", R"(["\udc00"])"},
    {"bad escape", R"(["\x"])"},
    {"control character in text", "[\"a\x01\"]"},
    {"invalid UTF-8", "[\"\xC3\x28\"]"},
    {"overlong UTF-8", "[\"\xC0\xAF\"]"},
    {"comment", "[1/*x*/]"},
    {"infinite decimal", "[1e400]"},
    {"NaN", "[NaN]"},
};

// Turns the outcome of a call into text, so that two calls can be compared even if neither throws.
// Exceptions from outside the JSON library pass through.
std::string parseError(const std::function<void()>& parse)
{
    try {
        parse();
    } catch (const Value::exception& error) {
        return error.what();
    }
    return "no error";
}

} // namespace

TEST(JsonText, parse_readsWhatTheJsonLibraryReads)
{
    for (const auto& [name, text] : kReadableTexts) {
        const Value expected = Value::parse(text);
        // The text goes in as a named string and then as a temporary, and both ways must give the
        // same tree.
        EXPECT_EQ(shape(parseJsonText(text)), shape(expected)) << name;
        EXPECT_EQ(shape(parseJsonText(std::string(text))), shape(expected)) << name;
    }
}

// "-0" at every place within the blocks the reader scans sixteen bytes at a time, including split across two.
TEST(JsonText, parse_findsNegativeZeroWhereverItFalls)
{
    for (std::size_t pad = 0; pad < 40; ++pad) {
        // The minus sign lands at offset pad + 4, so the loop covers offsets 4 to 43. At pad 11
        // the sign is at 15 and the zero at 16, on either side of a sixteen-byte boundary. The
        // string "-0x" is a decoy that must stay text.
        const std::string text = "[\"" + std::string(pad, 'x') + "\",-0,\"-0x\"]";
        EXPECT_EQ(shape(parseJsonText(text)), shape(Value::parse(text))) << pad;
    }
}

// The same failure as the JSON library's, at the same byte, but without the library's quote of the text it was
// reading (which for a cut-off file is the rest of the file).
TEST(JsonText, parse_failsAsTheJsonLibraryFailsWithoutQuotingTheText)
{
    struct Failed {
        int id = 0;
        std::size_t byte = 0;
        std::string what;
    };
    auto failure = [](const std::function<void()>& parse) -> std::optional<Failed> {
        try {
            parse();
        } catch (const Value::parse_error& error) {
            // parse_error derives from exception, so it has to be caught first or its byte
            // position would be lost.
            return Failed{error.id, error.byte, error.what()};
        } catch (const Value::exception& error) {
            // Other errors carry no position, as with 1e400, which is well formed but out of
            // range; 0 keeps them comparable.
            return Failed{error.id, 0, error.what()};
        }
        return std::nullopt;
    };
    for (const auto& [name, unreadable] : kUnreadableTexts) {
        const auto& text = unreadable; // clang 14 cannot capture a structured binding
        const auto expected = failure([&] { (void)Value::parse(text); });
        // Also guards the dereferences of expected below.
        ASSERT_TRUE(expected) << name;
        const auto got = failure([&] { (void)parseJsonText(text); });
        ASSERT_TRUE(got) << name;
        EXPECT_EQ(got->id, expected->id) << name;
        EXPECT_EQ(got->byte, expected->byte) << name;
        // The library's message has "last read" before its quote of the input. The two messages
        // differ by design, so only the absence of that quote is checked.
        EXPECT_EQ(got->what.find("last read"), std::string::npos) << got->what;
    }
}

TEST(JsonText, write_givesTheJsonLibrarysBytes)
{
    std::vector<std::pair<std::string, Value>> values;
    for (const auto& [name, text] : kReadableTexts)
        values.emplace_back(name, Value::parse(text));
    values.emplace_back("every control character", [] {
        // Appending one character at a time keeps the NUL at the start, where a literal would end.
        // The loop runs through all of ASCII, so DEL and the plain characters are included.
        std::string text;
        for (int c = 0; c < 0x80; ++c)
            text += static_cast<char>(c);
        return Value(text);
    }());
    values.emplace_back("long runs between escapes", Value(std::string(1000, 'a') + "\"" + std::string(13, 'b') + "\\"));
    // JSON has no form for these, and the library writes null for each; 1e308 * 10 overflows to
    // infinity.
    values.emplace_back("non-finite decimals", Value::array({std::nan(""), INFINITY, -INFINITY, 1e308 * 10}));
    values.emplace_back("shortest decimals", Value::array({0.1 + 0.2, 1.0 / 3, 5e-324, 1.7976931348623157e308, 1e21,
                                                 1e22, 123456789.0, -0.0, 100.0}));
    values.emplace_back("integer limits", Value::array({INT64_MIN, INT64_MAX, UINT64_MAX, 0}));
    values.emplace_back("binary", Value::binary({1, 2, 3}, 7));
    for (const auto& [name, value] : values) {
        EXPECT_EQ(toJsonText(value), value.dump()) << name;
        EXPECT_EQ(toJsonText(value, Value::error_handler_t::replace),
            value.dump(-1, ' ', false, Value::error_handler_t::replace))
            << name;
    }
}

TEST(JsonText, write_textNotInUtf8_failsOrIsReplacedAsByTheJsonLibrary)
{
    const std::vector<TextCase> texts = {
        {"stray continuation byte", "a\x80z"},
        {"truncated sequence at the end", "ab\xE4\xB8"},
        {"truncated sequence inside", "a\xE4\xB8z"},
        {"surrogate encoded", "\xED\xA0\x80"},
        {"overlong", "\xC0\xAF"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
        {"invalid key", "k\xFF"},
    };
    for (const auto& [name, text] : texts) {
        // The name is a char pointer, so it is made a string to compare its content, not its
        // address. That one case puts the bad bytes in a key; the others put them in a list
        // element after a valid one.
        const Value value = std::string(name) == "invalid key" ? Value::object({{text, 1}}) : Value::array({"ok", text});
        for (const auto handler : {Value::error_handler_t::replace, Value::error_handler_t::ignore})
            EXPECT_EQ(toJsonText(value, handler), value.dump(-1, ' ', false, handler)) << name;
        // Without a handler both writers are strict and throw, so here the messages are compared,
        // not the output.
        EXPECT_EQ(parseError([&] { (void)toJsonText(value); }), parseError([&] { (void)value.dump(); })) << name;
    }
}

TEST(JsonTextWriter, piecesAndSubstitutes_makeTheSameText)
{
    Value tree = Value::parse(R"({"a":[{"content":"","n":1},{"content":"","n":2}],"b":"tail"})");
    // 3005 bytes, three times the piece size given below, with a quote and a line break that need
    // escaping and a three-byte character.
    const std::string big = std::string(3000, 'x') + "\"中\n";
    std::string pieces;
    int count = 0;
    JsonTextWriter writer(Value::error_handler_t::strict, [&](std::string_view piece) {
        pieces.append(piece);
        ++count;
    }, 1000);
    // The value to replace is named by its address in the tree. Both "content" strings are empty,
    // so only the address tells them apart; the tree must therefore stay unchanged until
    // value(tree) has run, and the substitute must be registered before that.
    writer.substitute(&tree["a"][1]["content"], big);
    writer.value(tree);
    writer.raw(",");
    writer.string(big);
    // Text can still be held in the writer until this call, so pieces is compared only afterwards.
    writer.flush();

    // A copy takes the long text, so the original can be checked for being untouched at the end.
    Value expected = tree;
    expected["a"][1]["content"] = big;
    EXPECT_EQ(pieces, expected.dump() + "," + Value(big).dump());
    EXPECT_GE(count, 2) << "handed on in pieces";
    EXPECT_EQ(tree["a"][1]["content"], "") << "the tree is left as it was";
}

TEST(ParsedJson, listsOfTheTopMap_elementByElement)
{
    const ParsedJson parsed(std::string(R"({"components":[{"id":"a"},2],"links":[],"x":1})"));
    ASSERT_TRUE(parsed.ok());
    EXPECT_TRUE(parsed.isMapWithLists({"components", "links"}));
    // Every named key must hold a list: "x" is present but is a number, and a missing key fails as
    // well.
    EXPECT_FALSE(parsed.isMapWithLists({"components", "x"}));
    EXPECT_FALSE(parsed.isMapWithLists({"missing"}));
    std::vector<std::string> seen;
    parsed.forEachInList("components", [&](Value&& entry) { seen.push_back(shape(entry)); });
    // Elements arrive in list order and need not be maps; the plain 2 comes through as an unsigned
    // number.
    EXPECT_EQ(seen, (std::vector<std::string> {R"({id:"a",})", "u2"}));

    EXPECT_FALSE(ParsedJson(std::string(R"({"components":[],"components":[]})")).isMapWithLists({"components"}))
        << "a repeated key is left to the tree";
    EXPECT_FALSE(ParsedJson(std::string("[1,2]")).isMapWithLists({"components"}));
    // Text that cannot be read is reported by ok(), not by an exception from the constructor.
    EXPECT_FALSE(ParsedJson(std::string("{")).ok());
}
