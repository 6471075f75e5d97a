#pragma once

#include "canvas/CanvasItemTypes.h"

#include <QGraphicsItem>

namespace tarnis {

// The round red button that deletes the selected link; it keeps its size whatever the zoom.
class LinkDeleteButton final : public QGraphicsItem {
public:
    LinkDeleteButton();
    int type() const override { return kLinkDeleteItem; }
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
};

} // namespace tarnis
