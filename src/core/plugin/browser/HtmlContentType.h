#pragma once

#include <string_view>

namespace tarnis {

// What a content extraction reads from the element it finds.
enum class HtmlContentType {
    innerHtml,
    text,
    outerHtml,
};

namespace HtmlContentTypes {

// The stored value, e.g. "outerHtml".
const char* value(HtmlContentType type);
// The label offered by the node editor.
const char* label(HtmlContentType type);
// The DOM property the extraction script reads, with its leading dot.
const char* property(HtmlContentType type);
// The member whose stored value equals the text; ArgumentError "Unknown value: " + text otherwise.
HtmlContentType fromValue(std::string_view text);

} // namespace HtmlContentTypes

} // namespace tarnis
