#pragma once

#include <string>
#include <string_view>

namespace tarnis {

// The syntax of an element path; never stored, always derived from the path text.
enum class WebElementPathType {
    typeXPath,
    typeSelector,
};

namespace WebElementPathTypes {

// "xpath" or "selector".
const char* value(WebElementPathType type);
const char* label(WebElementPathType type);

} // namespace WebElementPathTypes

// XPath when the trimmed path starts with a slash or uses an axis, an attribute predicate or an XPath function;
// a CSS selector otherwise. A blank path fails with "Path cannot be empty".
WebElementPathType detectHtmlPathType(std::string_view path);

} // namespace tarnis
