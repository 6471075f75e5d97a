/*
 * Checks the application directory lookup and whole-file writes on a real file system. Each test
 * first creates a TempAppDir, which is what getApplicationDirectory then reports, so paths from
 * dir.file and from applicationSubdirectory meet in the same place.
 */
#include "files/AppDirs.h"
#include "common/Failure.h"
#include "files/FileIO.h"
#include "support/TestSupport.h"

#include <QDir>

using namespace tarnis;

TEST(AppDirs, subdirectoriesAreCreatedOnFirstUse)
{
    test::TempAppDir dir;
    EXPECT_EQ(getApplicationDirectory(), dir.path());
    const std::string tasks = dir.file("tasks");
    EXPECT_FALSE(QDir(QString::fromStdString(tasks)).exists());
    const std::string path = applicationSubdirectory("tasks");
    // The returned path ends in a separator, so a file name can be appended directly.
    EXPECT_EQ(path, tasks + QDir::separator().toLatin1());
    EXPECT_TRUE(QDir(QString::fromStdString(tasks)).exists());
    EXPECT_EQ(applicationSubdirectory("tasks"), path) << "idempotent";
}

TEST(AppDirs, uncreatableDirectoryFails)
{
    test::TempAppDir dir;
    // A plain file already holds the name, so no directory can be created there.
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

    // A write that fails half-way leaves the old content in place.
    const std::string longer(4096, 'x');
    {
        // The limit lasts only for this block: 4096 bytes fail against 1024 here, and the same
        // write succeeds after it.
        test::FileSizeLimit limit(1024);
        EXPECT_THROW(writeTextFileAtomically(path, longer), Failure);
    }
    EXPECT_EQ(readTextFile(path), "second");
    writeTextFileAtomically(path, longer);
    EXPECT_EQ(readTextFile(path), longer);
    EXPECT_THROW(readTextFile(dir.file("missing.json")), Failure);
}
