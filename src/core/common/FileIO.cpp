#include "common/FileIO.h"

#include "common/Failure.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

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

void writeTextFileAtomically(const std::string& path, const std::string& data)
{
    writeFileAtomically(path, [&](const FilePieceWriter& write) { write(data); });
}

void writeFileAtomically(const std::string& path, const std::function<void(const FilePieceWriter&)>& produce)
{
    QSaveFile file(QString::fromStdString(path));
    // Unbuffered: a buffered write that fails while flushing (disk full, size limit) would still be committed,
    // replacing the good file with a truncated one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw Failure("无法写入文件: " + path + " (" + file.errorString().toStdString() + ")");
    // A piece that fails, or an exception from `produce`, leaves the temporary file uncommitted: it is discarded.
    produce([&](std::string_view piece) {
        if (file.write(piece.data(), static_cast<qint64>(piece.size())) != static_cast<qint64>(piece.size())
            || file.error() != QFileDevice::NoError) {
            const std::string reason = file.errorString().toStdString();
            file.cancelWriting();
            throw Failure("无法写入文件: " + path + " (" + reason + ")");
        }
    });
    if (!file.commit())
        throw Failure("无法写入文件: " + path + " (" + file.errorString().toStdString() + ")");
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
