/*
 * Keeps a link's scene item in step with its model: a change signal runs sync, which recomputes
 * the cached geometry that painting, bounds and joint lookup all read.
 */
#include "canvas/LinkComponent.h"

#include "canvas/CanvasScene.h"
#include "canvas/ItemPainters.h"

namespace tarnis {

LinkComponent::LinkComponent(DiagramLinkPtr link, bool toSpyPoint)
    : _link(std::move(link))
    , _toSpyPoint(toSpyPoint)
{
    setZValue(canvas_layer::kLink);
    _listener = _link->changed.add([this] { sync(); });
    sync();
}

LinkComponent::~LinkComponent()
{
    // The listener holds a bare `this`, and the shared link may outlive the item.
    _link->changed.remove(_listener);
}

void LinkComponent::sync()
{
    // Must come before _geometry changes, as the scene still indexes the item by its old bounds.
    prepareGeometryChange();
    _geometry = LinkGeometry::of(*_link, _toSpyPoint);
    update();
    // Far out the scene's link layer draws the hidden link.
    if (!isVisible()) {
        if (auto* canvas = dynamic_cast<CanvasScene*>(scene()))
            canvas->hiddenLinkChanged(*this);
    }
}

int LinkComponent::jointAt(const QPointF& point) const
{
    return _link->jointsVisible ? _geometry.jointAt(point) : -1;
}

QRectF LinkComponent::boundingRect() const
{
    return _geometry.bounds;
}

QPainterPath LinkComponent::shape() const
{
    return _geometry.shape;
}

void LinkComponent::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    paintLink(*painter, *_link, _geometry);
}

} // namespace tarnis
