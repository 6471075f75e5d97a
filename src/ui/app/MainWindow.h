#pragma once

#include <QMainWindow>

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

private:
    PageStack* _pages;
    MainFramePage* _homePage;
};

} // namespace tarnis
