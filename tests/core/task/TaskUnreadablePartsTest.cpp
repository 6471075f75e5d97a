#include "common/Failure.h"
#include "files/FileIO.h"
#include "core/engine/FixtureTasks.h"
#include "diagram/DiagramContext.h"
#include "engine/WorkflowEngine.h"
#include "engine/WorkflowLoader.h"
#include "support/TestSupport.h"
#include "task/WorkflowContext.h"
#include "task/WorkflowTaskManager.h"

#include <QDir>
#include <QFileInfo>

using namespace tarnis;

namespace {

// The files of the tasks directory whose names start with `prefix`.
QStringList taskFilesStartingWith(const std::string& prefix)
{
    const QDir tasks(QString::fromStdString(WorkflowTaskManager::getTaskPath()));
    return tasks.entryList({QString::fromStdString(prefix) + "*"}, QDir::Files, QDir::Name);
}

std::string variableJson(const std::string& name, const std::string& valueType, const std::string& value)
{
    return R"({"id":")" + name + R"(-id","name":")" + name + R"(","valueType":")" + valueType
        + R"(","runtimeValue":")" + value + R"("})";
}

// A task whose middle variable has a type the program does not know.
const std::string kTaskWithBadVariable = R"({"id":"t","name":"采集","tables":[],"workflows":[],)"
                                         R"("variables":{"variables":[)"
    + variableJson("甲", "string", "1") + "," + variableJson("乙", "date", "2024-01-01") + ","
    + variableJson("丙", "integer", "3") + "]}}";

} // namespace

TEST(TaskUnreadableParts, unreadableVariable_othersLoadAndFirstSaveKeepsTheOriginal)
{
    test::TempAppDir dir;
    const std::string path = joinPath(WorkflowTaskManager::getTaskPath(), "t.tsk");
    writeTextFileAtomically(path, kTaskWithBadVariable);
    WorkflowTaskManager manager;
    manager.loadTasks();
    ASSERT_EQ(manager.tasks.size(), 1u);
    auto task = manager.tasks[0];
    ASSERT_EQ(task->variables().variables.size(), 2u);
    EXPECT_EQ(task->variables().variables[0]->name, "甲");
    EXPECT_EQ(task->variables().variables[1]->name, "丙");
    EXPECT_EQ(task->unreadableParts(),
        std::vector<std::string>{"变量“乙”无法读取（Invalid argument(s): Unknown value: date），已略去"});
    ASSERT_EQ(task->unreadablePartMessages().size(), 1u);
    const std::string before = task->unreadablePartMessages()[0];
    EXPECT_EQ(before.rfind("任务“采集”（t.tsk）有内容无法读取：变量“乙”", 0), 0u) << before;
    EXPECT_NE(before.find("保存时原文件将另存为 t.tsk.unreadable-"), std::string::npos) << before;

    ASSERT_TRUE(task->save());
    const Value saved = Value::parse(readTextFile(path));
    ASSERT_EQ(saved["variables"]["variables"].size(), 2u);
    EXPECT_EQ(saved["variables"]["variables"][1]["runtimeValue"], "3");
    const QStringList kept = taskFilesStartingWith("t.tsk.unreadable-");
    ASSERT_EQ(kept.size(), 1) << kept.join(',').toStdString();
    EXPECT_EQ(readTextFile(dir.file("tasks/" + kept[0].toStdString())), kTaskWithBadVariable);
    ASSERT_TRUE(task->keptOriginal());
    EXPECT_EQ(QFileInfo(QString::fromStdString(*task->keptOriginal())).fileName(), kept[0]);
    EXPECT_NE(task->unreadablePartMessages().at(0).find("原文件已另存为 " + *task->keptOriginal()), std::string::npos);

    // The original is kept once: later saves have nothing more to lose.
    ASSERT_TRUE(task->save());
    EXPECT_EQ(taskFilesStartingWith("t.tsk.unreadable-").size(), 1);
}

TEST(TaskUnreadableParts, readableTask_savesWithoutKeepingACopy)
{
    test::TempAppDir dir;
    writeTextFileAtomically(joinPath(WorkflowTaskManager::getTaskPath(), std::string(test::kCollectTaskId) + ".tsk"),
        test::fixture("tasks/" + std::string(test::kCollectTaskId) + ".tsk"));
    WorkflowTaskManager manager;
    manager.loadTasks();
    ASSERT_EQ(manager.tasks.size(), 1u);
    DiagramContext diagram;
    const auto& opened = manager.tasks[0];
    WorkflowEngine engine(loadWorkflowDiagram(diagram, opened, *opened->workflows().at(0)), opened, opened->workflows().at(0));
    EXPECT_TRUE(manager.tasks[0]->unreadableParts().empty());
    ASSERT_TRUE(engine.saveWorkflow());
    EXPECT_TRUE(taskFilesStartingWith(test::kCollectTaskId + std::string(".tsk.")).isEmpty());
}

TEST(TaskUnreadableParts, nodeParameterFallback_nextSaveKeepsTheOriginal)
{
    test::TempAppDir dir;
    const std::string id = test::kCollectTaskId;
    const std::string path = joinPath(WorkflowTaskManager::getTaskPath(), id + ".tsk");
    // The regex node's "source" gets a type the program does not know: its whole input tree falls back.
    Value stored = Value::parse(test::fixture("tasks/" + id + ".tsk"));
    Value document = Value::parse(stored["workflows"][0]["jsonContent"].get<std::string>());
    bool changed = false;
    for (auto& component : document["components"]) {
        Value& data = component["dynamic_data"];
        if (data.is_object() && data.value("name", "") == "提取键值") {
            data["inputParam"]["subParams"][0]["valueType"] = "date";
            changed = true;
        }
    }
    ASSERT_TRUE(changed);
    stored["workflows"][0]["jsonContent"] = document.dump();
    const std::string original = stored.dump();
    writeTextFileAtomically(path, original);

    WorkflowTaskManager manager;
    manager.loadTasks();
    ASSERT_EQ(manager.tasks.size(), 1u);
    auto task = manager.tasks[0];
    EXPECT_TRUE(task->unreadableParts().empty()) << "nodes are read when their workflow is opened";
    const std::vector<std::string> expected = {
        "工作流“提取”中节点“提取键值”：输入参数无法读取（Invalid argument(s): Unknown value: date），已重置为默认参数"};
    {
        DiagramContext diagram;
        WorkflowEngine engine(loadWorkflowDiagram(diagram, task, *task->workflows().at(0)), task, task->workflows().at(0));
        EXPECT_EQ(task->unreadableParts(), expected);
    }
    {
        // Opened again before any save: the same part is not noted twice.
        DiagramContext diagram;
        WorkflowEngine engine(loadWorkflowDiagram(diagram, task, *task->workflows().at(0)), task, task->workflows().at(0));
        EXPECT_EQ(task->unreadableParts(), expected);
        ASSERT_TRUE(engine.saveWorkflow());
    }
    EXPECT_EQ(readTextFile(path).find("a=1;b=2;c=3"), std::string::npos) << "the fallback was saved";
    const QStringList kept = taskFilesStartingWith(id + ".tsk.unreadable-");
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readTextFile(dir.file("tasks/" + kept[0].toStdString())), original);
}

TEST(TaskUnreadableParts, fromJson_notesEachPartLeftOut)
{
    struct Case {
        const char* name;
        std::string json;
        std::vector<std::string> notes;
    };
    const std::vector<Case> cases = {
        {"whole", R"({"id":"t","tables":[],"workflows":[{"id":"w","jsonContent":""}],"variables":{"variables":[]}})", {}},
        {"absent-lists", R"({"id":"t"})", {}},
        {"variable-not-a-map", R"({"variables":{"variables":[{"name":"a"},3]}})",
            {"第 2 个变量不是 JSON 对象，已略去"}},
        {"unnamed-variable", R"({"variables":{"variables":[{"valueType":"date"}]}})",
            {"一个未命名的变量无法读取（Invalid argument(s): Unknown value: date），已略去"}},
        {"variables-not-a-map", R"({"variables":"a"})", {"变量表无法读取（不是 JSON 对象），已略去"}},
        {"variables-not-a-list", R"({"variables":{"variables":{"a":1}}})", {"变量列表不是 JSON 数组，已略去"}},
        {"variable-source", R"({"variables":{"variables":[{"name":"甲","valueConfig":{"typeKey":"nope"}}]}})",
            {"参数“甲”的取值来源无法读取（Unsupported operation: 未注册的类型: nope），已改为用户输入"}},
        {"workflow-not-a-map", R"({"workflows":[{"id":"w"},3]})", {"第 2 个工作流不是 JSON 对象，已略去"}},
        {"tables-not-a-list", R"({"tables":{}})", {"数据表列表不是 JSON 数组，已略去"}},
        {"document-not-text", R"({"workflows":[{"id":"w","name":"流","jsonContent":{"components":[]}}]})",
            {"工作流“流”的图内容不是文本，无法打开"}},
    };
    for (const auto& c : cases) {
        const auto task = WorkflowTask::fromJson(Value::parse(c.json));
        EXPECT_EQ(task->unreadableParts(), c.notes) << c.name;
        EXPECT_EQ(task->unreadablePartMessages().size(), c.notes.size()) << c.name;
    }
}

TEST(TaskUnreadableParts, originalThatCannotBeKept_saveRefusesAndKeepsTheFile)
{
    test::TempAppDir dir;
    // A name that fits, while the name of its copy is longer than a file system allows: the copy fails, even as root.
    const std::string id(236, 'a');
    std::string text = kTaskWithBadVariable;
    text.replace(text.find(R"("id":"t")"), 8, R"("id":")" + id + R"(")");
    const std::string path = joinPath(WorkflowTaskManager::getTaskPath(), id + ".tsk");
    writeTextFileAtomically(path, text);
    WorkflowTaskManager manager;
    manager.loadTasks();
    ASSERT_EQ(manager.tasks.size(), 1u);
    EXPECT_THROW(manager.tasks[0]->save(), Failure);
    EXPECT_EQ(readTextFile(path), text);
}
