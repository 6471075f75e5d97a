// The controllers of the task variables, language-model configuration and parameter entry screens, driven without
// their pages: what the setters write, what they refuse, and which signals say so.
#include "files/FileIO.h"
#include "forms/LlmConfigManagerLogic.h"
#include "forms/TaskVariablesLogic.h"
#include "forms/UserInputParamsLogic.h"
#include "llm/LLMDeveloper.h"
#include "llm/LLMModelConfig.h"
#include "llm/LLMModelConfigs.h"
#include "support/TestSupport.h"
#include "task/TaskVariables.h"
#include "task/WorkflowTask.h"
#include "workflow/param/WorkflowParam.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

using namespace tarnis;

namespace {

// Drives the three controllers directly and compares what they write into the model with the
// signals that QSignalSpy records. For the task variables tests, Variables builds a task with two
// variables, a controller on it and one spy per signal. Its members initialise in the order they
// are declared, so the variables exist before the controller and their creation is not counted by
// the spies. Signal counts add up over a test unless a spy is cleared. Tests that save or read
// files create a TempAppDir before anything that uses it.
struct Variables {
    std::shared_ptr<WorkflowTask> task = std::make_shared<WorkflowTask>(std::nullopt, std::string("变量任务"));
    std::shared_ptr<WorkflowParam> count = task->variables().newVariable(std::string("计数"));
    std::shared_ptr<WorkflowParam> title = task->variables().newVariable(std::string("标题"));
    TaskVariablesLogic logic {task, true};
    QSignalSpy listed {&logic, &TaskVariablesLogic::variablesChanged};
    QSignalSpy edited {&logic, &TaskVariablesLogic::variableEdited};
    QSignalSpy selection {&logic, &TaskVariablesLogic::selectionChanged};
};

// The length comes back through the pointer argument and is not checked here, so the list must
// hold at least one developer. The entry is returned by value.
LLMDeveloper firstDeveloper()
{
    std::size_t count = 0;
    return LLMDevelopers::all(&count)[0];
}

} // namespace

TEST(TaskVariablesLogic, namesAreTrimmed_blankOrTakenNamesAreRefusedAndChangeNothing)
{
    struct Case {
        const char* typed;
        std::string problem;
        std::string nameAfter;
    };
    // Trimming comes before the checks: "  总数 " is stored as 总数, three spaces count as blank, and
    // " 标题 " clashes with 标题, with the message quoting the trimmed name.
    const Case cases[] = {
        {"  总数 ", "", "总数"},
        {"计数", "", "计数"}, // its own name is no clash
        {"", "变量名不能为空", "计数"},
        {"   ", "变量名不能为空", "计数"},
        {"标题", "已有名为“标题”的变量", "计数"},
        {" 标题 ", "已有名为“标题”的变量", "计数"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Built anew for each case, so the names and the signal counts start from the same state.
        Variables v;
        EXPECT_EQ(v.logic.setName(v.count, c.typed), c.problem);
        EXPECT_EQ(v.count->name, c.nameAfter);
        EXPECT_EQ(v.title->name, "标题");
        // The count follows the name, not the returned problem: typing 计数 over itself succeeds
        // with an empty problem, yet announces nothing.
        EXPECT_EQ(v.edited.size(), c.nameAfter != "计数" ? 1 : 0) << "only a new name is announced";
        EXPECT_EQ(v.listed.size(), 0);
    }
}

TEST(TaskVariablesLogic, valueTextIsConvertedByTypeAndTextTheTypeCannotTakeIsRefused)
{
    const std::string integer = DataTypes::label(DataType::typeInteger);
    const std::string boolean = DataTypes::label(DataType::typeBoolean);
    struct Case {
        DataType type;
        const char* typed;
        std::string problem;
        Value stored;
    };
    // A null Value in the last column means the value was cleared, while 7 means the old value
    // survived. "也许" is therefore refused with 7 kept, and "" on an integer is accepted with null
    // stored.
    const Case cases[] = {
        {DataType::typeInteger, "42", "", 42},
        {DataType::typeInteger, "abc", "“abc”不是" + integer, 7},
        {DataType::typeInteger, "", "", nullptr}, // an empty box clears the value
        {DataType::typeInteger, "null", "", nullptr},
        {DataType::typeNumber, "1.5", "", 1.5},
        {DataType::typeBoolean, "true", "", true},
        {DataType::typeBoolean, "也许", "“也许”不是" + boolean, 7},
        {DataType::typeString, "abc", "", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Variables v;
        // Type and starting value are written straight into the variable, past the controller, so
        // that the edit under test is the first thing the spies can record.
        v.count->valueType = c.type;
        v.count->runtimeValue = 7;
        EXPECT_EQ(v.logic.setValueText(v.count, c.typed), c.problem);
        EXPECT_EQ(v.count->runtimeValue, c.stored);
        // Clearing counts as an edit: "" and "null" return no problem and are announced once, just
        // like "42".
        EXPECT_EQ(v.edited.size(), c.problem.empty() ? 1 : 0);
    }
}

TEST(TaskVariablesLogic, fieldEditsAreAnnouncedApartFromChangesThatRedrawTheRows)
{
    Variables v;
    v.logic.setDescription(v.count, "已处理的条数");
    v.logic.setDefaultValue(v.count, "0");
    v.logic.setValue(v.count, Value(3));
    EXPECT_EQ(v.count->description, "已处理的条数");
    EXPECT_EQ(v.count->defaultValue, "0");
    EXPECT_EQ(v.count->runtimeValue, 3);
    ASSERT_EQ(v.edited.size(), 3);
    // The signal carries the variable itself; comparing the shared pointers checks identity, not
    // equal contents.
    EXPECT_EQ(v.edited.at(0).at(0).value<std::shared_ptr<WorkflowParam>>(), v.count);
    EXPECT_EQ(v.listed.size(), 0) << "rows stay while typing";

    // The type changes the row's box of values: the rows are drawn anew.
    v.logic.setType(v.count, DataType::typeInteger);
    EXPECT_EQ(v.count->valueType, DataType::typeInteger);
    EXPECT_EQ(v.listed.size(), 1);
    // The new variable goes to the end of the task's list. The expected 2 is the running total:
    // one signal from the type change and one from this call.
    auto added = v.logic.addVariable();
    EXPECT_EQ(v.task->variables().variables.back(), added);
    EXPECT_EQ(v.listed.size(), 2);
}

TEST(TaskVariablesLogic, selectingAndRemovingTheSelectedVariable)
{
    Variables v;
    v.logic.select(v.title);
    v.logic.select(v.title);
    EXPECT_EQ(v.selection.size(), 1) << "choosing the chosen one again says nothing";
    v.logic.removeVariable(v.count);
    EXPECT_EQ(v.logic.selected(), v.title) << "removing another variable keeps the choice";
    EXPECT_EQ(v.selection.size(), 1);
    v.logic.removeVariable(v.title);
    EXPECT_EQ(v.logic.selected(), nullptr);
    // Removing the selected variable clears the selection and says so, which makes the second
    // signal after the one from the first select.
    EXPECT_EQ(v.selection.size(), 2);
    EXPECT_EQ(v.listed.size(), 2);
    EXPECT_TRUE(v.task->variables().variables.empty());
}

TEST(TaskVariablesLogic, saveWritesTheTaskFile)
{
    // Comes before the task, so the temporary directory is in place when the task is built and
    // outlives it.
    test::TempAppDir dir;
    Variables v;
    v.logic.setName(v.count, "已保存的名字");
    v.logic.save();
    // Searches the raw file text, so the name has to be stored as plain UTF-8 and not as escapes.
    EXPECT_NE(readTextFile(dir.file("tasks/" + v.task->id + ".tsk")).find("已保存的名字"), std::string::npos);
}

TEST(LlmConfigManagerLogic, settersEditTheSelectedConfigurationAndSayWhatChanged)
{
    test::TempAppDir dir;
    // A list of the test's own instead of the shared instance(), so it starts empty and leaves
    // nothing behind for other tests.
    LLMModelConfigs configs;
    LlmConfigManagerLogic logic(configs, std::nullopt, false);
    QSignalSpy listed(&logic, &LlmConfigManagerLogic::listChanged);
    QSignalSpy selection(&logic, &LlmConfigManagerLogic::selectionChanged);
    QSignalSpy developer(&logic, &LlmConfigManagerLogic::developerChanged);
    QSignalSpy edited(&logic, &LlmConfigManagerLogic::configEdited);

    // Without a selected configuration the fields have nothing to write into.
    logic.setName("无处可写");
    logic.setApiKey("sk-1");
    EXPECT_TRUE(configs.configs.empty());
    EXPECT_EQ(listed.size() + edited.size(), 0);

    // Adding also selects the new configuration, hence one signal for the list and one for the
    // selection.
    logic.addConfig();
    ASSERT_EQ(configs.configs.size(), 1u);
    EXPECT_EQ(logic.selected(), configs.configs.front());
    EXPECT_EQ(listed.size(), 1);
    EXPECT_EQ(selection.size(), 1);

    struct Step {
        const char* name;
        std::function<void()> edit;
        int listed, developer;
    };
    // Only the name touches the list and only the developer fires developerChanged; key and
    // address fire neither. configEdited is expected once for each of the four.
    const Step steps[] = {
        {"name", [&] { logic.setName("主力模型"); }, 1, 0},
        {"developer", [&] { logic.setDeveloper(firstDeveloper()); }, 0, 1},
        {"key", [&] { logic.setApiKey("sk-秘密"); }, 0, 0},
        {"address", [&] { logic.setBaseUrl("https://127.0.0.1:9/v1"); }, 0, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // These three spies restart for each step. The selection spy is left alone, so its count
        // must stay at the 1 that addConfig caused.
        listed.clear();
        developer.clear();
        edited.clear();
        step.edit();
        EXPECT_EQ(listed.size(), step.listed);
        EXPECT_EQ(developer.size(), step.developer);
        EXPECT_EQ(edited.size(), 1);
        EXPECT_EQ(selection.size(), 1) << "the fields stay on screen";
    }
    const auto& config = *configs.configs.front();
    EXPECT_EQ(config.name, "主力模型");
    EXPECT_EQ(config.developer, firstDeveloper());
    EXPECT_EQ(config.apiKey, "sk-秘密");
    EXPECT_EQ(config.baseUrl, "https://127.0.0.1:9/v1");
}

TEST(LlmConfigManagerLogic, selectingAndDeletingMoveTheSelection)
{
    test::TempAppDir dir;
    LLMModelConfigs configs;
    auto first = configs.newConfig();
    first->name = "第一";
    auto second = configs.newConfig();
    second->name = "第二";
    // Puts both names into the file first; without this, the missing 第二 at the end would not show
    // that deleting rewrote it.
    ASSERT_TRUE(configs.save());
    LlmConfigManagerLogic logic(configs, second->id, true);
    EXPECT_EQ(logic.selected(), second) << "starts on the configuration asked for";
    QSignalSpy listed(&logic, &LlmConfigManagerLogic::listChanged);
    // Attached after the controller has picked its starting configuration, so that first choice is
    // not counted.
    QSignalSpy selection(&logic, &LlmConfigManagerLogic::selectionChanged);

    logic.select(first->id);
    EXPECT_EQ(logic.selected(), first);
    EXPECT_EQ(selection.size(), 1);
    EXPECT_EQ(listed.size(), 0);

    logic.select(second->id);
    EXPECT_TRUE(logic.deleteSelected());
    EXPECT_EQ(logic.selected(), first) << "the first remaining one";
    EXPECT_EQ(listed.size(), 1);
    EXPECT_EQ(readTextFile(LLMModelConfigs::filePath()).find("第二"), std::string::npos) << "deleting saves";
}

TEST(UserInputParamsLogic, typedTextIsStoredAsTextIntoTheGivenParameters)
{
    auto city = std::make_shared<WorkflowParam>("city", DataType::typeString);
    city->runtimeValue = "北京";
    auto days = std::make_shared<WorkflowParam>("days", DataType::typeInteger);
    days->runtimeValue = 3;
    auto none = std::make_shared<WorkflowParam>("none", DataType::typeString);
    UserInputParamsLogic logic({city, days, none});
    EXPECT_EQ(logic.initialText(0), QStringLiteral("北京"));
    EXPECT_EQ(logic.initialText(1), QStringLiteral("3"));
    EXPECT_EQ(logic.initialText(2), QString()) << "no value, no text";

    QSignalSpy edited(&logic, &UserInputParamsLogic::paramEdited);
    logic.setText(1, QStringLiteral("5"));
    // Value("5") is a string and differs from the number 5, so this would fail if the text were
    // converted to the parameter's integer type.
    EXPECT_EQ(days->runtimeValue, Value("5")) << "text as typed, whatever the type";
    // There are three parameters, so index 7 has no target: the call must be ignored without a
    // signal, which leaves the count at 1.
    logic.setText(7, QStringLiteral("past the end"));
    ASSERT_EQ(edited.size(), 1);
    EXPECT_EQ(edited.at(0).at(0).value<std::size_t>(), 1u);
}
