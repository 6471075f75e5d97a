#pragma once

#include "canvas/CanvasItemTypes.h"
#include "canvas/ItemGeometry.h"
#include "diagram/DiagramComponent.h"

#include <QGraphicsItem>

namespace tarnis {

// A link: its polyline in the link's style, the arrow at the target and, while shown, its joints.
class LinkComponent final : public QGraphicsItem {
public:
    static constexpr double kJointRadius = LinkGeometry::kJointRadius;

    explicit LinkComponent(DiagramLinkPtr link, bool toSpyPoint);
    ~LinkComponent() override;
    LinkComponent(const LinkComponent&) = delete;
    LinkComponent& operator=(const LinkComponent&) = delete;

    const DiagramLinkPtr& link() const { return _link; }
    bool toSpyPoint() const { return _toSpyPoint; }
    const LinkGeometry& geometry() const { return _geometry; }
    void sync();
    // The index of the joint (a middle point) under a point in canvas units, or -1.
    int jointAt(const QPointF& point) const;

    int type() const override { return kLinkItem; }
    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    DiagramLinkPtr _link;
    bool _toSpyPoint;
    LinkGeometry _geometry;
    Listeners<>::Id _listener = 0;
};

} // namespace tarnis
