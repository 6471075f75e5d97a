#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tarnis {

// Reads a whole file as bytes (UTF-8 text). Throws a Failure naming the file when it cannot be read. The text has
// spare capacity for a JSON reader to use it in place.
std::string readTextFile(const std::string& path);

// Whether a name read from a file can name a file or folder inside a store's directory without leading out of it.
bool isPlainFileName(const std::string& name);

// Writes a whole file atomically: the data goes to a temporary file that replaces the target only once it is
// complete, so a failed or interrupted write leaves the previous file intact. Throws a Failure on error.
void writeTextFileAtomically(const std::string& path, const std::string& data);
// The same for a file written piece by piece: `produce` hands each piece to its writer, in order. A file of hundreds
// of megabytes then never has to be held whole in memory.
using FilePieceWriter = std::function<void(std::string_view)>;
void writeFileAtomically(const std::string& path, const std::function<void(const FilePieceWriter&)>& produce);

// Keep a file that is about to be replaced or given up beside it, as "<path>.<tag>-<yyyyMMdd-HHmmss>" ("-2", "-3"…
// appended when that name is taken). They return the new path and throw a Failure naming the file when it cannot be
// kept; the file is then untouched.
std::string moveFileAside(const std::string& path, const std::string& tag);
std::string copyFileAside(const std::string& path, const std::string& tag);

} // namespace tarnis
