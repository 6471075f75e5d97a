#include "files/FileLock.h"

#include "common/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace tarnis {

struct FileLock::Held {
    std::string lockPath;
#ifdef _WIN32
    HANDLE handle = INVALID_HANDLE_VALUE;
#else
    int fd = -1;
#endif

    ~Held()
    {
#ifdef _WIN32
        if (handle == INVALID_HANDLE_VALUE)
            return;
        CloseHandle(handle);
        DeleteFileW(QString::fromStdString(lockPath).toStdWString().c_str());
#else
        if (fd < 0)
            return;
        // Removed while still held: a waiter that then locks the removed file sees that it is gone and opens anew.
        ::unlink(lockPath.c_str());
        ::close(fd);
#endif
    }
};

namespace {

std::mutex heldMutex;
// The locks this process holds, so that a nested lock of the same file does not wait for itself.
std::map<std::string, std::weak_ptr<FileLock::Held>>& heldLocks()
{
    static std::map<std::string, std::weak_ptr<FileLock::Held>> locks;
    return locks;
}

// "<path>.lock", the name cut short when it would be too long for a file name (two such files then share a lock).
std::string lockPathOf(const std::string& path)
{
    constexpr qsizetype kLongestName = 255;
    const QFileInfo info(QDir::cleanPath(QFileInfo(QString::fromStdString(path)).absoluteFilePath()));
    QString name = info.fileName();
    while (name.size() > 1 && QFile::encodeName(name + QStringLiteral(".lock")).size() > kLongestName)
        name.chop(1);
    return info.dir().filePath(name + QStringLiteral(".lock")).toStdString();
}

// Locks the file now or returns null.
std::shared_ptr<FileLock::Held> lockOnce(const std::string& lockPath)
{
    auto held = std::make_shared<FileLock::Held>();
    held->lockPath = lockPath;
#ifdef _WIN32
    held->handle = CreateFileW(QString::fromStdString(lockPath).toStdWString().c_str(), GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held->handle == INVALID_HANDLE_VALUE)
        return nullptr;
    const std::string pid = std::to_string(GetCurrentProcessId()) + "\n";
    DWORD written = 0;
    WriteFile(held->handle, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
    SetEndOfFile(held->handle);
    return held;
#else
    for (;;) {
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            throw Failure("无法创建锁文件: " + lockPath + " (" + std::strerror(errno) + ")");
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return nullptr;
        }
        // The holder before may have removed the file between our open and our lock: then lock the new one.
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd, &opened) == 0 && ::stat(lockPath.c_str(), &named) == 0 && opened.st_dev == named.st_dev
            && opened.st_ino == named.st_ino) {
            held->fd = fd;
            // The holder's id only serves messages: failing to write it changes nothing.
            const std::string pid = std::to_string(::getpid()) + "\n";
            if (::ftruncate(fd, 0) == 0)
                (void)!::pwrite(fd, pid.data(), pid.size(), 0);
            return held;
        }
        ::close(fd);
    }
#endif
}

// The process id written by the lock's holder, for messages.
std::string holderOf(const std::string& lockPath)
{
    QFile file(QString::fromStdString(lockPath));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(32).trimmed().toStdString();
}

} // namespace

FileLock::FileLock(const std::string& path, std::chrono::milliseconds wait)
{
    if (!_acquire(path, wait)) {
        const std::string lockPath = lockPathOf(path);
        const std::string holder = holderOf(lockPath);
        throw Failure("文件正被其他程序使用，请稍后再试: " + path + (holder.empty() ? "" : "（进程 " + holder + "）"));
    }
}

FileLock::~FileLock() = default;

std::unique_ptr<FileLock> FileLock::tryLock(const std::string& path)
{
    std::unique_ptr<FileLock> lock(new FileLock());
    if (!lock->_acquire(path, std::chrono::milliseconds(0)))
        return nullptr;
    return lock;
}

bool FileLock::_acquire(const std::string& path, std::chrono::milliseconds wait)
{
    const std::string lockPath = lockPathOf(path);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::milliseconds(5);
    for (;;) {
        {
            std::lock_guard guard(heldMutex);
            auto& held = heldLocks()[lockPath];
            if (auto already = held.lock()) {
                _held = std::move(already);
                return true;
            }
            if (auto fresh = lockOnce(lockPath)) {
                held = fresh;
                _held = std::move(fresh);
                return true;
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(100));
    }
}

} // namespace tarnis
