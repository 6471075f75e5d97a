#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnis {

// Reads a whole file as bytes (UTF-8 text). Throws a Failure naming the file when it cannot be read. The text has
// spare capacity for a JSON reader to use it in place.
std::string readTextFile(const std::string& path);

// Whether a name read from a file can name a file or folder inside a store's directory without leading out of it.
bool isPlainFileName(const std::string& name);

// What was read or written of a file, to tell later whether another program has changed it since.
struct FileStamp {
    std::int64_t size = 0;
    // Milliseconds since the epoch.
    std::int64_t modified = 0;
    std::uint64_t hash = 0;

    // The same content: the time alone does not count (it is too coarse to tell two quick saves apart).
    bool sameContent(const FileStamp& other) const { return size == other.size && hash == other.hash; }
};
// The stamp of the file as it is now; nothing when there is none. Throws a Failure when it cannot be read.
std::optional<FileStamp> readFileStamp(const std::string& path);

// Writes a whole file atomically: the data goes to a temporary file "<name>.tmp-<pid>-<tag>" beside it, which
// replaces the target only once it is complete, so a failed or interrupted write leaves the previous file intact.
// Throws a Failure on error.
void writeTextFileAtomically(const std::string& path, const std::string& data);
// The same for a file written piece by piece: `produce` hands each piece to its writer, in order. A file of hundreds
// of megabytes then never has to be held whole in memory. Returns the stamp of what it wrote.
using FilePieceWriter = std::function<void(std::string_view)>;
FileStamp writeFileAtomically(const std::string& path, const std::function<void(const FilePieceWriter&)>& produce);
// Removes the temporary files that writes of processes no longer running left in the directory (a killed save).
// Returns how many it removed.
int removeDeadTemporaryFiles(const std::string& directory);

// Keep a file that is about to be replaced or given up beside it, as "<path>.<tag>-<yyyyMMdd-HHmmss>" ("-2", "-3"…
// appended when that name is taken). They return the new path and throw a Failure naming the file when it cannot be
// kept; the file is then untouched.
std::string moveFileAside(const std::string& path, const std::string& tag);
std::string copyFileAside(const std::string& path, const std::string& tag);

} // namespace tarnis
