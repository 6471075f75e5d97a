// The temporary files of atomic writes: named after their writer, removed when their writer is gone.
#include "files/AppDirs.h"
#include "common/Failure.h"
#include "files/FileIO.h"
#include "support/TestSupport.h"
#include "task/WorkflowTaskManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <set>

using namespace tarnis;

namespace {

QStringList filesIn(const std::string& directory)
{
    return QDir(QString::fromStdString(directory)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

TEST(AtomicWrite, temporaryFileIsUnnamedOrNamedAfterItsProcess_andNothingStaysBeside)
{
    // The folder belongs to this test alone, so a full listing of it shows whatever a write leaves
    // behind.
    test::TempAppDir dir;
    const std::string path = dir.file("a.json");
    writeTextFileAtomically(path, "first");
    const QString prefix = QStringLiteral("a.json.tmp-%1-").arg(QCoreApplication::applicationPid());

    QStringList during;
    // The callback runs while the write is in progress, so listing the folder between the two
    // pieces catches the temporary file before it takes the place of a.json.
    const FileStamp stamp = writeFileAtomically(path, [&](const FilePieceWriter& write) {
        write("sec");
        during = filesIn(dir.path());
        write("ond");
    });
    // Where the system allows it the temporary file has no name at all; one that has a name carries the pid.
    ASSERT_TRUE(during.removeOne("a.json"));
    EXPECT_LE(during.size(), 1);
    for (const QString& name : during)
        EXPECT_TRUE(name.startsWith(prefix)) << name.toStdString();
    EXPECT_EQ(readTextFile(path), "second");
    EXPECT_EQ(filesIn(dir.path()), QStringList {"a.json"});

    // The stamp of a write is the stamp a reader then takes; another content of the same size differs.
    const auto read = readFileStamp(path);
    // Asserted rather than expected, because the next line dereferences the stamp.
    ASSERT_TRUE(read);
    EXPECT_TRUE(stamp.sameContent(*read));
    EXPECT_EQ(stamp.size, 6);
    // The file is written anew with the same bytes, and the old stamp must still match:
    // sameContent goes by content, not by which write produced it.
    writeTextFileAtomically(path, "second");
    EXPECT_TRUE(readFileStamp(path)->sameContent(stamp));
    // Also six bytes long, so the size alone cannot tell it from "second".
    writeTextFileAtomically(path, "secone");
    EXPECT_FALSE(readFileStamp(path)->sameContent(stamp));
    EXPECT_FALSE(readFileStamp(dir.file("missing.json")));

    // A write given up half-way removes its temporary file and keeps the old content.
    EXPECT_THROW(writeFileAtomically(path, [](const FilePieceWriter& write) {
        write("half");
        throw Failure("given up");
    }), Failure);
    EXPECT_EQ(readTextFile(path), "secone");
    EXPECT_EQ(filesIn(dir.path()), QStringList {"a.json"});
}

TEST(AtomicWrite, longContentHashesAlike_whateverThePieces)
{
    test::TempAppDir dir;
    const std::string path = dir.file("b.json");
    std::string text;
    // Gives 43592 bytes, far more than one short write.
    for (int i = 0; i < 5000; ++i)
        text += std::to_string(i * 7919) + ",";
    const FileStamp whole = writeFileAtomically(path, [&](const FilePieceWriter& write) { write(text); });
    const FileStamp pieces = writeFileAtomically(path, [&](const FilePieceWriter& write) {
        // Cuts the text without regard to the commas. 43592 is not a multiple of 13, so the last
        // piece has only 3 bytes; substr shortens it by itself.
        for (std::size_t at = 0; at < text.size(); at += 13)
            write(std::string_view(text).substr(at, 13));
    });
    EXPECT_TRUE(whole.sameContent(pieces));
    EXPECT_TRUE(readFileStamp(path)->sameContent(whole));
    // One byte changed in the middle, same size.
    text[text.size() / 2] = text[text.size() / 2] == '1' ? '2' : '1';
    writeTextFileAtomically(path, text);
    EXPECT_FALSE(readFileStamp(path)->sameContent(whole));
}

TEST(DeadTemporaries, loadingTasksRemovesThoseOfEndedProcessesOnly)
{
    test::TempAppDir dir;
    const std::string tasks = WorkflowTaskManager::getTaskPath();
    // One real task, so that the load has something to find. The count of 1 below then also shows
    // that no temporary file was taken for a task.
    WorkflowTask("t1", std::string("任务")).toFile(tasks);

    QProcess ended;
    ended.start("/bin/true", {});
    ASSERT_TRUE(ended.waitForStarted(10000));
    // Read while the process object still has it: QProcess gives 0 as the id once the process has
    // finished.
    const qint64 endedPid = ended.processId();
    // Waiting also collects the ended child, so its id no longer belongs to a process when the
    // tasks are loaded.
    ASSERT_TRUE(ended.waitForFinished(10000));
    QProcess living;
    // Sleeps long enough to be alive during the load, and is killed at the end of the test.
    living.start("/bin/sleep", {"30"});
    ASSERT_TRUE(living.waitForStarted(10000));
    const qint64 livingPid = living.processId();

    struct Case {
        const char* name;
        QString file;
        bool kept;
    };
    // A temporary name is the target's name, ".tmp-", a process id and a six-character tag. A file
    // that lacks one of these stays even when its id belongs to an ended process, since it may be
    // somebody's own file. This process's id does not protect a file that it is not writing.
    const Case cases[] = {
        {"ended process", QStringLiteral("t1.tsk.tmp-%1-aB3dE9").arg(endedPid), false},
        {"living process", QStringLiteral("t1.tsk.tmp-%1-aB3dE9").arg(livingPid), true},
        {"this process, not writing it", QStringLiteral("t1.tsk.tmp-%1-Zz0000").arg(QCoreApplication::applicationPid()),
            false},
        {"not a temporary name: no tag", QStringLiteral("t1.tsk.tmp-%1").arg(endedPid), true},
        {"not a temporary name: words", QStringLiteral("t1.tsk.tmp-notes"), true},
        {"not a temporary name: short tag", QStringLiteral("t1.tsk.tmp-%1-abc").arg(endedPid), true},
    };
    for (const auto& c : cases)
        writeTextFileAtomically(joinPath(tasks, c.file.toStdString()), "partial");

    WorkflowTaskManager manager;
    manager.loadTasks();
    EXPECT_EQ(manager.tasks.size(), 1u);
    const QStringList left = filesIn(tasks);
    for (const auto& c : cases)
        EXPECT_EQ(left.contains(c.file), c.kept) << c.name;
    EXPECT_TRUE(left.contains("t1.tsk"));

    // Ends the sleeper and waits for it, so that it does not outlive the test or its QProcess
    // object.
    living.kill();
    living.waitForFinished(10000);
}
