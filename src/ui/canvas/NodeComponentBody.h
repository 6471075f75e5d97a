#pragma once

#include "canvas/ComponentItem.h"
#include "canvas/ItemGeometry.h"

#include <memory>

namespace tarnis {

class WorkflowNode;

// The white card of every node: rounded corners, a shadow that turns green while the node is selected, a 40-high
// header with the kind's icon, the name, the update icon of an outdated plugin node and the "更多操作" button, and
// under it what the kind's face shows (nodeCardFace).
class NodeComponentBody : public ComponentItem {
public:
    enum class HeaderPart { none, menu, update };
    static constexpr double kHeaderHeight = NodeCardGeometry::kHeaderHeight;
    static constexpr double kCornerRadius = NodeCardGeometry::kCornerRadius;

    explicit NodeComponentBody(DiagramComponentPtr component);

    std::shared_ptr<WorkflowNode> node() const;
    int type() const override { return kNodeItem; }
    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // The header button under a point in item coordinates.
    HeaderPart headerPartAt(const QPointF& local) const;
    QRectF menuButtonRect() const;
    QRectF updateButtonRect() const;
    bool showsMenu() const;
    bool showsUpdate() const;

protected:
    // The tooltip says what the node still lacks, when it lacks something.
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;

private:
    NodeCardGeometry _geometry() const;
};

} // namespace tarnis
