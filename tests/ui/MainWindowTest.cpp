#include "app/MainApp.h"
#include "app/MainWindow.h"
#include "forms/MainFrameLogic.h"
#include "forms/MainFramePage.h"
#include "support/TestSupport.h"

#include <QApplication>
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
    // The home screen starts loading the stores as soon as it is ready.
    (void)QTest::qWaitFor([&] { return window.homePage()->logic()->isLoaded(); }, 5000);
    EXPECT_TRUE(window.homePage()->logic()->isLoaded());
}
