#include "common/FileIO.h"

#include "common/Failure.h"

#include <QFile>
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

} // namespace tarnis
