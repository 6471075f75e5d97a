/*
 * Finds the JSON in a model's answer and returns it re-encoded, or nothing when it does not parse.
 * The first fenced block is tried, and the whole answer only when that block is missing or blank.
 */
#include "llm/MarkdownJson.h"

#include "regex/EcmaRegex.h"
#include "json/JsonText.h"
#include "json/Value.h"

#include <QString>

namespace tarnis {

namespace {

// White space as a trimmed text loses it: ECMAScript's blanks and line terminators and U+0085.
bool isBlank(char16_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

std::string trimmed(std::string_view text)
{
    // Widened to UTF-16 because `isBlank` compares single code units; its blanks all fit in one.
    const QString wide = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    qsizetype first = 0;
    qsizetype last = wide.size();
    while (first < last && isBlank(wide[first].unicode()))
        ++first;
    while (last > first && isBlank(wide[last - 1].unicode()))
        --last;
    return wide.mid(first, last - first).toStdString();
}

std::optional<std::string> reencoded(const std::string& text)
{
    try {
        return parseForeignJson(text).dump();
    } catch (const Value::exception&) {
        // Covers a failing `dump` as well as a failing parse.
        return std::nullopt;
    }
}

const EcmaRegex& fencedBlock()
{
    // The lazy group ends at the nearest closing fence: "```JSON {"a": 1} ```" captures {"a": 1}.
    static const EcmaRegex regex("```(?:json)?\\s*([\\s\\S]*?)\\s*```", {.ignoreCase = true, .multiLine = true});
    return regex;
}

} // namespace

std::optional<std::string> extractJsonFromMarkdown(std::string_view answer)
{
    const std::string text(answer);
    if (const auto match = fencedBlock().firstMatch(text)) {
        if (const auto content = match->groups.at(1)) {
            const std::string inner = trimmed(std::string(*content));
            // A non-blank block decides the result, even when it is not JSON.
            if (!inner.empty())
                return reencoded(inner);
        }
    }
    return reencoded(trimmed(text));
}

} // namespace tarnis
