// Where the stores live: beside a program in a folder it can write, in the user's data folder for an installed copy
// or a folder it cannot write, and wherever --app-dir or TARNIS_APP_DIR say.
#include "files/AppDirs.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

using namespace tarnis;

namespace {

// Sets or clears TARNIS_APP_DIR for one test and puts back what was there.
class AppDirEnvironment final {
public:
    explicit AppDirEnvironment(const QByteArray& value)
        : _had(qEnvironmentVariableIsSet(kAppDirEnvironment))
        , _old(qgetenv(kAppDirEnvironment))
    {
        if (value.isNull())
            qunsetenv(kAppDirEnvironment);
        else
            qputenv(kAppDirEnvironment, value);
    }
    ~AppDirEnvironment()
    {
        if (_had)
            qputenv(kAppDirEnvironment, _old);
        else
            qunsetenv(kAppDirEnvironment);
    }

private:
    bool _had;
    QByteArray _old;
};

std::string native(const QString& path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(path)).toStdString();
}

std::string userDataFolder()
{
    return native(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

} // namespace

TEST(StoreLocation, executableFolderDecidesWithoutOverrides)
{
    AppDirEnvironment none {QByteArray()};
    QTemporaryDir scratch;
    const QString portable = scratch.filePath("portable");
    const QString installedBin = scratch.filePath("root/usr/bin");
    QDir().mkpath(portable);
    QDir().mkpath(installedBin);
    QDir().mkpath(scratch.filePath("root/usr/share/tarnis"));

    struct Case {
        const char* name;
        QString executableDirectory;
        StoreLocationKind kind;
        std::string directory;
    };
    std::vector<Case> cases {
        {"writable folder of its own", portable, StoreLocationKind::portable, native(portable)},
        // Root may write into /usr/bin; a package's program still keeps its data per user.
        {"installed copy, writable bin", installedBin, StoreLocationKind::userData, userDataFolder()},
        // procfs takes no new file, not even from root: a folder that cannot be written, whoever runs the test.
        {"folder nobody can write", "/proc", StoreLocationKind::userData, userDataFolder()},
        {"folder that is gone", scratch.filePath("gone"), StoreLocationKind::userData, userDataFolder()},
    };
    if (::geteuid() != 0) {
        const QString readOnly = scratch.filePath("read-only");
        QDir().mkpath(readOnly);
        QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner);
        cases.push_back({"read-only folder", readOnly, StoreLocationKind::userData, userDataFolder()});
    }
    for (const auto& c : cases) {
        const StoreLocation location = storeLocationFor(c.executableDirectory);
        EXPECT_EQ(location.kind, c.kind) << c.name;
        EXPECT_EQ(location.directory, c.directory) << c.name;
    }
    // Finding out whether a folder can be written leaves nothing in it.
    EXPECT_TRUE(QDir(portable).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    QFile::setPermissions(scratch.filePath("read-only"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(StoreLocation, environmentOverridesEveryExecutableFolder)
{
    QTemporaryDir scratch;
    const QString chosen = scratch.filePath("chosen");
    AppDirEnvironment environment {QFile::encodeName(chosen)};
    for (const QString& executable : {scratch.path(), QStringLiteral("/proc")}) {
        const StoreLocation location = storeLocationFor(executable);
        EXPECT_EQ(location.kind, StoreLocationKind::environment) << executable.toStdString();
        EXPECT_EQ(location.directory, native(chosen)) << executable.toStdString();
    }
    // The stores follow it, and their folders are made there on first use.
    const std::string tasks = applicationSubdirectory("tasks");
    EXPECT_EQ(tasks, native(chosen + "/tasks") + QDir::separator().toLatin1());
    EXPECT_TRUE(QDir(chosen + "/tasks").exists());
}

TEST(StoreLocation, relativeEnvironmentPathIsTakenFromTheWorkingFolder)
{
    AppDirEnvironment environment {"relative/stores"};
    EXPECT_EQ(storeLocationFor("/proc").directory, native(QDir::current().absoluteFilePath("relative/stores")));
}

TEST(StoreLocation, chosenDirectoryOverridesTheEnvironment)
{
    QTemporaryDir scratch;
    AppDirEnvironment environment {QFile::encodeName(scratch.filePath("from-environment"))};
    test::TempAppDir app;
    EXPECT_EQ(storeLocation().kind, StoreLocationKind::chosen);
    EXPECT_EQ(getApplicationDirectory(), app.path());
}

TEST(StoreLocation, emptyEnvironmentCountsAsUnset)
{
    AppDirEnvironment empty {""};
    QTemporaryDir scratch;
    EXPECT_EQ(storeLocationFor(scratch.path()).kind, StoreLocationKind::portable);
}

TEST(StoreLocation, installedDataIsFoundBesideOrUnderShare)
{
    QTemporaryDir scratch;
    const QString portable = scratch.filePath("portable");
    const QString bin = scratch.filePath("usr/bin");
    QDir().mkpath(portable + "/example");
    QDir().mkpath(bin);
    QDir().mkpath(scratch.filePath("usr/share/tarnis/example"));
    EXPECT_EQ(installedDataDirectory(portable, "example"), QDir::cleanPath(portable + "/example"));
    EXPECT_EQ(installedDataDirectory(bin, "example"), QDir::cleanPath(scratch.filePath("usr/share/tarnis/example")));
    EXPECT_EQ(installedDataDirectory(scratch.path(), "example"), QString());
}
