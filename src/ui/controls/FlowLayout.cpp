/*
 * Flows items into rows. One routine, _arrange(), both measures and places: heightForWidth() runs
 * it without moving anything, setGeometry() runs it for real, so the promised height and the
 * actual rows agree. The layout owns its items until takeAt() hands one out.
 */
#include "controls/FlowLayout.h"

#include <QWidget>

namespace tarnis {

FlowLayout::FlowLayout(QWidget* parent, int spacing)
    : QLayout(parent)
    , _gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // Deleting a layout item does not delete the widget it wraps; that belongs to its parent
    // widget.
    for (QLayoutItem* item : _items)
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    _items.push_back(item);
}

int FlowLayout::count() const
{
    return static_cast<int>(_items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    // Qt walks a layout until it gets null, so an index out of range must return that.
    return index >= 0 && index < count() ? _items[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem* item = _items[static_cast<std::size_t>(index)];
    _items.erase(_items.begin() + index);
    return item;
}

int FlowLayout::heightForWidth(int width) const
{
    return _arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    // The minimum is the largest single item plus margins; the height of several rows comes from
    // heightForWidth().
    QSize size;
    for (const QLayoutItem* item : _items)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    _arrange(rect, true);
}

int FlowLayout::_arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem* item : _items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // Three 40 × 20 items in width 100 with gap 6 start at 0, 46 and 92; 92 + 40 exceeds 100,
        // so the third wraps to y = 26 and the height is 46. QRect's right() is one less than the
        // edge, hence the + 1. An item too wide for any row stays alone on its own.
        if (x + hint.width() > area.right() + 1 && lineHeight > 0) {
            x = area.x();
            y += lineHeight + _gap;
            lineHeight = 0;
        }
        if (apply) {
            item->setGeometry(QRect(QPoint(x, y), hint));
        }
        x += hint.width() + _gap;
        lineHeight = std::max(lineHeight, hint.height());
    }
    const QMargins margins = contentsMargins();
    return y + lineHeight - rect.y() + margins.bottom();
}

} // namespace tarnis
