#include "app/MainWindow.h"

#include "app/MainApp.h"
#include "controls/MessageUtil.h"
#include "controls/PageStack.h"
#include "forms/MainFramePage.h"

#include <QGuiApplication>
#include <QScreen>

namespace tarnis {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , _pages(new PageStack(this))
    , _homePage(new MainFramePage(_pages))
{
    setWindowTitle(mainWindowTitle());
    resize(1280, 800);
    _pages->setRoot(_homePage);
    setCentralWidget(_pages);
    MessageUtil::setOverlayHost(_pages);
}

MainWindow::~MainWindow()
{
    if (MessageUtil::overlayHost() == _pages)
        MessageUtil::setOverlayHost(nullptr);
}

void MainWindow::centre()
{
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

} // namespace tarnis
