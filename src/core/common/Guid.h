#pragma once

#include <string>

namespace tarnis {

// A new random version-4 UUID: 36 lower-case characters in groups of 8-4-4-4-12.
std::string genGUIDStr();

} // namespace tarnis
