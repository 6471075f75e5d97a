#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnis {

// The JSON in a chat answer, as compact JSON text: the content of the first fenced block (optionally marked json)
// when it is not blank, otherwise the whole answer without surrounding white space. Nothing when that text is not
// JSON, even if other parts of the answer are.
std::optional<std::string> extractJsonFromMarkdown(std::string_view answer);

} // namespace tarnis
