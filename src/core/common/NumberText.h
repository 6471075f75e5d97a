#pragma once

#include <optional>
#include <string_view>

namespace tarnis {

// Parses a decimal number as the platform's double parser does: blanks around it, an optional sign, digits with an
// optional fraction (".5" and "5." included) and exponent, or NaN / Infinity. No hexadecimal. Locale-independent.
std::optional<double> parseDecimalText(std::string_view text);

// True when the text, blanks around it ignored, is an optional sign followed by decimal digits only.
bool isDecimalIntegerText(std::string_view text);

} // namespace tarnis
