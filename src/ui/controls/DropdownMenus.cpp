/*
 * Builds drop-down menus from value and label entries and reports the choice in two ways: by
 * callback, or as the result of a coroutine. buildEntryMenu() stores the value as action data and
 * also connects the callback, so a menu it builds works with both. The box and the dot button
 * create a new menu per click, because a menu deletes itself on closing. Neither widget keeps the
 * choice: the box shows a new value only after setValue().
 */
#include "controls/DropdownMenus.h"

#include "controls/ResultRelay.h"

#include "controls/Icons.h"
#include "controls/Theme.h"

#include <QHBoxLayout>

#include <algorithm>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <qcoro/qcorosignal.h>

namespace tarnis {

namespace {

// Walks into submenus and connects the leaf actions; an entry that merely opens a submenu is no
// choice. Actions added after this call are not relayed. The relay is the connections' context, so
// they end with it.
void relayActions(QMenu* menu, ResultRelay& relay)
{
    for (QAction* action : menu->actions()) {
        if (action->menu()) {
            relayActions(action->menu(), relay);
            continue;
        }
        QObject::connect(action, &QAction::triggered, &relay, [&relay, action] { Q_EMIT relay.delivered(action->data()); });
    }
}

} // namespace

// With a window from x = 100 and 800 wide, area.right() is 899. A menu 160 wide asked for at 850
// would reach 1010, so it opens at 850 - 160 = 690. A point beyond the edge is first pulled back
// to it, and a menu larger than the window starts at its left or top edge.
QPoint insideWindow(QMenu* menu, QPoint globalPosition)
{
    QWidget* owner = menu->parentWidget();
    if (!owner)
        return globalPosition;
    QWidget* window = owner->window();
    const QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QSize size = menu->sizeHint();
    QPoint at = globalPosition;
    // Past the right edge the menu opens leftwards from the point; past the bottom, upwards.
    if (at.x() + size.width() > area.right())
        at.setX(std::max(area.left(), std::min(at.x(), area.right()) - size.width()));
    if (at.y() + size.height() > area.bottom())
        at.setY(std::max(area.top(), std::min(at.y(), area.bottom()) - size.height()));
    return at;
}

QCoro::Task<QVariant> popupMenuChoice(QMenu* menu, QPoint globalPosition)
{
    ResultRelay relay;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    relayActions(menu, relay);
    // A choice is told before the hiding is handled: the hide answers "nothing" only when nothing was chosen.
    QObject::connect(menu, &QMenu::aboutToHide, &relay, [&relay] {
        // QMenu hides before it triggers the action, so an immediate answer here would beat the
        // choice. Queued, it runs after the trigger, and Qt discards it if the relay is gone by
        // then.
        QMetaObject::invokeMethod(
            &relay, [&relay] { Q_EMIT relay.delivered(QVariant()); }, Qt::QueuedConnection);
    });
    menu->popup(insideWindow(menu, globalPosition));
    const QVariant chosen = co_await qCoro(&relay, &ResultRelay::delivered);
    co_return chosen;
}

QMenu* buildEntryMenu(QWidget* parent, const std::vector<CustomDropdownMenuEntry>& entries, int width,
    std::function<void(const QVariant&)> onSelected)
{
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setFixedWidth(width);
    for (const auto& entry : entries) {
        QAction* action = menu->addAction(entry.menuLabel);
        const QVariant value = entry.value;
        // Awaiting the menu (popupMenuChoice) hands back the chosen action's data.
        action->setData(value);
        // The callback and value are copied into the connection, so the menu does not depend on
        // the caller's entries staying alive.
        QObject::connect(action, &QAction::triggered, menu, [onSelected, value] {
            if (onSelected)
                onSelected(value);
        });
    }
    return menu;
}

RoundedDropdownMenuBox::RoundedDropdownMenuBox(std::vector<CustomDropdownMenuEntry> entries, QVariant value,
    int width, int menuWidth, QString hint, QWidget* parent)
    : QWidget(parent)
    , _entries(std::move(entries))
    , _value(std::move(value))
    , _menuWidth(menuWidth)
    , _hint(std::move(hint))
    , _label(new QLabel(this))
{
    setFixedSize(width, theme::kControlHeight);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    // The right margin keeps the text off the arrow: in a box 120 wide the text ends at 94 and the
    // arrow takes 98 to 114.
    layout->setContentsMargins(10, 0, 26, 0);
    layout->addWidget(_label);
    _refresh();
}

void RoundedDropdownMenuBox::setValue(const QVariant& value)
{
    _value = value;
    _refresh();
}

QString RoundedDropdownMenuBox::shownText() const
{
    return _label->text();
}

QMenu* RoundedDropdownMenuBox::buildMenu()
{
    return buildEntryMenu(this, _entries, _menuWidth, [this](const QVariant& value) {
        if (onSelected)
            onSelected(value);
    });
}

void RoundedDropdownMenuBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    buildMenu()->popup(mapToGlobal(QPoint(0, height())));
}

void RoundedDropdownMenuBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme::border(), 1));
    painter.setBrush(theme::surface());
    // Half a pixel of inset centres the 1-pixel pen on the pixel row, so the border is sharp and
    // not cut off.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    makeIcon(IconKind::dropDown, theme::subtleText()).paint(&painter, QRect(width() - 22, (height() - 16) / 2, 16, 16));
}

void RoundedDropdownMenuBox::_refresh()
{
    QString text;
    // Without a break, the last of several entries with the same value gives the label.
    for (const auto& entry : _entries) {
        if (_value.isValid() && entry.value == _value)
            text = entry.boxLabel;
    }
    // A null value still counts when an entry with a label holds it. A non-null value that no
    // entry holds leaves the box blank instead of showing the hint.
    const bool hasValue = !text.isEmpty() || (_value.isValid() && !_value.isNull());
    _label->setText(hasValue ? text : _hint);
    _label->setProperty("role", hasValue ? QVariant() : QVariant(QStringLiteral("subtitle")));
    // Style sheet rules that test a property are not applied again when it changes; polishing anew
    // makes the role take effect.
    _label->style()->unpolish(_label);
    _label->style()->polish(_label);
    _label->setToolTip(hasValue ? text : QString());
    setToolTip(QStringLiteral("点击选择"));
}

DotButtonPopupMenu::DotButtonPopupMenu(std::vector<CustomDropdownMenuEntry> entries, QWidget* parent)
    : QToolButton(parent)
    , _entries(std::move(entries))
{
    setIcon(makeIcon(IconKind::more, theme::subtleText()));
    setProperty("iconButton", true);
    setToolTip(QStringLiteral("更多操作"));
    setCursor(Qt::PointingHandCursor);
    connect(this, &QToolButton::clicked, this, [this] { buildMenu()->popup(mapToGlobal(QPoint(0, height()))); });
}

QMenu* DotButtonPopupMenu::buildMenu()
{
    return buildEntryMenu(this, _entries, 100, [this](const QVariant& value) {
        if (onSelected)
            onSelected(value);
    });
}

} // namespace tarnis
