#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace tarnis {

// An advisory lock shared by the processes that write one file: "<path>.lock" beside it, locked with flock (a file
// opened without sharing on Windows), so the system releases it when its holder dies. The lock file is removed on
// release. Within one process the lock is re-entrant: a nested lock of the same path holds at once.
class FileLock final {
public:
    // Waits up to `wait` for the lock; throws a Failure naming the file and its holder when it stays taken.
    FileLock(const std::string& path, std::chrono::milliseconds wait);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // The lock if it is free now, or nothing.
    static std::unique_ptr<FileLock> tryLock(const std::string& path);

    // The open lock file, shared by the nested locks of one process.
    struct Held;

private:
    FileLock() = default;
    bool _acquire(const std::string& path, std::chrono::milliseconds wait);
    std::shared_ptr<Held> _held;
};

} // namespace tarnis
