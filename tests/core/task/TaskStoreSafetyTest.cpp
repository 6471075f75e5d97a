// The task store keeps every task it can read, one task per id, and tells what it left out without quoting files.
#include "common/Failure.h"
#include "files/FileIO.h"
#include "json/JsonText.h"
#include "files/PortableName.h"
#include "support/TestSupport.h"
#include "task/WorkflowTaskManager.h"

#include <QFile>

using namespace tarnis;

namespace {

void writeTaskFile(const std::string& name, const std::string& content)
{
    writeTextFileAtomically(joinPath(WorkflowTaskManager::getTaskPath(), name), content);
}

std::string taskText(const std::string& id, const std::string& name)
{
    return R"({"id":")" + id + R"(","name":")" + name + R"("})";
}

} // namespace

TEST(TaskStore, repeatedId_theFileNamedAfterItWinsTheCopyIsToldAndCanTakeANewId)
{
    test::TempAppDir dir;
    // The copy sorts first: the file named after the id must win all the same.
    writeTaskFile("A (copy).tsk", taskText("A", "备份"));
    writeTaskFile("A.tsk", taskText("A", "原件"));
    // Ids that differ only in case name one file on Windows and macOS.
    writeTaskFile("b.tsk", taskText("b", "小写"));
    writeTaskFile("c.tsk", taskText("B", "大写"));
    WorkflowTaskManager manager;
    manager.loadTasks();
    ASSERT_EQ(manager.tasks.size(), 2u);
    ASSERT_NE(manager.taskById("A"), nullptr);
    EXPECT_EQ(manager.taskById("A")->name, "原件");
    EXPECT_EQ(manager.taskById("b")->name, "小写");
    ASSERT_EQ(manager.loadProblems().size(), 2u);
    const TaskLoadProblem& copy = manager.loadProblems()[0];
    EXPECT_EQ(copy.fileName, "A (copy).tsk");
    EXPECT_EQ(copy.duplicateOf, "A.tsk");
    EXPECT_NE(copy.message.find("A (copy).tsk"), std::string::npos) << copy.message;
    EXPECT_EQ(manager.loadProblems()[1].duplicateOf, "b.tsk");

    // Saving the loaded task writes its own file only.
    manager.taskById("A")->save();
    EXPECT_NE(readTextFile(dir.file("tasks/A (copy).tsk")).find("备份"), std::string::npos);

    // The copy becomes a task of its own: saved under a new id, its old file gone, the original untouched.
    const auto adopted = manager.adoptWithNewId("A (copy).tsk");
    EXPECT_NE(adopted->id, "A");
    EXPECT_EQ(adopted->name, "备份");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.file("tasks/A (copy).tsk"))));
    EXPECT_NE(readTextFile(dir.file("tasks/" + adopted->id + ".tsk")).find("备份"), std::string::npos);
    EXPECT_NE(readTextFile(dir.file("tasks/A.tsk")).find("原件"), std::string::npos);
    EXPECT_EQ(manager.loadProblems().size(), 1u);
    EXPECT_THROW(manager.adoptWithNewId("b.tsk"), Failure) << "only a left-out copy takes a new id";

    WorkflowTaskManager again;
    again.loadTasks();
    EXPECT_EQ(again.tasks.size(), 3u);
}

TEST(TaskStore, portableIds)
{
    struct Case {
        std::string id;
        bool portable;
    };
    const std::vector<Case> cases = {
        {"c0000000-0000-4000-8000-000000000001", true},
        {"采集任务", true},
        {"CON", false},
        {"nul", false},
        {"Com1", false},
        {"lpt9.backup", false},
        {"COM10", true},
        {"a<b", false},
        {"a|b", false},
        {"a?b", false},
        {"a*b", false},
        {"a\"b", false},
        {"tab\tname", false},
        {"bell\x07", false},
        {"evil\u202Egpj.exe", false},
        {"trailing.", false},
        {"trailing ", false},
        {std::string(201, 'x'), false},
        {"bad\xff", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!portableFileNameProblem(c.id).has_value(), c.portable) << printableName(c.id);
    EXPECT_EQ(printableName("evil\u202Egpj"), "evil\\u202Egpj");
    EXPECT_EQ(printableName("a\x01"), "a\\u0001");
    EXPECT_EQ(printableName("x\xff"), "x\\xFF");
    EXPECT_EQ(caseFoldedName("ABC"), caseFoldedName("abc"));
}

TEST(TaskStore, idThatIsNoPortableFileName_loadsAndIsTold)
{
    test::TempAppDir dir;
    writeTaskFile("CON.tsk", taskText("CON", "设备名"));
    writeTaskFile("x.tsk", std::string(R"({"id":"a\u202Eb"})"));
    WorkflowTaskManager manager;
    manager.loadTasks();
    EXPECT_EQ(manager.tasks.size(), 2u) << "it works here, so it loads";
    ASSERT_EQ(manager.loadProblems().size(), 2u);
    for (const auto& problem : manager.loadProblems()) {
        EXPECT_FALSE(problem.leftOut);
        EXPECT_NE(problem.message.find("在其他系统上不能用作文件名"), std::string::npos) << problem.message;
        EXPECT_EQ(problem.message.find("\u202E"), std::string::npos) << "printed escaped";
    }
}

TEST(TaskStore, cutOffFile_failureQuotesNoContent)
{
    test::TempAppDir dir;
    // A large file cut off inside a text value that holds a token.
    std::string text = R"({"id":"t","variables":{"variables":[{"name":"token","inputValue":")";
    text += "sk-secret-" + std::string(2'000'000, 'z');
    writeTaskFile("t.tsk", text);
    WorkflowTaskManager manager;
    manager.loadTasks();
    ASSERT_EQ(manager.loadProblems().size(), 1u);
    const std::string& message = manager.loadProblems()[0].message;
    EXPECT_LT(message.size(), 400u) << message.substr(0, 400);
    EXPECT_EQ(message.find("sk-secret"), std::string::npos);
    EXPECT_NE(message.find("t.tsk"), std::string::npos);

    // The same for any text read as foreign JSON.
    try {
        parseForeignJson(R"({"key":"sk-secret-)" + std::string(100000, 'q'));
        ADD_FAILURE() << "no failure";
    } catch (const Value::parse_error& error) {
        EXPECT_LT(std::string(error.what()).size(), 400u);
        EXPECT_EQ(std::string(error.what()).find("sk-secret"), std::string::npos) << error.what();
    }
}
