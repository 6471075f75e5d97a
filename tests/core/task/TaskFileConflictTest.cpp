// Several writers of one task file: tarnis-run processes and a long-lived holder of the task (the application).
#include "files/FileIO.h"
#include "files/FileLock.h"
#include "core/engine/EngineFixture.h"
#include "node/WorkflowNodeEnd.h"
#include "node/WorkflowNodeInput.h"
#include "node/WorkflowNodeVar.h"
#include "support/TestSupport.h"
#include "task/WorkflowTaskManager.h"

#include <QDir>
#include <QProcess>

#include <chrono>

using namespace tarnis;

namespace {

constexpr const char* kCounterId = "d0000000-0000-4000-8000-00000000c001";

template <class T>
std::shared_ptr<T> place(MyPolicySet& graph, const std::string& name, double x)
{
    auto node = WorkflowNode::make<T>();
    node->name = name;
    graph.addNode(node, DiagramPoint {x, 0.0});
    return node;
}

void link(MyPolicySet& graph, const WorkflowNodePtr& from, const WorkflowNodePtr& to)
{
    graph.connectPorts(from->allOutSlots().at(0)->id, to->inSlot->id);
}

// Reads the variable "计数", adds one and writes it back. With `ask` it first asks on the terminal, so that a run
// can be held between reading the task and saving it.
std::shared_ptr<WorkflowTask> buildCounterTask(bool ask)
{
    auto task = std::make_shared<WorkflowTask>(std::string(kCounterId), std::string("计数器"));
    task->variables().newVariable("计数")->runtimeValue = 0;
    DiagramContext diagram;
    auto workflow = task->newWorkflow();
    workflow->name = "加一";
    WorkflowEngine engine(loadWorkflowDiagram(diagram, task, *workflow), task, workflow);
    WorkflowRunContext::registerCurrent(&engine.workflowContext());
    MyPolicySet& graph = diagram.policySet;
    WorkflowNodePtr last = graph.startNode();
    if (ask) {
        auto input = place<WorkflowNodeInput>(graph, "继续", 150);
        link(graph, last, input);
        last = input;
    }
    auto read = place<WorkflowNodeVar>(graph, "读计数", 300);
    read->newInputParam()->name = "计数";
    auto add = place<WorkflowNodeOperation>(graph, "加一", 600);
    add->left()->valueConfig = std::make_shared<WorkflowValueConfigNoteOutput>(read->id, "variables.计数");
    add->right()->inputValue = "1";
    auto write = place<WorkflowNodeVar>(graph, "写计数", 900);
    write->operation = VarOperation::write;
    write->newInputParam(std::make_shared<WorkflowValueConfigNoteOutput>(add->id, "output"))->name = "计数";
    auto end = place<WorkflowNodeEnd>(graph, "结束", 1200);
    link(graph, last, read);
    link(graph, read, add);
    link(graph, add, write);
    link(graph, write, end);
    workflow->jsonContent = graph.serialize();
    WorkflowRunContext::unregisterCurrent(&engine.workflowContext());
    return task;
}

std::string counterPath()
{
    return joinPath(WorkflowTaskManager::getTaskPath(), std::string(kCounterId) + ".tsk");
}

// The counter as the task file holds it now, read by the store (variables are stored as text).
double storedCounter()
{
    WorkflowTaskManager manager;
    manager.loadTasks();
    const auto task = manager.taskById(kCounterId);
    if (!task)
        return -1;
    const Value& value = task->variables().variableWithName("计数")->runtimeValue;
    return value.is_string() ? std::stod(value.get<std::string>()) : value.get<double>();
}

// Waits for another process to take the counter's lock.
bool waitUntilLocked()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (FileLock::tryLock(counterPath())) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        test::pumpEvents(20);
    }
    return true;
}

QStringList runArguments(const test::TempAppDir& dir)
{
    return {"--app-dir", QString::fromStdString(dir.path()), "--task", kCounterId, "--save"};
}

} // namespace

TEST(TaskFileWriters, twoRunnersSavingOneCounter_endAtTheSum)
{
    test::TempAppDir dir;
    buildCounterTask(false)->toFile(WorkflowTaskManager::getTaskPath());
    // Two loops of runs side by side: each run reads the counter, adds one and saves. Without turns, one run's save
    // overwrites a count the other made meanwhile.
    constexpr int kRunsEach = 8;
    QString loop = QStringLiteral("for i in $(seq %1); do \"$0\" \"$@\" >/dev/null || exit $?; done").arg(kRunsEach);
    QProcess first;
    QProcess second;
    for (QProcess* process : {&first, &second}) {
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start("/bin/sh", QStringList {"-c", loop, QString::fromUtf8(TARNIS_RUN_PATH)} + runArguments(dir));
    }
    for (QProcess* process : {&first, &second}) {
        ASSERT_TRUE(process->waitForFinished(60000));
        EXPECT_EQ(process->exitCode(), 0);
    }
    EXPECT_EQ(storedCounter(), 2 * kRunsEach);
    // Nothing is left beside the task file.
    EXPECT_EQ(QDir(QString::fromStdString(WorkflowTaskManager::getTaskPath())).entryList(QDir::Files | QDir::Hidden),
        QStringList {QString(kCounterId) + ".tsk"});
}

TEST(TaskFileWriters, holderWhoseFileChanged_getsConflictInsteadOfOverwriting)
{
    test::TempAppDir dir;
    buildCounterTask(false)->toFile(WorkflowTaskManager::getTaskPath());
    WorkflowTaskManager app;
    app.loadTasks();
    const auto held = app.taskById(kCounterId);
    ASSERT_TRUE(held);
    EXPECT_FALSE(held->fileChangedSinceRead());

    QProcess runner;
    runner.start(QString::fromUtf8(TARNIS_RUN_PATH), runArguments(dir));
    ASSERT_TRUE(runner.waitForFinished(30000));
    ASSERT_EQ(runner.exitCode(), 0) << runner.readAllStandardError().toStdString();
    ASSERT_EQ(storedCounter(), 1);

    // The holder's own edit does not overwrite the run's count.
    held->name = "改名";
    EXPECT_TRUE(held->fileChangedSinceRead());
    try {
        held->save();
        ADD_FAILURE() << "saved over a changed file";
    } catch (const TaskFileChanged& changed) {
        EXPECT_NE(changed.message().find("任务文件已被其他程序修改"), std::string::npos) << changed.message();
    }
    EXPECT_EQ(storedCounter(), 1);

    // Told to, it overwrites; from then on its saves go through until the file changes again.
    held->save(IfFileChanged::overwrite);
    EXPECT_EQ(storedCounter(), 0);
    held->name = "再改名";
    EXPECT_NO_THROW(held->save());

    // A file removed meanwhile is a change too.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(counterPath())));
    try {
        held->save();
        ADD_FAILURE() << "saved over a removed file";
    } catch (const TaskFileChanged& changed) {
        EXPECT_NE(changed.message().find("已被其他程序删除"), std::string::npos) << changed.message();
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(counterPath())));
}

TEST(TaskFileWriters, runnerHoldsLockUntilSaved_andKeepsAFileChangedMeanwhile)
{
    test::TempAppDir dir;
    buildCounterTask(true)->toFile(WorkflowTaskManager::getTaskPath());
    WorkflowTaskManager app;
    app.loadTasks();
    const auto held = app.taskById(kCounterId);
    ASSERT_TRUE(held);

    // The run waits on its question with the task read: it holds the file's lock.
    QProcess runner;
    runner.start(QString::fromUtf8(TARNIS_RUN_PATH), runArguments(dir));
    ASSERT_TRUE(runner.waitForStarted(10000));
    const QString lockPath = QString::fromStdString(counterPath()) + ".lock";
    ASSERT_TRUE(waitUntilLocked());

    // A save of the holder waits its turn, then tells who holds the file.
    const auto started = std::chrono::steady_clock::now();
    try {
        held->save();
        ADD_FAILURE() << "saved while the run held the file";
    } catch (const TaskFileChanged&) {
        ADD_FAILURE() << "a held file is not a changed one";
    } catch (const Failure& busy) {
        EXPECT_NE(busy.message().find("正被其他程序使用"), std::string::npos) << busy.message();
    }
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(WorkflowTask::kSaveLockWaitMs));

    // A writer that ignores the lock changes the file meanwhile: the run's save keeps it and fails with code 2.
    auto other = buildCounterTask(true);
    other->variables().variableWithName("计数")->runtimeValue = 40;
    other->toFile(WorkflowTaskManager::getTaskPath());
    runner.write("好\n");
    runner.closeWriteChannel();
    ASSERT_TRUE(runner.waitForFinished(30000));
    EXPECT_EQ(runner.exitCode(), 2);
    EXPECT_NE(runner.readAllStandardError().toStdString().find("任务文件已被其他程序修改"), std::string::npos);
    EXPECT_EQ(storedCounter(), 40);
    EXPECT_FALSE(QFile::exists(lockPath)) << "the lock file goes with its holder";
}

TEST(TaskFileWriters, killedRunnerReleasesItsLock)
{
    test::TempAppDir dir;
    buildCounterTask(true)->toFile(WorkflowTaskManager::getTaskPath());
    QProcess runner;
    runner.start(QString::fromUtf8(TARNIS_RUN_PATH), runArguments(dir));
    ASSERT_TRUE(runner.waitForStarted(10000));
    ASSERT_TRUE(waitUntilLocked());
    runner.kill();
    ASSERT_TRUE(runner.waitForFinished(10000));
    // Its lock file may stay behind, but nobody holds it.
    EXPECT_TRUE(FileLock::tryLock(counterPath()));
}

TEST(TaskFileWriters, idAsLongAsAFileNameAllows_savesWithItsLockAndTemporaryNamesCutShort)
{
    test::TempAppDir dir;
    WorkflowTask task(std::string(251, 'b'), std::string("长名"));
    task.save();
    task.name = "又改";
    EXPECT_NO_THROW(task.save());
    EXPECT_EQ(QDir(QString::fromStdString(WorkflowTaskManager::getTaskPath())).entryList(QDir::Files | QDir::Hidden),
        QStringList {QString::fromStdString(task.id) + ".tsk"});
}
