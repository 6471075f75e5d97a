#include "app/MainWindow.h"

#include "app/MainApp.h"
#include "forms/MainFramePage.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStackedWidget>

namespace tarnis {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , _pages(new QStackedWidget(this))
    , _homePage(new MainFramePage(_pages))
{
    setWindowTitle(mainWindowTitle());
    resize(1280, 800);
    _pages->addWidget(_homePage);
    setCentralWidget(_pages);
}

void MainWindow::pushPage(QWidget* page)
{
    _pages->addWidget(page);
    _pages->setCurrentWidget(page);
}

void MainWindow::popPage()
{
    if (_pages->count() <= 1)
        return;
    QWidget* top = _pages->widget(_pages->count() - 1);
    _pages->removeWidget(top);
    top->deleteLater();
    _pages->setCurrentIndex(_pages->count() - 1);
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
