#pragma once

#include <optional>
#include <string>

namespace tarnis {

// Why `name` cannot be a file name on every system the stores may travel to (Windows, macOS, Linux): reserved
// device names (CON, NUL, COM1...), the characters <>:"/\|?*, control and direction-override characters, a
// trailing dot or blank, text that is not UTF-8, more than 200 bytes. Nothing when it can.
std::optional<std::string> portableFileNameProblem(const std::string& name);

// The name as it may be printed: control and direction-override characters, and bytes that are not UTF-8, are
// shown as escapes so that they cannot rearrange or hide the text around them.
std::string printableName(const std::string& name);

// The key under which names that the case-insensitive file systems of Windows and macOS take for one file meet.
std::string caseFoldedName(const std::string& name);

} // namespace tarnis
