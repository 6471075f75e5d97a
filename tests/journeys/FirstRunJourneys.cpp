// A first start: the empty home screen offers the example, which runs offline and fills its table; the menu names
// the data folder.
#include "journeys/JourneyKit.h"

#include "app/MainWindow.h"
#include "forms/MainFramePage.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

using namespace tarnis;
using namespace tarnis::journey;

TEST(FirstRunJourney, exampleFromEmptyListRunsAndShowsItsTable)
{
    Journey j;
    ASSERT_TRUE(j.shows(QStringLiteral("还没有任务")));
    j.screenshot("first_run_empty");
    j.click(QStringLiteral("创建示例任务"));
    ASSERT_TRUE(j.waitFor([&] { return j.hasButton(QStringLiteral("运行")); }, 10000)) << "the example opens";
    EXPECT_EQ(j.taskFile().value("name", ""), "示例：采集商品列表");
    ASSERT_EQ(j.taskFiles().size(), 1u);

    j.click(QStringLiteral("运行"));
    // The table panel shows the clean records, the last one once the loop has gone through the list.
    ASSERT_TRUE(j.shows(QStringLiteral("笔记本支架"), 60000)) << j.visibleTexts().join(" | ").toStdString();
    EXPECT_TRUE(j.shows(QStringLiteral("无线鼠标")));
    EXPECT_TRUE(j.shows(QStringLiteral("1499.0")));
    EXPECT_FALSE(j.shows(QStringLiteral("【热卖】"), 500)) << "tags are cleaned off the names in the table";
    j.screenshot("first_run_example_ran");
}

TEST(FirstRunJourney, menuNamesTheDataFolder)
{
    Journey j;
    auto* menuButton = j.named(QStringLiteral("homeMenu"));
    ASSERT_TRUE(menuButton);
    QMenu* menu = j.window().findChild<MainFramePage*>()->menu();
    j.click(menuButton);
    ASSERT_TRUE(j.waitFor([&] { return menu->isVisible(); }));
    QAction* folder = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QStringLiteral("storeFolder"))
            folder = action;
    }
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->data().toString().toStdString(), j.appDir());
    j.screenshotScreen("home_menu");
    j.choose(QStringLiteral("复制文件夹路径"));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), j.appDir());
    EXPECT_TRUE(j.waitFor([&] { return !menu->isVisible(); }));
}
