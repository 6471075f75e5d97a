#include "app/MainWindow.h"

#include "app/MainApp.h"
#include "controls/MessageUtil.h"
#include "controls/PageStack.h"
#include "forms/MainFramePage.h"

#include <algorithm>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <vector>

namespace tarnis {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , _pages(new PageStack(this))
    , _homePage(new MainFramePage(_pages))
{
    setWindowTitle(mainWindowTitle());
    resize(1280, 800);
    setMinimumSize(960, 600);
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
    // On a screen smaller than the window's usual size the window shrinks to fit, down to its minimum, instead of
    // opening partly off the screen.
    const QRect available = screen->availableGeometry();
    const QSize frameExtra = frameGeometry().size() - size();
    const QSize room = available.size() - frameExtra;
    resize(std::max(minimumWidth(), std::min(width(), room.width())),
        std::max(minimumHeight(), std::min(height(), room.height())));
    QRect frame = frameGeometry();
    frame.moveCenter(available.center());
    // The title bar stays on the screen even when the minimum is larger than the screen.
    frame.moveTop(std::max(frame.top(), available.top()));
    frame.moveLeft(std::max(frame.left(), available.left()));
    move(frame.topLeft());
}

namespace {

// The pages holding unsaved edits, the top one first.
std::vector<QPointer<Page>> pagesWithUnsavedEdits(const PageStack& pages)
{
    std::vector<QPointer<Page>> found;
    for (int i = pages.depth() - 1; i >= 0; --i) {
        if (auto* page = qobject_cast<Page*>(pages.pageAt(i)); page && page->hasUnsavedEdits())
            found.emplace_back(page);
    }
    return found;
}

} // namespace

void MainWindow::closeEvent(QCloseEvent* event)
{
    const bool settled = _closeSettled;
    _closeSettled = false;
    if (settled || pagesWithUnsavedEdits(*_pages).empty()) {
        event->accept();
        return;
    }
    // The questions are asked without holding the close: the window closes again once they are answered.
    event->ignore();
    if (!_asking)
        MessageUtil::startReportingFailures(this, _closeAskingToSave());
}

QCoro::Task<> MainWindow::_closeAskingToSave()
{
    QPointer<MainWindow> self(this);
    _asking = true;
    for (const QPointer<Page>& page : pagesWithUnsavedEdits(*_pages)) {
        const bool mayClose = page ? co_await page->mayClose() : true;
        if (!self)
            co_return;
        if (!mayClose) {
            self->_asking = false;
            co_return;
        }
    }
    self->_asking = false;
    self->_closeSettled = true;
    self->close();
}

} // namespace tarnis
