#pragma once

#include "controls/Icons.h"
#include "controls/PageStack.h"

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class QHBoxLayout;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tarnis {

class RoundedToolBar;

// The frame of the full-window editing screens: floating bars along the top (left to right, and one at the right
// end) over a white body that scrolls below them.
class FloatingBarsPage : public Page {
    Q_OBJECT
public:
    explicit FloatingBarsPage(QWidget* parent = nullptr);

    // The bar button or body button with that text, or null; tests and shortcuts find actions by their texts.
    QPushButton* buttonWithText(const QString& text) const;

protected:
    // A bar of that width with a row for its controls, placed after the bars added before.
    RoundedToolBar* addLeftBar(int width, QHBoxLayout** row);
    void addLeftBar(QWidget* bar);
    RoundedToolBar* setRightBar(int width, QHBoxLayout** row);
    // The column of the scrolling body, to be filled (and emptied with clearLayout) by the screen.
    QVBoxLayout* bodyColumn() const { return _bodyColumn; }
    QWidget* bodyContent() const { return _bodyContent; }

    // Runs an action started by a click. Actions show their own failures; one they did not expect still becomes a
    // notice instead of escaping into the event loop.
    void guard(QCoro::Task<> task);

    static QPushButton* barButton(const QString& text, std::optional<IconKind> icon, QWidget* parent);

    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _place();

    std::vector<QWidget*> _leftBars;
    QWidget* _rightBar = nullptr;
    QScrollArea* _scroll;
    QWidget* _bodyContent;
    QVBoxLayout* _bodyColumn;
};

} // namespace tarnis
