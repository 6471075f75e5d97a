#pragma once

#include <QMainWindow>

class QStackedWidget;

namespace tarnis {

class MainFramePage;

// The one window: 1280 × 800, centred, holding the routed pages; "/" is the home screen.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    MainFramePage* homePage() const { return _homePage; }
    // Pushes a page over the current one; `popPage` returns to the one below.
    void pushPage(QWidget* page);
    void popPage();

    // Centres the window on its screen.
    void centre();

private:
    QStackedWidget* _pages;
    MainFramePage* _homePage;
};

} // namespace tarnis
