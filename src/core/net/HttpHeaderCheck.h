#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnis {

// True when `name` is an HTTP token (letters, digits and !#$%&'*+-.^_`|~), the only form a header name may take.
bool isHttpToken(std::string_view name);

// True when `value` can stand on a header line as it is: no control character but the tab. A line break would end
// the line and let the rest pass as headers of its own; a NUL cuts it short.
bool isSafeHeaderValue(std::string_view value);

// Why a header cannot be sent, naming the header but never its value (which may be a secret); nothing when it can.
std::optional<std::string> headerProblem(std::string_view name, std::string_view value);

} // namespace tarnis
