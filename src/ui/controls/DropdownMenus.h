#pragma once

#include <QToolButton>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

class QLabel;
class QMenu;

namespace tarnis {

// One entry of the program's drop-down menus: its value, its label in the menu, its label in the box.
struct CustomDropdownMenuEntry {
    QVariant value;
    QString menuLabel;
    QString boxLabel;
};

// A 30-high box that shows the label of the entry holding the current value (or the hint without one) and opens
// the entries' menu on a click; a choice calls `onSelected` with the entry's value.
class RoundedDropdownMenuBox final : public QWidget {
    Q_OBJECT
public:
    RoundedDropdownMenuBox(std::vector<CustomDropdownMenuEntry> entries, QVariant value, int width, int menuWidth,
        QString hint = {}, QWidget* parent = nullptr);

    void setValue(const QVariant& value);
    const QVariant& value() const { return _value; }
    QString shownText() const;
    // Builds the menu as a click shows it; the caller may pop it up itself (tests choose from it).
    QMenu* buildMenu();

    std::function<void(const QVariant&)> onSelected;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _refresh();

    std::vector<CustomDropdownMenuEntry> _entries;
    QVariant _value;
    int _menuWidth;
    QString _hint;
    QLabel* _label;
};

// A small "more" icon (tooltip "更多操作") that opens a menu of the entries; a choice calls `onSelected`.
class DotButtonPopupMenu final : public QToolButton {
    Q_OBJECT
public:
    explicit DotButtonPopupMenu(std::vector<CustomDropdownMenuEntry> entries, QWidget* parent = nullptr);

    QMenu* buildMenu();

    std::function<void(const QVariant&)> onSelected;

private:
    std::vector<CustomDropdownMenuEntry> _entries;
};

// The menu of `entries`, rows 40 high and `width` wide, calling `onSelected` with the chosen value.
QMenu* buildEntryMenu(QWidget* parent, const std::vector<CustomDropdownMenuEntry>& entries, int width,
    std::function<void(const QVariant&)> onSelected);

// Pops the menu up at a global position and waits: the data of the action chosen (in the menu or any submenu),
// or an invalid value when the menu closes without a choice. The menu is deleted when it closes.
QCoro::Task<QVariant> popupMenuChoice(QMenu* menu, QPoint globalPosition);
// Where a menu opened at `globalPosition` lies wholly inside the window of its parent widget.
QPoint insideWindow(QMenu* menu, QPoint globalPosition);

} // namespace tarnis
