#pragma once

#include <QMainWindow>
#include <qcoro/qcorotask.h>

namespace tarnis {

class MainFramePage;
class PageStack;

// The one window: 1280 × 800, centred, holding the page stack whose root is the home screen ("/"). Notices and the
// busy indicator show over its content.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    MainFramePage* homePage() const { return _homePage; }
    PageStack* pages() const { return _pages; }

    // Centres the window on its screen.
    void centre();

protected:
    // Closing while a screen holds unsaved edits (a task, a plugin, a method) asks first, top screen first, as
    // leaving that screen does.
    void closeEvent(QCloseEvent* event) override;

private:
    QCoro::Task<> _closeAskingToSave();

    PageStack* _pages;
    MainFramePage* _homePage;
    bool _asking = false;
    bool _closeSettled = false;
};

} // namespace tarnis
