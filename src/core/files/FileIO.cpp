#include "files/FileIO.h"

#include "common/Failure.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tarnis {

bool isPlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos
        && name.find('\0') == std::string::npos;
}

namespace {

// Room after a file's text for a JSON reader that reads a few bytes past the end.
constexpr std::size_t kSpareCapacity = 64;

} // namespace

std::string readTextFile(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        throw Failure("无法读取文件: " + path + " (" + file.errorString().toStdString() + ")");
    // Read straight into the string: a QByteArray in between would be one more copy of a large file.
    std::string text;
    const auto size = static_cast<std::size_t>(std::max<qint64>(file.size(), 0));
    text.reserve(size + kSpareCapacity);
    text.resize(size);
    std::size_t filled = 0;
    for (;;) {
        if (filled == text.size())
            text.resize(std::max<std::size_t>(text.size() * 2, 4096));
        const qint64 read = file.read(text.data() + filled, static_cast<qint64>(text.size() - filled));
        if (read <= 0)
            break;
        filled += static_cast<std::size_t>(read);
    }
    text.resize(filled);
    if (file.error() != QFileDevice::NoError)
        throw Failure("无法读取文件: " + path + " (" + file.errorString().toStdString() + ")");
    return text;
}

namespace {

QString asideName(const QString& source, const std::string& tag)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = source + QLatin1Char('.') + QString::fromStdString(tag) + QLatin1Char('-') + stamp;
    QString target = base;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    return target;
}

} // namespace

namespace {

// A 64-bit hash of a byte stream fed in pieces (the rounds of XXH64): fast enough to run over every save and load,
// and only ever compared within one process.
class ContentHash {
public:
    void add(std::string_view data)
    {
        _total += data.size();
        if (_buffered > 0) {
            const std::size_t take = std::min(data.size(), sizeof(_buffer) - _buffered);
            std::memcpy(_buffer + _buffered, data.data(), take);
            _buffered += take;
            data.remove_prefix(take);
            if (_buffered < sizeof(_buffer))
                return;
            _stripe(_buffer);
            _buffered = 0;
        }
        while (data.size() >= sizeof(_buffer)) {
            _stripe(data.data());
            data.remove_prefix(sizeof(_buffer));
        }
        std::memcpy(_buffer, data.data(), data.size());
        _buffered = data.size();
    }

    std::uint64_t value() const
    {
        std::uint64_t h;
        if (_total >= sizeof(_buffer)) {
            h = rotl(_lanes[0], 1) + rotl(_lanes[1], 7) + rotl(_lanes[2], 12) + rotl(_lanes[3], 18);
            for (const std::uint64_t lane : _lanes)
                h = (h ^ round(0, lane)) * kP1 + kP4;
        } else {
            h = kP5;
        }
        h += _total;
        std::size_t at = 0;
        for (; at + 8 <= _buffered; at += 8)
            h = rotl(h ^ round(0, load<std::uint64_t>(_buffer + at)), 27) * kP1 + kP4;
        for (; at + 4 <= _buffered; at += 4)
            h = rotl(h ^ (std::uint64_t(load<std::uint32_t>(_buffer + at)) * kP1), 23) * kP2 + kP3;
        for (; at < _buffered; ++at)
            h = rotl(h ^ (std::uint64_t(static_cast<unsigned char>(_buffer[at])) * kP5), 11) * kP1;
        h ^= h >> 33;
        h *= kP2;
        h ^= h >> 29;
        h *= kP3;
        h ^= h >> 32;
        return h;
    }

    std::uint64_t size() const { return _total; }

private:
    static constexpr std::uint64_t kP1 = 11400714785074694791ULL;
    static constexpr std::uint64_t kP2 = 14029467366897019727ULL;
    static constexpr std::uint64_t kP3 = 1609587929392839161ULL;
    static constexpr std::uint64_t kP4 = 9650029242287828579ULL;
    static constexpr std::uint64_t kP5 = 2870177450012600261ULL;

    static std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
    static std::uint64_t round(std::uint64_t acc, std::uint64_t input) { return rotl(acc + input * kP2, 31) * kP1; }
    template <class T>
    static T load(const char* at)
    {
        T value;
        std::memcpy(&value, at, sizeof(T));
        return value;
    }

    void _stripe(const char* at)
    {
        for (int i = 0; i < 4; ++i)
            _lanes[i] = round(_lanes[i], load<std::uint64_t>(at + 8 * i));
    }

    std::uint64_t _lanes[4] = {kP1 + kP2, kP2, 0, 0ULL - kP1};
    char _buffer[32] = {};
    std::size_t _buffered = 0;
    std::uint64_t _total = 0;
};

std::int64_t modifiedMs(const QString& path)
{
    return QFileInfo(path).lastModified().toMSecsSinceEpoch();
}

std::filesystem::path fsPath(const QString& path)
{
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

qint64 ownProcessId()
{
    return QCoreApplication::applicationPid();
}

// Temporary files this process is writing now: those of its pid that are not among them are left from a process
// that had the same id before (a restarted container).
std::mutex ownTemporariesMutex;
std::set<QString>& ownTemporaries()
{
    static std::set<QString> names;
    return names;
}

QString canonicalName(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool processRuns(qint64 pid)
{
    if (pid <= 0)
        return false;
#ifdef _WIN32
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
#else
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

// "<name>.tmp-<pid>-<tag>" beside the target, the name cut short when the whole would be too long for a file name.
QString temporaryName(const QString& target, const QString& tag)
{
    constexpr qsizetype kLongestName = 255;
    const QFileInfo info(target);
    const QString suffix = QStringLiteral(".tmp-") + QString::number(ownProcessId()) + QLatin1Char('-') + tag;
    QString name = info.fileName();
    while (name.size() > 1 && QFile::encodeName(name + suffix).size() > kLongestName)
        name.chop(1);
    return info.dir().filePath(name + suffix);
}

QString randomTag()
{
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString tag;
    for (int i = 0; i < 6; ++i)
        tag += QLatin1Char(kAlphabet[QRandomGenerator::global()->bounded(62)]);
    return tag;
}

// The temporary file a write goes to; removed unless it was committed. Where the system can, it has no name while
// it is written, so a killed process leaves nothing; it is named "<name>.tmp-<pid>-<tag>" only for the instant
// before it replaces the target, or from the start where the system cannot.
class TemporaryFile {
public:
    explicit TemporaryFile(const QString& target)
        : _target(target)
    {
        // Unbuffered: a buffered write that fails while flushing (disk full, size limit) would go unnoticed.
        constexpr auto kMode = QIODevice::WriteOnly | QIODevice::Unbuffered;
#ifdef O_TMPFILE
        const QByteArray directory = QFile::encodeName(QFileInfo(target).absolutePath());
        if (const int fd = ::open(directory.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); fd >= 0) {
            if (_file.open(fd, kMode, QFileDevice::AutoCloseHandle)) {
                _unnamed = true;
                return;
            }
            ::close(fd);
        }
#endif
        for (int attempt = 0;; ++attempt) {
            _claimName();
            _file.setFileName(_name);
            if (_file.open(kMode | QIODevice::NewOnly))
                break;
            _releaseName();
            if (attempt >= 16 || !QFileInfo::exists(_file.fileName()))
                throw Failure("无法写入文件: " + target.toStdString() + " (" + _file.errorString().toStdString() + ")");
        }
    }

    ~TemporaryFile()
    {
        _file.close();
        if (!_committed && !_name.isEmpty())
            QFile::remove(_name);
        _releaseName();
    }

    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void write(std::string_view piece)
    {
        if (_file.write(piece.data(), static_cast<qint64>(piece.size())) != static_cast<qint64>(piece.size())
            || _file.error() != QFileDevice::NoError)
            _fail(_file.errorString());
        _hash.add(piece);
    }

    FileStamp commit()
    {
        // The target's permissions carry over, as a new file would get them from the umask.
        const QFileInfo existing(_target);
        if (existing.exists())
            _keepPermissions(existing);
        // On disk before it replaces the target: after a power cut the name holds the old or the new content.
#ifdef _WIN32
        const bool synced = FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_file.handle())));
#else
        const bool synced = ::fsync(_file.handle()) == 0;
#endif
        if (!synced)
            _fail(QString::fromLocal8Bit(std::strerror(errno)));
        if (_unnamed)
            _link();
        _file.close();
        if (_file.error() != QFileDevice::NoError)
            _fail(_file.errorString());
        std::error_code error;
        std::filesystem::rename(fsPath(_name), fsPath(_target), error);
        if (error)
            _fail(QString::fromStdString(error.message()));
        _committed = true;
        return FileStamp {static_cast<std::int64_t>(_hash.size()), modifiedMs(_target), _hash.value()};
    }

private:
    [[noreturn]] void _fail(const QString& reason)
    {
        throw Failure("无法写入文件: " + _target.toStdString() + " (" + reason.toStdString() + ")");
    }

    // Picks a temporary name and counts it as this process's own until it is released.
    void _claimName()
    {
        _name = temporaryName(_target, randomTag());
        std::lock_guard guard(ownTemporariesMutex);
        ownTemporaries().insert(canonicalName(_name));
    }

    void _releaseName()
    {
        if (_name.isEmpty())
            return;
        std::lock_guard guard(ownTemporariesMutex);
        ownTemporaries().erase(canonicalName(_name));
        _name.clear();
    }

    void _keepPermissions(const QFileInfo& existing)
    {
#ifndef _WIN32
        if (_unnamed) {
            struct stat status {};
            if (::stat(QFile::encodeName(_target).constData(), &status) == 0)
                (void)::fchmod(_file.handle(), status.st_mode & 07777);
            return;
        }
#endif
        _file.setPermissions(existing.permissions());
    }

    // Gives the unnamed file a temporary name beside the target.
    void _link()
    {
#ifdef O_TMPFILE
        const std::string source = "/proc/self/fd/" + std::to_string(_file.handle());
        for (int attempt = 0;; ++attempt) {
            _claimName();
            if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, QFile::encodeName(_name).constData(), AT_SYMLINK_FOLLOW)
                == 0)
                return;
            const int error = errno;
            _releaseName();
            if (error != EEXIST || attempt >= 16)
                _fail(QString::fromLocal8Bit(std::strerror(error)));
        }
#endif
    }

    QString _target;
    QFile _file;
    // The file's temporary name; empty while it has none.
    QString _name;
    bool _unnamed = false;
    ContentHash _hash;
    bool _committed = false;
};

} // namespace

std::optional<FileStamp> readFileStamp(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        if (!file.exists())
            return std::nullopt;
        throw Failure("无法读取文件: " + path + " (" + file.errorString().toStdString() + ")");
    }
    ContentHash hash;
    std::string chunk(1 << 20, '\0');
    for (;;) {
        const qint64 read = file.read(chunk.data(), static_cast<qint64>(chunk.size()));
        if (read < 0)
            throw Failure("无法读取文件: " + path + " (" + file.errorString().toStdString() + ")");
        if (read == 0)
            break;
        hash.add(std::string_view(chunk.data(), static_cast<std::size_t>(read)));
    }
    return FileStamp {static_cast<std::int64_t>(hash.size()), modifiedMs(file.fileName()), hash.value()};
}

void writeTextFileAtomically(const std::string& path, const std::string& data)
{
    writeFileAtomically(path, [&](const FilePieceWriter& write) { write(data); });
}

FileStamp writeFileAtomically(const std::string& path, const std::function<void(const FilePieceWriter&)>& produce)
{
    QString target = QString::fromStdString(path);
    // Through a link the file it points to is replaced, not the link.
    if (const QFileInfo info(target); info.isSymLink())
        target = info.symLinkTarget();
    TemporaryFile file(target);
    // A piece that fails, or an exception from `produce`, leaves the temporary file uncommitted: it is removed.
    produce([&](std::string_view piece) { file.write(piece); });
    return file.commit();
}

int removeDeadTemporaryFiles(const std::string& directory)
{
    static const QRegularExpression temporary(QStringLiteral("^.+\\.tmp-(\\d{1,10})-[A-Za-z0-9]{6}$"));
    const QDir dir(QString::fromStdString(directory));
    int removed = 0;
    for (const QString& name : dir.entryList({QStringLiteral("*.tmp-*")}, QDir::Files | QDir::Hidden | QDir::System)) {
        const auto match = temporary.match(name);
        if (!match.hasMatch())
            continue;
        const qint64 pid = match.captured(1).toLongLong();
        const QString path = dir.filePath(name);
        bool owned;
        if (pid == ownProcessId()) {
            std::lock_guard guard(ownTemporariesMutex);
            owned = ownTemporaries().count(canonicalName(path)) > 0;
        } else {
            owned = processRuns(pid);
        }
        if (!owned && QFile::remove(path))
            ++removed;
    }
    return removed;
}

std::string moveFileAside(const std::string& path, const std::string& tag)
{
    QFile file(QString::fromStdString(path));
    const QString target = asideName(file.fileName(), tag);
    if (!file.rename(target))
        throw Failure("无法移动文件: " + path + " (" + file.errorString().toStdString() + ")");
    return target.toStdString();
}

std::string copyFileAside(const std::string& path, const std::string& tag)
{
    QFile file(QString::fromStdString(path));
    const QString target = asideName(file.fileName(), tag);
    if (!file.copy(target))
        throw Failure("无法复制文件: " + path + " (" + file.errorString().toStdString() + ")");
    return target.toStdString();
}

} // namespace tarnis
