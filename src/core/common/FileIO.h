#pragma once

#include <string>

namespace tarnis {

// Reads a whole file as bytes (UTF-8 text). Throws a Failure naming the file when it cannot be read.
std::string readTextFile(const std::string& path);

// Writes a whole file atomically: the data goes to a temporary file that replaces the target only once it is
// complete, so a failed or interrupted write leaves the previous file intact. Throws a Failure on error.
void writeTextFileAtomically(const std::string& path, const std::string& data);

} // namespace tarnis
