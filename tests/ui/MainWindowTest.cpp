#include "app/MainApp.h"
#include "app/MainWindow.h"
#include "common/FileIO.h"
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
    test::TempAppDir dir;
    installMainApp(*qApp);
    MainWindow window;
    window.centre();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.windowTitle().toStdString(), "Ferlo(Tarnis) " TARNIS_VERSION);
    EXPECT_EQ(window.size(), QSize(1280, 800));
    EXPECT_EQ(window.homePage()->objectName(), "MainFramePage");
    EXPECT_EQ(qApp->palette().color(QPalette::Highlight).rgba(), kAccentColor);
    EXPECT_EQ(QLocale().name(), "zh_CN");
    EXPECT_TRUE(QFontInfo(qApp->font()).family().contains("CJK")) << "Chinese renders with a CJK font";
    // Pages open over the home screen and hand back their result; notices show over the pages.
    ASSERT_EQ(PageStack::instance(), window.pages());
    EXPECT_EQ(window.pages()->top(), window.homePage());
    auto* page = new Page;
    auto result = window.pages()->push(page);
    EXPECT_EQ(window.pages()->top(), page);
    MessageUtil::showToastMessage(QStringLiteral("已保存"));
    EXPECT_NE(window.pages()->findChild<QLabel*>("toast"), nullptr);
    page->finish(42);
    EXPECT_EQ(test::runTask(std::move(result)).toInt(), 42);
    EXPECT_EQ(window.pages()->top(), window.homePage());
    // The home screen starts loading the stores as soon as it is ready.
    (void)QTest::qWaitFor([&] { return window.homePage()->logic()->isLoaded(); }, 5000);
    EXPECT_TRUE(window.homePage()->logic()->isLoaded());
}

TEST(MainFrameLogic, loadConfigs_readsLanguageModelConfigurations)
{
    test::TempAppDir dir;
    QDir().mkpath(QString::fromStdString(dir.file("models")));
    writeTextFileAtomically(dir.file("models/models.mdl"),
        R"({"configs":[{"id":"m1","name":"甲","apiKey":null,"developer":"deepseek","baseUrl":null,"iv":null}]})");
    auto& configs = LLMModelConfigs::instance();
    configs.configs.clear();
    MainFrameLogic logic;
    test::runTask(logic.loadConfigs());
    EXPECT_TRUE(logic.isLoaded());
    ASSERT_NE(configs.configWithId("m1"), nullptr);
    EXPECT_EQ(configs.configWithId("m1")->name, "甲");
    configs.configs.clear();
}

TEST(MainFrameLogic, loadConfigs_firstStartCreatesStoreDirectories)
{
    test::TempAppDir dir;
    WorkflowTaskManager::instance().tasks.clear();
    MainFrameLogic logic;
    test::runTask(logic.loadConfigs());
    for (const char* name : {"tasks", "plugins", "models"})
        EXPECT_TRUE(QDir(QString::fromStdString(dir.file(name))).exists()) << name;
    EXPECT_TRUE(WorkflowTaskManager::instance().tasks.empty());
}

TEST(MainFrameLogic, loadConfigs_unreadableTaskFileEndsLoadingQuietly)
{
    test::TempAppDir dir;
    WorkflowTaskManager::instance().tasks.clear();
    auto& configs = LLMModelConfigs::instance();
    configs.configs.clear();
    QDir().mkpath(QString::fromStdString(dir.file("tasks")));
    QDir().mkpath(QString::fromStdString(dir.file("models")));
    writeTextFileAtomically(dir.file("tasks/a.tsk"), R"({"id":"a"})");
    writeTextFileAtomically(dir.file("tasks/b.tsk"), "not json");
    writeTextFileAtomically(dir.file("tasks/c.tsk"), R"({"id":"c"})");
    writeTextFileAtomically(dir.file("models/models.mdl"),
        R"({"configs":[{"id":"m1","name":"甲","apiKey":null,"developer":"deepseek","baseUrl":null,"iv":null}]})");
    MainFrameLogic logic;
    bool rebuilt = false;
    QObject::connect(&logic, &MainFrameLogic::rebuildRequested, [&] { rebuilt = true; });
    test::runTask(logic.loadConfigs());
    EXPECT_TRUE(rebuilt) << "the screen rebuilds after a failed load too";
    ASSERT_EQ(WorkflowTaskManager::instance().tasks.size(), 1u);
    EXPECT_EQ(WorkflowTaskManager::instance().tasks[0]->id, "a");
    EXPECT_EQ(configs.configWithId("m1"), nullptr) << "later stores are not loaded";
    WorkflowTaskManager::instance().tasks.clear();
}
