#pragma once

#include <QGraphicsItem>
#include <QPainterPath>

#include <functional>

namespace tarnis {

class LinkComponent;

// Every link at once, far out: below the block zoom the link items are hidden and this one item draws their lines
// in a few calls, so a frame with thousands of links in view visits one item instead of one per link. Links are
// not picked there; nodes still are.
class LinkLayer final : public QGraphicsItem {
public:
    using Visit = std::function<void(const std::function<void(const LinkComponent&)>&)>;

    // `visit` calls its argument with every link item of the scene.
    explicit LinkLayer(Visit visit);

    // A hidden link moved or changed: repaint, growing the bounds to hold it.
    void linkChanged(const LinkComponent& link);
    // Bounds from every link afresh (when the layer is shown).
    void refit();

    int type() const override { return UserType + 100; }
    QRectF boundingRect() const override { return _bounds; }
    // Nothing to pick: clicks go through to the nodes.
    QPainterPath shape() const override { return {}; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    Visit _visit;
    QRectF _bounds;
};

} // namespace tarnis
