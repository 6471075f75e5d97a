#pragma once

#include "plugin/browser/HtmlContentType.h"
#include "plugin/browser/WebElementPathType.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnis {

// Builds the scripts that act on one element of the page. Paths and values are inserted as the content of
// single-quoted string literals, escaped so that the literal's value is exactly the inserted text and nothing in it
// can end the literal or the surrounding script.
class JsCodeGenerator final {
public:
    static std::string genClickElementCode(std::string_view path, WebElementPathType pathType, bool waitAjax);
    static std::string genGetElementValueCode(std::string_view path, WebElementPathType pathType);
    static std::string genSetElementValueCode(std::string_view path, WebElementPathType pathType,
        std::string_view value);
    static std::string genWaitingElementCode(std::string_view path, WebElementPathType pathType,
        std::int64_t seconds);
    static std::string genContentScrapingCode(HtmlContentType contentType, std::string_view path,
        WebElementPathType pathType);

    // The expression that evaluates to the element, or null when the page has none.
    static std::string _getSelectorString(std::string_view path, WebElementPathType pathType);

    // The text as the content of a single-quoted JavaScript string literal.
    static std::string escapeForSingleQuotes(std::string_view text);
};

} // namespace tarnis
