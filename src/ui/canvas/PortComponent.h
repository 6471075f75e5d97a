#pragma once

#include "canvas/ComponentItem.h"

#include <QVariantAnimation>

namespace tarnis {

// A port: a 12 × 12 handle that grows to 1.2 times its size and shows "+" while the pointer is over it.
class PortComponent : public ComponentItem {
public:
    explicit PortComponent(DiagramComponentPtr component);

    int type() const override { return kPortItem; }
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    bool isInput() const;

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    void _growTo(double growth);

    QVariantAnimation _grow;
    double _growth = 0; // 0 at rest, 1 fully grown
};

} // namespace tarnis
