/*
 * Works out link outlines, port handles and name room from sizes and points, keeping no state.
 * `LinkGeometry::of` copies the link's points, so its result must be rebuilt when they change.
 */
#include "canvas/ItemGeometry.h"

#include "diagram/DiagramComponent.h"

#include <QPainterPathStroker>

#include <algorithm>

namespace tarnis {

QRectF NodeCardGeometry::nameBox() const
{
    // The update button sits left of the menu button, so its limit wins. At width 200 with both,
    // right is 200 - 62 - 2 = 136, leaving 98.
    double right = size.width() - 12;
    if (menu)
        right = menuButton().left() - 2;
    if (update)
        right = updateButton().left() - 2;
    return {38, 0, std::max(0.0, right - 38), kHeaderHeight};
}

QRectF portHandle(const QRectF& base, double growth)
{
    const double factor = 1 + 0.2 * growth;
    return {base.center() - QPointF(base.width() * factor / 2, base.height() * factor / 2), base.size() * factor};
}

QRectF portBounds(const QRectF& base)
{
    // A tenth per side covers the handle at growth 1, plus one unit: width 10 gives 14.
    return base.adjusted(-base.width() * 0.1 - 1, -base.height() * 0.1 - 1, base.width() * 0.1 + 1,
        base.height() * 0.1 + 1);
}

LinkGeometry LinkGeometry::of(const DiagramLink& link, bool toSpyPoint)
{
    LinkGeometry geometry;
    geometry.points.reserve(static_cast<int>(link.points.size()));
    for (const auto& point : link.points)
        geometry.points << QPointF(point.x, point.y);
    QPainterPath path;
    path.addPolygon(geometry.points);
    QPainterPathStroker stroker;
    // The width spans both sides: a line width of 2 gives 14, so 7 either side.
    stroker.setWidth(2 * (link.style.lineWidth + 5));
    // The link being drawn must not take the pointer from the port under it.
    geometry.shape = toSpyPoint ? QPainterPath() : stroker.createStroke(path);
    const double margin = std::max(kJointRadius, link.style.arrowSize * 2) + link.style.lineWidth + 6;
    geometry.bounds = geometry.points.boundingRect().adjusted(-margin, -margin, margin, margin);
    return geometry;
}

int LinkGeometry::jointAt(const QPointF& point) const
{
    // End points are not joints, so a two-point link gives -1.
    for (int i = 1; i + 1 < points.size(); ++i) {
        if (QLineF(points[i], point).length() <= kJointRadius)
            return i;
    }
    return -1;
}

bool clipToRect(QLineF& line, const QRectF& rect)
{
    // The part from t0 to t1 is still inside. For (-10, 5) to (30, 5) and a rectangle 20 wide, 10
    // high at the origin, they end as 0.25 and 0.75.
    double t0 = 0;
    double t1 = 1;
    const double dx = line.dx();
    const double dy = line.dy();
    const double p[] = {-dx, dx, -dy, dy};
    const double q[] = {line.x1() - rect.left(), rect.right() - line.x1(), line.y1() - rect.top(),
        rect.bottom() - line.y1()};
    for (int i = 0; i < 4; ++i) {
        // The segment runs parallel to this edge, so there is no crossing to divide for; negative
        // q means wholly outside.
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    const QPointF start = line.p1();
    line = QLineF(start + QPointF(dx * t0, dy * t0), start + QPointF(dx * t1, dy * t1));
    return true;
}

} // namespace tarnis
