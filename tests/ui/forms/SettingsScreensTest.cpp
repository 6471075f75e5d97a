// The task variables screen and the language-model configuration screen, through their widgets.
#include "app/MainApp.h"
#include "app/MainWindow.h"
#include "files/FileIO.h"
#include "controls/DropdownMenus.h"
#include "controls/InputBox.h"
#include "controls/PageStack.h"
#include "forms/LlmConfigManagerLogic.h"
#include "forms/LlmConfigManagerPage.h"
#include "forms/TaskVariablesLogic.h"
#include "forms/TaskVariablesPage.h"
#include "forms/VariableGridModel.h"
#include "controls/GridView.h"
#include "llm/LLMModelConfig.h"
#include "llm/LLMModelConfigs.h"
#include "support/TestSupport.h"
#include "task/TaskVariables.h"
#include "task/WorkflowTask.h"
#include "task/WorkflowTaskManager.h"
#include "ui/UiTestSupport.h"
#include "ui/forms/ScreenTestKit.h"
#include "workflow/param/WorkflowParam.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

using namespace tarnis;

namespace {

// Runs the two screens inside a real MainWindow and checks widgets, model objects and saved files
// together. A test opens a page with its static open(), fetches it with top(), works its controls,
// closes it, and then passes the task that open() returned to runTask to read the chosen object.
// The temporary directory is declared before the window, so it is there first and is removed last.
struct Window {
    test::TempAppDir dir;
    MainWindow window;
    Window()
    {
        installMainApp(*qApp);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    // Looks once and does not wait, unlike the top() of StackWindow. It gives null when the page
    // on top is of another type.
    template <class T>
    T* top()
    {
        return qobject_cast<T*>(window.pages()->top());
    }
    // Compares the whole text exactly and returns the first match, or null when no button of the
    // page carries that text.
    QPushButton* button(QWidget* page, const QString& text)
    {
        for (auto* each : page->findChildren<QPushButton*>())
            if (each->text() == text)
                return each;
        return nullptr;
    }
};

} // namespace

TEST(TaskVariablesScreen, editsInPlaceConvertsByTypeAndChoosesAVariable)
{
    Window w;
    auto task = std::make_shared<WorkflowTask>(std::nullopt, std::string("变量任务"));
    auto count = task->variables().newVariable(std::string("计数"));
    count->valueType = DataType::typeInteger;
    auto title = task->variables().newVariable(std::string("标题"));

    auto chosen = TaskVariablesPage::open(task, true);
    auto* page = w.top<TaskVariablesPage>();
    ASSERT_NE(page, nullptr);
    QTableView* grid = page->grid();
    ASSERT_EQ(grid->model()->rowCount(), 2);
    // Row one's value: text its integer type cannot take is refused where it is typed and not stored.
    ASSERT_NE(test::openCell(grid, 0, VariableGridModel::value), nullptr);
    // Tab tries to leave the cell with text the integer type refuses; the value was never set, so
    // it must still be null afterwards.
    test::typeIntoCell(grid, QStringLiteral("abc"), Qt::Key_Tab);
    EXPECT_TRUE(count->runtimeValue.is_null()) << "abc is no integer: nothing is stored";
    ASSERT_NE(test::openCell(grid, 0, VariableGridModel::value), nullptr);
    test::typeIntoCell(grid, QStringLiteral("42"));
    EXPECT_EQ(count->runtimeValue, 42);
    // Clicking into a row chooses its variable; the chosen row is tinted.
    test::clickCell(grid, 1, VariableGridModel::description);
    EXPECT_EQ(page->logic()->selected(), title);
    // The tint is read from the model's background role: a valid brush for the chosen row 1 and
    // none for row 0.
    EXPECT_TRUE(grid->model()->index(1, 0).data(Qt::BackgroundRole).isValid());
    EXPECT_FALSE(grid->model()->index(0, 0).data(Qt::BackgroundRole).isValid());
    test::saveScreenshot(&w.window, "task_variables");

    QTest::mouseClick(w.button(page, QStringLiteral("确定")), Qt::LeftButton);
    // The task returned by open() delivers the variable chosen when 确定 was clicked. It is moved
    // in, so chosen cannot be used again.
    EXPECT_EQ(test::runTask(std::move(chosen)), title);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(w.dir.file("tasks/" + task->id + ".tsk")))) << "确定 saves";

    // Removing the chosen variable with its row's button and confirming gives nothing.
    auto again = TaskVariablesPage::open(task, true);
    // The second open() makes another page, so page and grid are fetched again; the old pointers
    // belong to the page that was closed.
    page = w.top<TaskVariablesPage>();
    grid = page->grid();
    page->logic()->select(title);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
        test::cellPoint(grid, 1, VariableGridModel::remove));
    QApplication::processEvents();
    EXPECT_EQ(task->variables().variables.size(), 1u);
    // Row 1 held the selected 标题, so removing it also clears the selection and leaves 计数 as the
    // one variable. Confirming then yields null.
    EXPECT_EQ(page->logic()->selected(), nullptr);
    page->confirm();
    EXPECT_EQ(test::runTask(std::move(again)), nullptr);
}

TEST(LlmConfigScreen, addEditMaskDeleteAndChoose)
{
    Window w;
    auto& configs = LLMModelConfigs::instance();
    // The instance is shared by the whole process, so configurations left by an earlier test would
    // break the counts below.
    configs.configs.clear();

    auto chosen = LlmConfigManagerPage::open(std::nullopt, true);
    auto* page = w.top<LlmConfigManagerPage>();
    ASSERT_NE(page, nullptr);
    QApplication::processEvents();
    auto* chooser = page->findChild<RoundedDropdownMenuBox*>("configChooser");
    EXPECT_EQ(chooser->shownText(), QStringLiteral("请选择配置"));
    EXPECT_EQ(page->findChild<QLineEdit*>("apiKey"), nullptr) << "no body without a configuration";

    QTest::mouseClick(page->findChild<QWidget*>("addConfig"), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(configs.configs.size(), 1u);
    // The box is looked up again instead of using chooser, so the check does not depend on the old
    // widget surviving the redraw that follows the click.
    EXPECT_EQ(page->findChild<RoundedDropdownMenuBox*>("configChooser")->shownText(), QStringLiteral("未命名"));
    auto* key = page->findChild<QLineEdit*>("apiKey");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->echoMode(), QLineEdit::Password) << "the key is masked on screen";
    test::typeText(key, QStringLiteral("sk-秘密-123"));
    auto* name = page->findChild<QLineEdit*>("configName");
    // Selecting the old text lets the typing replace it; otherwise the new name would be inserted
    // into whatever the field holds.
    name->selectAll();
    test::typeText(name, QStringLiteral("主力模型"));
    // Typing alone already reaches the configuration in memory, before the page is left.
    EXPECT_EQ(configs.configs.front()->apiKey, "sk-秘密-123");
    test::saveScreenshot(&w.window, "llm_configs");

    QTest::mouseClick(page->findChild<QPushButton*>("leave"), Qt::LeftButton);
    auto result = test::runTask(std::move(chosen));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->name, "主力模型");
    const std::string stored = readTextFile(LLMModelConfigs::filePath());
    // The key typed above begins with sk-, so finding that prefix anywhere in the file would mean
    // it was written in plain text. The name, in contrast, must be readable there.
    EXPECT_EQ(stored.find("sk-"), std::string::npos) << "the key is stored protected";
    EXPECT_NE(stored.find("主力模型"), std::string::npos);

    // Deleting the selected configuration removes it from the file.
    auto managing = LlmConfigManagerPage::open(result->id, false);
    page = w.top<LlmConfigManagerPage>();
    QApplication::processEvents();
    QTest::mouseClick(page->findChild<QWidget*>("deleteConfig"), Qt::LeftButton);
    // Deletion waits for this answer; the list and the file are checked only after it.
    test::clickDialogButton(QStringLiteral("是"));
    QApplication::processEvents();
    EXPECT_TRUE(configs.configs.empty());
    EXPECT_EQ(readTextFile(LLMModelConfigs::filePath()).find("主力模型"), std::string::npos);
    QTest::mouseClick(page->findChild<QPushButton*>("leave"), Qt::LeftButton);
    // The only configuration has been deleted, so there is none to hand back.
    EXPECT_EQ(test::runTask(std::move(managing)), nullptr);
}
