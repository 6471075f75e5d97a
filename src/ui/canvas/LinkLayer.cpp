/*
 * Draws the links of the whole scene as one item, reaching them through the visitor given at
 * construction. Its bounds only grow as single links change; refit is what shrinks them again, by
 * visiting every link.
 */
#include "canvas/LinkLayer.h"

#include "canvas/CanvasItemTypes.h"
#include "canvas/ItemPainters.h"
#include "canvas/LinkComponent.h"

#include <QPainter>

#include <algorithm>
#include <vector>

namespace tarnis {

LinkLayer::LinkLayer(Visit visit)
    : _visit(std::move(visit))
{
    setZValue(canvas_layer::kLink);
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
}

void LinkLayer::linkChanged(const LinkComponent& link)
{
    const QRectF bounds = link.boundingRect();
    // A change inside the known bounds needs only a repaint, which spares the scene a new index
    // entry.
    if (!_bounds.contains(bounds)) {
        prepareGeometryChange();
        _bounds = _bounds.united(bounds);
    }
    update();
}

void LinkLayer::refit()
{
    QRectF bounds;
    _visit([&](const LinkComponent& link) { bounds = bounds.united(link.boundingRect()); });
    prepareGeometryChange();
    _bounds = bounds;
    update();
}

void LinkLayer::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // Links of one look share a pen and go to the device in one call; the few that look otherwise (another colour,
    // a dash, a width that shows) are drawn one by one.
    const double scale = painter->worldTransform().m11();
    const DiagramLinkStyle standard = DiagramLinkStyle::standard();
    std::vector<QLineF> lines;
    lines.reserve(1024);
    _visit([&](const LinkComponent& item) {
        const DiagramLink& link = *item.link();
        const DiagramLinkStyle& style = link.style;
        const QPolygonF& points = item.geometry().points;
        if (points.size() < 2)
            return;
        // The shared pen is one pixel wide, so a link qualifies only while its scaled width is at
        // most 1: a width of 2 does up to scale 0.5.
        if (style.color.argb != standard.color.argb || style.lineType != DiagramLineType::solid
            || style.lineWidth * scale > 1) {
            paintLink(*painter, link, item.geometry());
            return;
        }
        for (int i = 0; i + 1 < points.size(); ++i)
            lines.emplace_back(points[i], points[i + 1]);
    });
    QPen pen(QColor::fromRgba(standard.color.argb), 1);
    pen.setCosmetic(true);
    // Set after the visit, because paintLink changes the painter's pen and hints.
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(pen);
    painter->drawLines(lines.data(), static_cast<int>(lines.size()));
}

} // namespace tarnis
