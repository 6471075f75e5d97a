/*
 * Feeds model answers to extractJsonFromMarkdown and compares the compact JSON text, or the lack
 * of one, that comes back.
 */
#include "llm/MarkdownJson.h"

#include <gtest/gtest.h>

using namespace tarnis;

TEST(MarkdownJson, extractJsonFromMarkdown_cases)
{
    struct Case {
        const char* name;
        const char* answer;
        std::optional<std::string> expected;
    };
    // A closed fence settles the result: if its content is empty or invalid, valid JSON after it
    // is not tried, and a second fence is ignored. Without a closed fence the whole answer, less
    // surrounding blanks, must be JSON, so an unclosed fence or trailing words give nothing.
    const Case cases[] = {
        {"fence-after-explanation", "以下是提取结果：\n```json\n{\"title\": \"A\"}\n```\n希望有帮助。",
            R"({"title":"A"})"},
        {"fence-marker-any-case", "```JSON\n[1, 2]\n```", "[1,2]"},
        {"fence-without-marker", "结果:\n```\n{\"a\": {\"b\": null}}\n```", R"({"a":{"b":null}})"},
        {"fence-on-one-line", "```json {\"a\":1}```", R"({"a":1})"},
        {"first-fence-wins", "```json\n{\"a\":1}\n```\n```json\n{\"a\":2}\n```", R"({"a":1})"},
        {"key-order-kept", "```json\n{\"b\": 1, \"a\": 2.0}\n```", R"({"b":1,"a":2.0})"},
        {"bare-json-with-blanks", " \n\t {\"price\": 3.5, \"ok\": true} \n ", R"({"price":3.5,"ok":true})"},
        {"bare-json-unicode-blanks", "\u00a0\u3000[\"x\"]\u2028", R"(["x"])"},
        {"bare-scalar", " 42 ", "42"},
        {"fenced-text", "```json\n\"标题\"\n```", R"("标题")"},
        {"fenced-null", "```json\nnull\n```", "null"},
        {"prose", "抱歉，我无法从内容中找到价格。", std::nullopt},
        {"empty-fence-then-prose", "```json\n```\n没有数据", std::nullopt},
        {"empty-fence-whole-answer-json", "```\n```", std::nullopt},
        {"invalid-fence-beats-json-after", "```json\n{title: A}\n```\n{\"title\":\"A\"}", std::nullopt},
        {"unclosed-fence", "```json\n{\"a\":1}", std::nullopt},
        {"empty-answer", "", std::nullopt},
        {"trailing-garbage", "{\"a\":1} 以上", std::nullopt},
    };
    // Texts are compared, so key order and the form 2.0 count, and a fenced null gives "null", not
    // an absent result.
    for (const auto& c : cases)
        EXPECT_EQ(extractJsonFromMarkdown(c.answer), c.expected) << c.name;
}
