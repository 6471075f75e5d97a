#include "common/FileIO.h"

#include "common/Failure.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace tarnis {

std::string readTextFile(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        throw Failure("无法读取文件: " + path + " (" + file.errorString().toStdString() + ")");
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Failure("无法读取文件: " + path + " (" + file.errorString().toStdString() + ")");
    return data.toStdString();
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
    QSaveFile file(QString::fromStdString(path));
    // Unbuffered: a buffered write that fails while flushing (disk full, size limit) would still be committed,
    // replacing the good file with a truncated one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw Failure("无法写入文件: " + path + " (" + file.errorString().toStdString() + ")");
    if (file.write(data.data(), static_cast<qint64>(data.size())) != static_cast<qint64>(data.size())
        || file.error() != QFileDevice::NoError) {
        const std::string reason = file.errorString().toStdString();
        file.cancelWriting();
        throw Failure("无法写入文件: " + path + " (" + reason + ")");
    }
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
