/*
 * Keeps a scene item in step with one model component: each change notification reruns `sync`,
 * repaints and then calls `onChanged`, until the destructor removes the listener.
 */
#include "canvas/ComponentItem.h"

#include "canvas/ItemPainters.h"

namespace tarnis {

ComponentItem::ComponentItem(DiagramComponentPtr component)
    : _component(std::move(component))
{
    _listener = _component->changed.add([this] {
        sync();
        update();
        if (onChanged)
            onChanged(*this);
    });
    sync();
}

ComponentItem::~ComponentItem()
{
    _component->changed.remove(_listener);
}

void ComponentItem::sync()
{
    const QSizeF now = size();
    // Qt must hear of a geometry change before `boundingRect` returns the new size, so
    // `_shownSize` is assigned only after the call.
    if (now != _shownSize) {
        prepareGeometryChange();
        _shownSize = now;
    }
    setPos(_component->position.x, _component->position.y);
    setZValue(static_cast<double>(_component->zOrder));
}

QRectF ComponentItem::boundingRect() const
{
    return {QPointF(0, 0), _shownSize};
}

void ComponentItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    paintUnknownComponent(*painter, boundingRect());
}

} // namespace tarnis
