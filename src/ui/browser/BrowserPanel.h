#pragma once

#include <QWidget>

#include <string>

class QLineEdit;
class QToolButton;
class QWebEngineView;

namespace tarnis {

class BrowserPanelLogic;
class WebViewController;

// The browser panel: a header with title, widen and close buttons, an address row and the web view. It covers the
// right 40 % of its parent, or all of it when widened, and shows while its controller asks for it. It is kept alive
// while hidden so that the page survives.
class BrowserPanel final : public QWidget {
    Q_OBJECT
public:
    explicit BrowserPanel(BrowserPanelLogic& logic, QWidget* parent = nullptr);

    QWebEngineView* webView() const { return _view; }
    WebViewController* webViewController() const { return _controller; }
    QLineEdit* addressBox() const { return _address; }
    QToolButton* loadButton() const { return _loadButton; }
    QToolButton* widenButton() const { return _widenButton; }
    QToolButton* closeButton() const { return _closeButton; }

    bool isWide() const { return _wide; }
    void setWide(bool wide);
    // The panel shows only while its controller asks for it and the host has something to show it for (an open
    // workflow in the task editor).
    void setHostReady(bool ready);

    // Where the panel sits inside a parent of the given size.
    static QRect panelGeometry(const QRect& parentRect, bool wide);
    // Room kept free at the top and bottom of the host (the task editor's bars).
    void setVerticalMargins(int top, int bottom);

Q_SIGNALS:
    // A load started from the panel failed; the host shows the text as a transient notice.
    void noticeRequested(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _buildHeader();
    QWidget* _buildAddressRow();
    void _wireView();
    void _refresh();
    void _place();
    int _topMargin = 0;
    int _bottomMargin = 0;
    void _startLoad();

    BrowserPanelLogic& _logic;
    QWebEngineView* _view = nullptr;
    WebViewController* _controller = nullptr;
    QLineEdit* _address = nullptr;
    QToolButton* _loadButton = nullptr;
    QToolButton* _widenButton = nullptr;
    QToolButton* _closeButton = nullptr;
    bool _wide = false;
    bool _hostReady = true;
};

} // namespace tarnis
