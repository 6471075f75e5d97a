#pragma once

#include "canvas/CanvasItemTypes.h"
#include "canvas/ItemGeometry.h"

#include <QGraphicsItem>

#include <memory>

class QGraphicsProxyWidget;
class QPlainTextEdit;

namespace tarnis {

class WorkflowNode;

// The run result under a node: "运行成功", "正在运行" or "运行失败", folded or unfolded to show the output or
// the failure text. Placed 16 screen pixels under the node and scaled with the view.
class NodeResultComponent final : public QGraphicsItem {
public:
    static constexpr double kFoldedHeight = ResultBadgeGeometry::kFoldedHeight;
    static constexpr double kUnfoldedHeight = ResultBadgeGeometry::kUnfoldedHeight;

    explicit NodeResultComponent(std::shared_ptr<WorkflowNode> node);
    ~NodeResultComponent() override;

    const std::shared_ptr<WorkflowNode>& node() const { return _node; }
    // Follows the node's state and the node item's place; `scale` is the view's.
    void sync(const QRectF& nodeRect, double scale);
    QRectF foldButtonRect() const;
    // The text shown unfolded (the failure, or the output's text form).
    QString detailText() const;

    int type() const override { return kBadgeItem; }
    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    std::shared_ptr<WorkflowNode> _node;
    ResultBadgeGeometry _geometry;
    QGraphicsProxyWidget* _detail = nullptr;
    QPlainTextEdit* _detailText = nullptr;
};

} // namespace tarnis
