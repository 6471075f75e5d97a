/*
 * Maps each content type to its stored value, label and DOM property through one table, and maps a
 * stored value back to its type.
 */
#include "plugin/browser/HtmlContentType.h"

#include "common/Failure.h"

#include <string>

namespace tarnis::HtmlContentTypes {

namespace {

struct Row {
    HtmlContentType type;
    const char* value;
    const char* label;
    const char* property;
};

// The rows must stay in the order of the enum, since row() uses the enumerator as an index: text
// is 1 and picks the second row, ".textContent".
constexpr Row kRows[] = {
    {HtmlContentType::innerHtml, "innerHtml", "Inner Html", ".innerHTML"},
    {HtmlContentType::text, "text", "文本", ".textContent"},
    {HtmlContentType::outerHtml, "outerHtml", "Outer Html", ".outerHTML"},
};

const Row& row(HtmlContentType type)
{
    return kRows[static_cast<int>(type)];
}

} // namespace

const char* value(HtmlContentType type)
{
    return row(type).value;
}

const char* label(HtmlContentType type)
{
    return row(type).label;
}

const char* property(HtmlContentType type)
{
    return row(type).property;
}

HtmlContentType fromValue(std::string_view text)
{
    // The comparison is exact, so "innerhtml" matches no row and ends in the ArgumentError.
    for (const auto& r : kRows) {
        if (text == r.value)
            return r.type;
    }
    throw ArgumentError("Unknown value: " + std::string(text));
}

} // namespace tarnis::HtmlContentTypes
