#include "common/AppDirs.h"
#include "common/Failure.h"
#include "common/FileIO.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

using namespace tarnis;

TEST(AppDirs, subdirectoriesAreCreatedOnFirstUse)
{
    test::TempAppDir dir;
    EXPECT_EQ(getApplicationDirectory(), dir.path());
    const std::string tasks = dir.file("tasks");
    EXPECT_FALSE(QDir(QString::fromStdString(tasks)).exists());
    const std::string path = applicationSubdirectory("tasks");
    EXPECT_EQ(path, tasks + QDir::separator().toLatin1());
    EXPECT_TRUE(QDir(QString::fromStdString(tasks)).exists());
    EXPECT_EQ(applicationSubdirectory("tasks"), path) << "idempotent";
}

TEST(AppDirs, uncreatableDirectoryFails)
{
    test::TempAppDir dir;
    writeTextFileAtomically(dir.file("plugins"), "a file in the way");
    EXPECT_THROW(applicationSubdirectory("plugins"), Failure);
}

TEST(FileIO, atomicWriteReplacesWholeFileAndFailureKeepsOld)
{
    test::TempAppDir dir;
    const std::string path = dir.file("a.json");
    writeTextFileAtomically(path, "first");
    writeTextFileAtomically(path, "second");
    EXPECT_EQ(readTextFile(path), "second");

    // A target whose directory is read-only cannot be replaced; the old content stays.
    QDir().mkpath(QString::fromStdString(dir.file("ro")));
    const std::string locked = dir.file("ro/b.json");
    writeTextFileAtomically(locked, "old");
    QFile::setPermissions(QString::fromStdString(dir.file("ro")), QFile::ReadOwner | QFile::ExeOwner);
    if (::geteuid() != 0) {
        EXPECT_THROW(writeTextFileAtomically(locked, "new"), Failure);
        EXPECT_EQ(readTextFile(locked), "old");
    }
    QFile::setPermissions(QString::fromStdString(dir.file("ro")),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_THROW(readTextFile(dir.file("missing.json")), Failure);
}
