/*
 * Checks the main window's look and page stack, then how MainFrameLogic::loadConfigs() fills the
 * task and model stores from files. Each test points the application directory at a temporary
 * folder, and the loading tests write small good or broken files there, run the load to its end
 * and compare the stores and loadProblems(). The stores are singletons that outlive a test, so
 * tests clear those they rely on; otherwise entries from an earlier test could make a check pass
 * or fail wrongly.
 */
#include "app/MainApp.h"
#include "app/MainWindow.h"
#include "files/FileIO.h"
#include "controls/MessageUtil.h"
#include "controls/PageStack.h"
#include "forms/MainFrameLogic.h"
#include "forms/MainFramePage.h"
#include "llm/LLMModelConfigs.h"
#include "support/TestSupport.h"
#include "task/WorkflowTaskManager.h"

#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QTest>

using namespace tarnis;

TEST(MainWindow, opensWithTitleSizeAndHomePage)
{
    // Declared before the window so that it is destroyed after it: the home page loads its stores
    // from this directory while the window lives.
    test::TempAppDir dir;
    installMainApp(*qApp);
    MainWindow window;
    window.centre();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The two literals are joined at compile time, so TARNIS_VERSION has to be a string literal.
    EXPECT_EQ(window.windowTitle().toStdString(), "Ferlo(Tarnis) " TARNIS_VERSION);
    EXPECT_EQ(window.size(), QSize(1280, 800));
    EXPECT_EQ(window.homePage()->objectName(), "MainFramePage");
    // rgba() includes the alpha byte, so the accent constant must carry its alpha as well as its
    // colour.
    EXPECT_EQ(qApp->palette().color(QPalette::Highlight).rgba(), kAccentColor);
    EXPECT_EQ(QLocale().name(), "zh_CN");
    // QFontInfo reports the font actually matched, not the family asked for, so this needs a CJK
    // font installed on the machine.
    EXPECT_TRUE(QFontInfo(qApp->font()).family().contains("CJK")) << "Chinese renders with a CJK font";
    // Pages open over the home screen and hand back their result; notices show over the pages.
    ASSERT_EQ(PageStack::instance(), window.pages());
    EXPECT_EQ(window.pages()->top(), window.homePage());
    auto* page = new Page;
    auto result = window.pages()->push(page);
    EXPECT_EQ(window.pages()->top(), page);
    MessageUtil::showToastMessage(QStringLiteral("已保存"));
    // The search goes by object name through all descendants of the page stack, so it finds the
    // notice only if it was created inside the stack.
    EXPECT_NE(window.pages()->findChild<QLabel*>("toast"), nullptr);
    // The page has to finish before its result is awaited below: nothing else would complete it,
    // and runTask() would give up after its default 20000 ms.
    page->finish(42);
    EXPECT_EQ(test::runTask(std::move(result)).toInt(), 42);
    EXPECT_EQ(window.pages()->top(), window.homePage());
    // The home screen starts loading the stores as soon as it is ready.
    (void)QTest::qWaitFor([&] { return window.homePage()->logic()->isLoaded(); }, 5000);
    // The outcome of the wait is dropped because this check decides: if loading takes longer than
    // 5 seconds, isLoaded() is still false and the test fails here.
    EXPECT_TRUE(window.homePage()->logic()->isLoaded());
}

TEST(MainFrameLogic, loadConfigs_readsLanguageModelConfigurations)
{
    test::TempAppDir dir;
    QDir().mkpath(QString::fromStdString(dir.file("models")));
    // The null apiKey, baseUrl and iv are part of the case: a configuration without them must
    // still load.
    writeTextFileAtomically(dir.file("models/models.mdl"),
        R"({"configs":[{"id":"m1","name":"甲","apiKey":null,"developer":"deepseek","baseUrl":null,"iv":null}]})");
    auto& configs = LLMModelConfigs::instance();
    configs.configs.clear();
    MainFrameLogic logic;
    test::runTask(logic.loadConfigs());
    EXPECT_TRUE(logic.isLoaded());
    // An assertion rather than an expectation, since the next line dereferences the result.
    ASSERT_NE(configs.configWithId("m1"), nullptr);
    EXPECT_EQ(configs.configWithId("m1")->name, "甲");
    configs.configs.clear();
}

TEST(MainFrameLogic, loadConfigs_firstStartCreatesStoreDirectories)
{
    test::TempAppDir dir;
    // Emptied first, so that the final check speaks of this load and not of tasks left by another
    // test.
    WorkflowTaskManager::instance().tasks.clear();
    MainFrameLogic logic;
    test::runTask(logic.loadConfigs());
    // The test creates none of these folders itself, so finding them shows that the load did.
    for (const char* name : {"tasks", "plugins", "models"})
        EXPECT_TRUE(QDir(QString::fromStdString(dir.file(name))).exists()) << name;
    EXPECT_TRUE(WorkflowTaskManager::instance().tasks.empty());
}

TEST(MainFrameLogic, loadConfigs_unreadableTaskFile_laterStoresStillLoadAndItIsListed)
{
    test::TempAppDir dir;
    WorkflowTaskManager::instance().tasks.clear();
    auto& configs = LLMModelConfigs::instance();
    configs.configs.clear();
    QDir().mkpath(QString::fromStdString(dir.file("tasks")));
    QDir().mkpath(QString::fromStdString(dir.file("models")));
    writeTextFileAtomically(dir.file("tasks/a.tsk"), R"({"id":"a"})");
    // The broken file's name sorts between two good ones, so loading c as well as a shows that the
    // load goes on past a failure and does not merely keep what came before it.
    writeTextFileAtomically(dir.file("tasks/b.tsk"), "not json");
    writeTextFileAtomically(dir.file("tasks/c.tsk"), R"({"id":"c"})");
    writeTextFileAtomically(dir.file("models/models.mdl"),
        R"({"configs":[{"id":"m1","name":"甲","apiKey":null,"developer":"deepseek","baseUrl":null,"iv":null}]})");
    MainFrameLogic logic;
    bool rebuilt = false;
    // Connected before the load, because a signal emitted earlier would be missed.
    QObject::connect(&logic, &MainFrameLogic::rebuildRequested, [&] { rebuilt = true; });
    test::runTask(logic.loadConfigs());
    EXPECT_TRUE(rebuilt) << "the screen rebuilds after a failed load too";
    ASSERT_EQ(WorkflowTaskManager::instance().tasks.size(), 2u) << "one unreadable file hides no other task";
    EXPECT_EQ(WorkflowTaskManager::instance().tasks[0]->id, "a");
    EXPECT_EQ(WorkflowTaskManager::instance().tasks[1]->id, "c");
    EXPECT_NE(configs.configWithId("m1"), nullptr) << "later stores still load";
    // Exactly one entry: b.tsk is reported once, and a.tsk, c.tsk and the models file add nothing.
    ASSERT_EQ(logic.loadProblems().size(), 1) << logic.loadProblems().join('\n').toStdString();
    EXPECT_TRUE(logic.loadProblems()[0].startsWith("部分任务未能加载：")) << logic.loadProblems()[0].toStdString();
    EXPECT_TRUE(logic.loadProblems()[0].contains("b.tsk")) << logic.loadProblems()[0].toStdString();
    WorkflowTaskManager::instance().tasks.clear();
    configs.configs.clear();
}

TEST(MainFrameLogic, loadConfigs_unreadablePluginFile_modelsStillLoad)
{
    test::TempAppDir dir;
    WorkflowTaskManager::instance().tasks.clear();
    auto& configs = LLMModelConfigs::instance();
    configs.configs.clear();
    QDir().mkpath(QString::fromStdString(dir.file("plugins/x")));
    QDir().mkpath(QString::fromStdString(dir.file("models")));
    // Not valid JSON at all, unlike the "[]" used in the next test, which parses but is not an
    // object; the two give different messages.
    writeTextFileAtomically(dir.file("plugins/x/plugin.json"), "{not json");
    writeTextFileAtomically(dir.file("models/models.mdl"),
        R"({"configs":[{"id":"m1","name":"甲","apiKey":null,"developer":"deepseek","baseUrl":null,"iv":null}]})");
    MainFrameLogic logic;
    test::runTask(logic.loadConfigs());
    EXPECT_TRUE(logic.isLoaded());
    EXPECT_NE(configs.configWithId("m1"), nullptr) << "language-model nodes keep working";
    // A plugin file that cannot be read must stay as it was, so that its content is not lost.
    EXPECT_EQ(readTextFile(dir.file("plugins/x/plugin.json")), "{not json");
    ASSERT_EQ(logic.loadProblems().size(), 1) << logic.loadProblems().join('\n').toStdString();
    EXPECT_EQ(logic.loadProblems()[0].toStdString(),
        "插件文件 " + dir.file("plugins/x/plugin.json") + " 无法读取（不是有效的 JSON），该插件未加载");
    configs.configs.clear();
}

TEST(MainFrameLogic, loadConfigs_eachProblemIsListedNamingItsFile)
{
    test::TempAppDir dir;
    WorkflowTaskManager::instance().tasks.clear();
    auto& configs = LLMModelConfigs::instance();
    configs.configs.clear();
    for (const char* folder : {"tasks", "plugins/x", "models"})
        QDir().mkpath(QString::fromStdString(dir.file(folder)));
    // The task itself is valid JSON, but the value type of its second variable is not readable.
    // The task must load with the first variable alone, so one variable is expected below and the
    // other is named in the problem.
    writeTextFileAtomically(dir.file("tasks/t.tsk"),
        R"({"id":"t","name":"采集","variables":{"variables":[{"name":"好"},{"name":"坏","valueType":"date"}]}})");
    writeTextFileAtomically(dir.file("plugins/x/plugin.json"), "[]");
    writeTextFileAtomically(dir.file("models/models.mdl"), "{");
    MainFrameLogic logic;
    test::runTask(logic.loadConfigs());
    EXPECT_TRUE(logic.isLoaded());
    ASSERT_EQ(WorkflowTaskManager::instance().tasks.size(), 1u);
    EXPECT_EQ(WorkflowTaskManager::instance().tasks[0]->variables().variables.size(), 1u);
    const QStringList& problems = logic.loadProblems();
    // One problem for each broken file, in the order tasks, plugins, models; the checks by index
    // below depend on that order.
    ASSERT_EQ(problems.size(), 3) << problems.join('\n').toStdString();
    EXPECT_TRUE(problems[0].startsWith("任务“采集”（t.tsk）有内容无法读取：变量“坏”无法读取")) << problems[0].toStdString();
    EXPECT_TRUE(problems[1].contains("plugin.json") && problems[1].contains("内容不是 JSON 对象"))
        << problems[1].toStdString();
    EXPECT_TRUE(problems[2].contains("models.mdl") && problems[2].contains("文件保持原样")) << problems[2].toStdString();
    // The file holds a lone opening brace; finding it unchanged under its own name shows that the
    // failed load neither rewrote nor moved it.
    EXPECT_EQ(readTextFile(dir.file("models/models.mdl")), "{") << "reading never moves the file";

    // The problems are those of the latest load.
    WorkflowTaskManager::instance().tasks.clear();
    // With the three broken files gone, the second load has nothing to report. It runs on the same
    // MainFrameLogic, since a new object would not show whether the earlier three problems are
    // dropped.
    QFile::remove(QString::fromStdString(dir.file("tasks/t.tsk")));
    QFile::remove(QString::fromStdString(dir.file("plugins/x/plugin.json")));
    QFile::remove(QString::fromStdString(dir.file("models/models.mdl")));
    test::runTask(logic.loadConfigs());
    EXPECT_TRUE(logic.loadProblems().isEmpty()) << logic.loadProblems().join('\n').toStdString();
    WorkflowTaskManager::instance().tasks.clear();
}
