/*
 * Paints a port whose handle swells under the pointer. Hover events start an animation, its values
 * land in _growth, and the next paint hands that number to the painter.
 */
#include "canvas/PortComponent.h"

#include "canvas/ItemPainters.h"
#include "workflow/element/NodeSlot.h"

namespace tarnis {

PortComponent::PortComponent(DiagramComponentPtr component)
    : ComponentItem(std::move(component))
{
    setAcceptHoverEvents(true);
    _grow.setDuration(200);
    QObject::connect(&_grow, &QVariantAnimation::valueChanged, [this](const QVariant& value) {
        _growth = value.toDouble();
        update();
    });
}

bool PortComponent::isInput() const
{
    // A component whose data is not a NodeSlot counts as no input.
    auto slot = component()->dataAs<NodeSlot>();
    return slot && slot->isInput;
}

QRectF PortComponent::boundingRect() const
{
    return portBounds(ComponentItem::boundingRect()); // room for the grown handle
}

void PortComponent::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    paintPort(*painter, ComponentItem::boundingRect(), _growth);
}

void PortComponent::_growTo(double growth)
{
    _grow.stop();
    // Starting from the present growth avoids a jump when the pointer turns back midway: leaving
    // at 0.4 shrinks from 0.4 to 0, again over 200 ms.
    _grow.setStartValue(_growth);
    _grow.setEndValue(growth);
    _grow.start();
}

void PortComponent::hoverEnterEvent(QGraphicsSceneHoverEvent*)
{
    _growTo(1.0);
}

void PortComponent::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    _growTo(0.0);
}

} // namespace tarnis
