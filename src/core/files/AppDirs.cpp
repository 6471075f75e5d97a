#include "files/AppDirs.h"

#include "common/Failure.h"

#include <QCoreApplication>
#include <QDir>

namespace tarnis {

namespace {

std::string& overrideDirectory()
{
    static std::string directory;
    return directory;
}

} // namespace

std::string getApplicationDirectory()
{
    if (!overrideDirectory().empty())
        return overrideDirectory();
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toStdString();
}

void setApplicationDirectory(const std::string& directory)
{
    overrideDirectory() = directory;
}

void resetApplicationDirectory()
{
    overrideDirectory().clear();
}

std::string joinPath(const std::string& directory, const std::string& name)
{
    const char sep = QDir::separator().toLatin1();
    if (directory.empty() || directory.back() == sep || directory.back() == '/')
        return directory + name;
    return directory + sep + name;
}

namespace {

bool& storeFoldersCreated()
{
    static bool create = true;
    return create;
}

} // namespace

void setStoreFoldersCreatedOnUse(bool create)
{
    storeFoldersCreated() = create;
}

std::string applicationSubdirectory(const std::string& name)
{
    const std::string path = joinPath(getApplicationDirectory(), name) + QDir::separator().toLatin1();
    if (storeFoldersCreated() && !QDir().mkpath(QString::fromStdString(path)))
        throw Failure("无法创建目录: " + path);
    return path;
}

std::string getAppVersion()
{
#ifdef TARNIS_VERSION
    return TARNIS_VERSION;
#else
    return {};
#endif
}

} // namespace tarnis
