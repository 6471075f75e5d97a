/*
 * Decides which directory the program keeps its stores in and builds paths beneath it. A path
 * request goes from applicationSubdirectory through getApplicationDirectory to storeLocation,
 * which asks storeLocationFor when no override is set. Three process-wide values steer this: the
 * override, the cached probe result and the folder creation switch. Set the override and the
 * switch before the first path is requested, since strings already handed out do not follow a
 * later change.
 */
#include "files/AppDirs.h"

#include "common/Failure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <optional>
#include <utility>

namespace tarnis {

namespace {

// Empty means no override, so setting an empty directory equals a reset.
std::string& overrideDirectory()
{
    static std::string directory;
    return directory;
}

std::string native(const QString& path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(path)).toStdString();
}

// Permission bits do not tell: root passes every check, a read-only mount passes them all. Only a write does.
bool canWriteIn(const QString& directory)
{
    // Qt fills in the XXXXXX with a unique name and deletes the file when `probe` goes out of
    // scope, so nothing stays behind.
    QTemporaryFile probe(QDir(directory).filePath(QStringLiteral(".tarnis-write-probe-XXXXXX")));
    return probe.open();
}

bool isInstalledCopy(const QString& executableDirectory)
{
    return QFileInfo(QDir(executableDirectory).filePath(QStringLiteral("../share/tarnis"))).isDir();
}

StoreLocation userDataLocation()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return {native(data), StoreLocationKind::userData};
}

} // namespace

StoreLocation storeLocationFor(const QString& executableDirectory)
{
    const QString environment = qEnvironmentVariable(kAppDirEnvironment);
    // A relative value is resolved against the current working directory.
    if (!environment.isEmpty())
        return {native(QDir(environment).absolutePath()), StoreLocationKind::environment};
    // The installed check comes first, so no probe file is written into an installed copy's
    // folder.
    if (!isInstalledCopy(executableDirectory) && canWriteIn(executableDirectory))
        return {native(executableDirectory), StoreLocationKind::portable};
    return userDataLocation();
}

StoreLocation storeLocation()
{
    if (!overrideDirectory().empty())
        return {overrideDirectory(), StoreLocationKind::chosen};
    const QString folder = executableDirectory();
    // Read on each call and kept out of the cache, so a changed variable takes effect at once.
    if (!qEnvironmentVariableIsEmpty(kAppDirEnvironment))
        return storeLocationFor(folder);
    // The probe writes a file: it runs once per process, not on every store access.
    static std::optional<std::pair<QString, StoreLocation>> probed;
    // The result is tied to the folder it was probed for; another folder is probed anew.
    if (!probed || probed->first != folder)
        probed.emplace(folder, storeLocationFor(folder));
    return probed->second;
}

std::string getApplicationDirectory()
{
    return storeLocation().directory;
}

void setApplicationDirectory(const std::string& directory)
{
    overrideDirectory() = directory;
}

void resetApplicationDirectory()
{
    overrideDirectory().clear();
}

QString executableDirectory()
{
    return QCoreApplication::applicationDirPath();
}

QString installedDataDirectory(const QString& executableDirectory, const QString& name)
{
    const QDir beside(executableDirectory);
    // For "/opt/x/bin" and "models" this tries "/opt/x/bin/models", then
    // "/opt/x/share/tarnis/models"; the first existing directory wins.
    for (const QString& candidate : {beside.filePath(name), beside.filePath(QStringLiteral("../share/tarnis/") + name)}) {
        if (QFileInfo(candidate).isDir())
            return QDir::cleanPath(candidate);
    }
    return {};
}

std::string joinPath(const std::string& directory, const std::string& name)
{
    const char sep = QDir::separator().toLatin1();
    // An empty directory gives the bare name, not a path at the root. '/' also counts where the
    // platform's separator differs.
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
    // mkpath also succeeds when the directory already exists, so repeated calls are fine.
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
