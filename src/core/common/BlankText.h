#pragma once

#include <string_view>

namespace tarnis {

// True when a UTF-8 text is empty or holds nothing but white space as trimming a text removes it: ASCII blanks and
// line ends, and also the Unicode spaces that input methods produce (U+3000 ideographic space, U+00A0, U+2028, ...).
bool isBlankText(std::string_view utf8);

} // namespace tarnis
