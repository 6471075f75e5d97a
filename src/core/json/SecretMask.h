#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarnis {

// The text with every occurrence of each secret replaced by "***", in the forms a server may echo it back: as sent,
// escaped inside JSON text, and percent-encoded. Secrets shorter than 4 bytes are not searched for: they would blot
// out ordinary words.
std::string maskSecrets(std::string text, const std::vector<std::optional<std::string>>& secrets);

} // namespace tarnis
