#include "app/MainWindow.h"

#include "app/MainApp.h"
#include "controls/MessageUtil.h"
#include "controls/PageStack.h"
#include "forms/MainFramePage.h"
#include "forms/TaskEditorLogic.h"
#include "forms/TaskEditorPage.h"

#include <algorithm>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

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

void MainWindow::closeEvent(QCloseEvent* event)
{
    TaskEditorPage* editor = _closeSettled ? nullptr : _openEditor();
    _closeSettled = false;
    if (!editor || !editor->logic()->hasUnsavedChanges()) {
        event->accept();
        return;
    }
    // The question is asked without holding the close: the window closes again once it is answered.
    event->ignore();
    if (!_asking)
        MessageUtil::startReportingFailures(this, _closeAskingToSave(editor));
}

TaskEditorPage* MainWindow::_openEditor() const
{
    for (int i = _pages->depth() - 1; i >= 0; --i) {
        if (auto* editor = qobject_cast<TaskEditorPage*>(_pages->pageAt(i)))
            return editor;
    }
    return nullptr;
}

QCoro::Task<> MainWindow::_closeAskingToSave(TaskEditorPage* editor)
{
    QPointer<MainWindow> self(this);
    _asking = true;
    const bool leaving = co_await editor->mayLeave();
    if (!self)
        co_return;
    self->_asking = false;
    if (!leaving)
        co_return;
    self->_closeSettled = true;
    self->close();
}

} // namespace tarnis
