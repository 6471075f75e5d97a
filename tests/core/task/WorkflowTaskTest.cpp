/*
 * Exercises saving, loading and removing workflow tasks against real files, using a temporary
 * application folder that most tests create first. A task is built in memory, written as one JSON
 * file under tasks, and then checked either as raw text or through a manager that reads the folder
 * back. Raw files planted beside that path show which ones loading takes, skips or reports. The
 * last two tests work in memory only and cover generated variable names and change notifications.
 */
#include "common/Failure.h"
#include "files/FileIO.h"
#include "dataset/DualSyncTable.h"
#include "support/TestSupport.h"
#include "task/WorkflowTaskManager.h"

#include <QDir>
#include <QFile>

using namespace tarnis;

namespace {

// Puts raw text in the task folder without going through WorkflowTask, so a test can plant cut-off
// JSON, unusual extensions or an id that differs from the file name. Create the TempAppDir first,
// since the path is asked for at the time of the call.
void writeTaskFile(const std::string& name, const std::string& content)
{
    writeTextFileAtomically(joinPath(WorkflowTaskManager::getTaskPath(), name), content);
}

} // namespace

TEST(WorkflowTask, save_writesExactFormatAndLoadsBack)
{
    test::TempAppDir dir;
    WorkflowTask task(std::string("11111111-1111-4111-8111-111111111111"), std::string("采集"));
    auto workflow = task.newWorkflow();
    workflow->id = "22222222-2222-4222-8222-222222222222";
    workflow->jsonContent = R"({"components":[],"links":[]})";
    auto table = task.newTable();
    auto variable = task.variables().newVariable();
    variable->id = "33333333-3333-4333-8333-333333333333";
    ASSERT_TRUE(task.save());

    // The file is named after the task id, not its name, so renaming a task keeps its file.
    const std::string text = readTextFile(dir.file("tasks/11111111-1111-4111-8111-111111111111.tsk"));
    const Value json = Value::parse(text);
    std::vector<std::string> keys;
    // The expected order is not alphabetical, so this also proves that the order of writing
    // survives both the dump and the parse.
    for (const auto& [key, value] : json.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "tables", "workflows", "variables"}));
    EXPECT_EQ(json["workflows"].dump(),
        R"([{"id":"22222222-2222-4222-8222-222222222222","name":"未命名","jsonContent":"{\"components\":[],\"links\":[]}"}])");
    EXPECT_EQ(json["tables"][0]["name"], "新建表");
    EXPECT_EQ(json["variables"]["variables"][0]["name"], "variable1");
    EXPECT_EQ(text.find('\n'), std::string::npos) << "compact";

    WorkflowTaskManager manager;
    manager.loadTasks();
    // This stops the test on a wrong count, because the lines below index into the list.
    ASSERT_EQ(manager.tasks.size(), 1u);
    const auto& loaded = manager.tasks[0];
    EXPECT_EQ(loaded->name, "采集");
    EXPECT_EQ(loaded->workflows().at(0)->jsonContent, workflow->jsonContent);
    EXPECT_EQ(loaded->tables().at(0)->id(), table->id());
    EXPECT_EQ(loaded->variables().variables.at(0)->id, variable->id);
    // A variable saved without a value source reads back with a user-input source.
    Value expected = json;
    // Only this one entry differs after loading; comparing whole dumps means any other field lost
    // or reordered on the way fails here.
    expected["variables"]["variables"][0]["valueConfig"] = Value::parse(
        R"({"typeKey":"20045b9c-1ca4-410c-a534-cb9ed677c85d","valueSource":"input"})");
    EXPECT_EQ(loaded->toJson().dump(), expected.dump());
}

TEST(WorkflowTask, fromJson_lenientDefaults)
{
    // The stray 3 in the list is not a map and is passed over, so one workflow remains. It has
    // neither name nor content: the name gets a default while the content stays absent.
    const auto task = WorkflowTask::fromJson(Value::parse(R"({"workflows":[{"id":"w"}, 3]})"));
    EXPECT_EQ(task->id.size(), 36u) << "fresh id";
    EXPECT_FALSE(task->name.has_value());
    ASSERT_EQ(task->workflows().size(), 1u);
    EXPECT_EQ(task->workflows()[0]->name, "未命名");
    EXPECT_FALSE(task->workflows()[0]->jsonContent.has_value());
    EXPECT_TRUE(task->tables().empty());
    EXPECT_TRUE(task->variables().variables.empty());
    // The text "NULL" counts as no content, whatever its case here, and is written back as an
    // empty string rather than as null.
    const auto nullContent = Workflow::fromJson(Value::parse(R"({"jsonContent":"NULL"})"));
    EXPECT_FALSE(nullContent->jsonContent.has_value());
    EXPECT_EQ(nullContent->toJson()["jsonContent"], "");
}

TEST(WorkflowTaskManager, loadTasks_rules)
{
    test::TempAppDir dir;
    writeTaskFile("a.tsk", R"({"id":"a","name":"A"})");
    // The extension is matched by case and only at the end of the name, so neither this file nor
    // c.tsk.bak is loaded. Two of the four files remain.
    writeTaskFile("b.TSK", R"({"id":"b","name":"B"})");
    writeTaskFile("c.tsk.bak", R"({"id":"c"})");
    writeTaskFile("noid.tsk", R"({"name":"无id"})");
    WorkflowTaskManager manager;
    manager.loadTasks();
    ASSERT_EQ(manager.tasks.size(), 2u);
    EXPECT_EQ(manager.tasks[0]->id, "a");
    EXPECT_EQ(manager.tasks[1]->name, "无id");

    // A task read without an id saves under its new id and leaves the old file in place.
    manager.tasks[1]->save();
    EXPECT_TRUE(QFile::exists(QString::fromStdString(dir.file("tasks/noid.tsk"))));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(dir.file("tasks/" + manager.tasks[1]->id + ".tsk"))));
}

TEST(WorkflowTaskManager, loadTasks_unreadableFileIsToldAndHidesNoOtherTask)
{
    test::TempAppDir dir;
    writeTaskFile("a.tsk", R"({"id":"a"})");
    // Each bad file fails differently: b stops in mid-value, d holds a list instead of a map, e
    // has bytes that are not UTF-8, and f has a number too large for a double. The good files a
    // and c lie around b, so a load that stopped at the first failure would lose c.
    writeTaskFile("b.tsk", R"({"id":)");
    writeTaskFile("c.tsk", R"({"id":"c"})");
    writeTaskFile("d.tsk", R"([1,2])");
    writeTaskFile("e.tsk", "{\"id\":\"e\",\"name\":\"\xff\xfe\"}");
    writeTaskFile("f.tsk", R"({"id":"f","x":1e999})");
    WorkflowTaskManager manager;
    manager.loadTasks();
    std::vector<std::string> ids;
    for (const auto& task : manager.tasks)
        ids.push_back(task->id);
    // Both lists are compared in file name order, so loading must not depend on the order in which
    // the file system returns entries.
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "c"}));
    std::vector<std::string> told;
    for (const auto& problem : manager.loadProblems()) {
        EXPECT_TRUE(problem.leftOut);
        EXPECT_NE(problem.message.find(problem.fileName), std::string::npos) << problem.message;
        told.push_back(problem.fileName);
    }
    EXPECT_EQ(told, (std::vector<std::string>{"b.tsk", "d.tsk", "e.tsk", "f.tsk"}));
}

TEST(WorkflowTaskManager, taskIdLeadingOutOfTheFolder_isRefusedOnLoadAndSave)
{
    test::TempAppDir dir;
    // Each id overwrites the same shared.tsk, whose own name is harmless, so the refusal can only
    // come from the id inside. A fresh manager per round keeps the problem count at one.
    for (const char* id : {"../escaped", "a/b", "..", "c:d"}) {
        writeTaskFile("shared.tsk", std::string(R"({"id":")") + id + R"("})");
        WorkflowTaskManager manager;
        manager.loadTasks();
        EXPECT_TRUE(manager.tasks.empty()) << id;
        ASSERT_EQ(manager.loadProblems().size(), 1u) << id;
        EXPECT_NE(manager.loadProblems()[0].message.find("任务 id 不能用作文件名"), std::string::npos) << id;

        WorkflowTask task(std::string(id), std::string("t"));
        EXPECT_THROW(task.save(), Failure) << id;
    }
    // From the tasks folder, "../escaped" would land one level up, directly in the application
    // folder, which is where this looks.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.file("escaped.tsk"))));
}

TEST(WorkflowTaskManager, removeTask_deletesFileWhenThere)
{
    test::TempAppDir dir;
    WorkflowTaskManager manager;
    // This task never reaches the disk, so removing it must work without a file to delete.
    auto unsaved = manager.newTask();
    auto saved = manager.newTask();
    saved->save();
    manager.removeTask(unsaved);
    EXPECT_EQ(manager.tasks.size(), 1u);
    const QString path = QString::fromStdString(dir.file("tasks/" + saved->id + ".tsk"));
    EXPECT_TRUE(QFile::exists(path));
    manager.removeTask(saved);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(manager.tasks.empty());
}

TEST(WorkflowTask, save_failureKeepsPreviousFile)
{
    test::TempAppDir dir;
    WorkflowTask task(std::string("t"), std::string("first"));
    task.save();
    const std::string before = readTextFile(dir.file("tasks/t.tsk"));
    // The name alone takes 8192 bytes, twice the limit of 4096, so the write fails before the new
    // content is complete. The limit is lifted at the end of the inner block, and the old file
    // must then read back unchanged.
    task.name = std::string(8192, 'n');
    {
        test::FileSizeLimit limit(4096);
        EXPECT_THROW(task.save(), Failure);
    }
    EXPECT_EQ(readTextFile(dir.file("tasks/t.tsk")), before);
}

TEST(WorkflowTask, save_textNotInUtf8_isStoredWithReplacementCharacters)
{
    test::TempAppDir dir;
    WorkflowTask task(std::string("t"));
    // The byte D5 opens a two-byte UTF-8 sequence, but C5 cannot continue one, so the text is
    // invalid. Saving replaces what it cannot store with U+FFFD, the bytes EF BF BD looked for
    // below, and leaves the other variable intact.
    task.variables().newVariable("名字")->runtimeValue = std::string("\xd5\xc5\xc8\xfd"); // GBK bytes
    task.variables().newVariable("其他")->runtimeValue = "留着";
    ASSERT_NO_THROW(task.save());
    const Value stored = Value::parse(readTextFile(dir.file("tasks/t.tsk")));
    const std::string replaced = stored["variables"]["variables"][0]["runtimeValue"].get<std::string>();
    EXPECT_NE(replaced.find("\xEF\xBF\xBD"), std::string::npos) << replaced;
    EXPECT_EQ(stored["variables"]["variables"][1]["runtimeValue"], "留着");
}

TEST(WorkflowTask, removeWorkflow_savesAtOnce)
{
    test::TempAppDir dir;
    WorkflowTask task(std::string("t"));
    auto a = task.newWorkflow();
    task.newWorkflow();
    task.save();
    // No save follows this call, so finding one workflow in the file shows that the removal itself
    // wrote it.
    EXPECT_TRUE(task.removeWorkflow(a));
    const Value json = Value::parse(readTextFile(dir.file("tasks/t.tsk")));
    EXPECT_EQ(json["workflows"].size(), 1u);
}

TEST(TaskVariables, generatedNamesSkipTakenOnes)
{
    TaskVariables variables;
    variables.newVariable("variable1");
    variables.newVariable("variable3");
    // The gap at variable2 is not filled: with variable1 and variable3 taken, the next name is
    // variable4.
    EXPECT_EQ(variables.newVariable()->name, "variable4");
    auto named = variables.newVariable("x");
    EXPECT_EQ(variables.variableWithName("x"), named);
    // The argument is a copy, not the stored object, so removal cannot go by address.
    variables.remove(*named->duplicate());
    EXPECT_EQ(variables.variableWithName("x"), nullptr);
}

TEST(WorkflowTask, tableChangesReachTaskListeners)
{
    WorkflowTask task;
    int changes = 0;
    task.changed.add([&] { ++changes; });
    auto table = task.newTable();
    EXPECT_EQ(changes, 1);
    table->addOrUpdate(Value::parse(R"({"a":1})"), {}, false);
    EXPECT_EQ(changes, 2);
    // The new table was already being listened to, so a second subscription would raise the count
    // by two on the next change, giving 4 instead of 3.
    task.listenAllTable();
    table->addOrUpdate(Value::parse(R"({"a":2})"), {}, false);
    EXPECT_EQ(changes, 3) << "listening again does not double the notifications";
}
