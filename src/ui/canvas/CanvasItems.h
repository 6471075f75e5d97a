#pragma once

#include "diagram/DiagramComponent.h"

#include <QGraphicsItem>
#include <QVariantAnimation>

#include <memory>

class QGraphicsProxyWidget;
class QPlainTextEdit;

namespace tarnis {

class WorkflowNode;

// Stacking on the canvas: components by their zOrder, every link above them, result badges above the links.
namespace canvas_layer {
inline constexpr double kLink = 1e13;
inline constexpr double kBadge = 2e13;
inline constexpr double kOverlay = 3e13;
} // namespace canvas_layer

// Item types, so that the view tells its items apart without casts that try every class.
enum CanvasItemType {
    kNodeItem = QGraphicsItem::UserType + 1,
    kPortItem,
    kSpyItem,
    kOtherComponentItem,
    kLinkItem,
    kBadgeItem,
    kLinkDeleteItem,
};

// One component of the model on the canvas. It holds no data of its own: it reads the component as it paints and
// follows the component's own notifications.
class ComponentItem : public QGraphicsItem {
public:
    explicit ComponentItem(DiagramComponentPtr component);
    ~ComponentItem() override;
    ComponentItem(const ComponentItem&) = delete;
    ComponentItem& operator=(const ComponentItem&) = delete;

    const DiagramComponentPtr& component() const { return _component; }
    const std::string& componentId() const { return _component->id; }
    // Takes position, size and stacking from the component.
    virtual void sync();

    QRectF boundingRect() const override;
    int type() const override { return kOtherComponentItem; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // Called after sync when the component told of a change (the scene keeps badges in step).
    std::function<void(ComponentItem&)> onChanged;

protected:
    QSizeF size() const { return {_component->size.width, _component->size.height}; }

private:
    DiagramComponentPtr _component;
    QSizeF _shownSize;
    Listeners<>::Id _listener = 0;
};

// The white card of every node: rounded corners, a shadow that turns green while the node is selected, a 40-high
// header with the kind's icon, the name, the update icon of an outdated plugin node and the "更多操作" button.
class NodeComponentBody : public ComponentItem {
public:
    enum class HeaderPart { none, menu, update };
    static constexpr double kHeaderHeight = 40;
    static constexpr double kCornerRadius = 16;

    using ComponentItem::ComponentItem;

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
    // What the kind shows under the header.
    virtual void paintBody(QPainter&, const QRectF& /*below the header*/, const WorkflowNode&) {}
    static void paintTextLines(QPainter& painter, const QRectF& box, const QString& text, int maxLines);
};

class WorkflowComponent : public NodeComponentBody {
public:
    using NodeComponentBody::NodeComponentBody;

protected:
    void paintBody(QPainter& painter, const QRectF& box, const WorkflowNode& node) override;
};

class WorkflowComponentBegin : public NodeComponentBody {
public:
    using NodeComponentBody::NodeComponentBody;
};

class WorkflowComponentEnd : public NodeComponentBody {
public:
    using NodeComponentBody::NodeComponentBody;
};

class WorkflowComponentTable : public NodeComponentBody {
public:
    using NodeComponentBody::NodeComponentBody;

protected:
    void paintBody(QPainter& painter, const QRectF& box, const WorkflowNode& node) override;
};

class WorkflowComponentCondition : public NodeComponentBody {
public:
    using NodeComponentBody::NodeComponentBody;

protected:
    void paintBody(QPainter& painter, const QRectF& box, const WorkflowNode& node) override;
};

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
    QVariantAnimation _grow;
    double _growth = 0; // 0 at rest, 1 fully grown
};

// The loose end of a link being drawn: invisible, and transparent to the pointer.
class SpyPointComponent : public ComponentItem {
public:
    explicit SpyPointComponent(DiagramComponentPtr component);
    int type() const override { return kSpyItem; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
};

// A link: its polyline in the link's style, the arrow at the target and, while shown, its joints.
class LinkComponent final : public QGraphicsItem {
public:
    static constexpr double kJointRadius = 8;

    explicit LinkComponent(DiagramLinkPtr link, bool toSpyPoint);
    ~LinkComponent() override;
    LinkComponent(const LinkComponent&) = delete;
    LinkComponent& operator=(const LinkComponent&) = delete;

    const DiagramLinkPtr& link() const { return _link; }
    bool toSpyPoint() const { return _toSpyPoint; }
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
    QPolygonF _points;
    QRectF _bounds;
    QPainterPath _shape;
    Listeners<>::Id _listener = 0;
};

// The round red button that deletes the selected link; it keeps its size whatever the zoom.
class LinkDeleteButton final : public QGraphicsItem {
public:
    LinkDeleteButton();
    int type() const override { return kLinkDeleteItem; }
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
};

// The run result under a node: "运行成功", "正在运行" or "运行失败", folded or unfolded to show the output or the
// failure text. Placed 16 screen pixels under the node and scaled with the view.
class NodeResultComponent final : public QGraphicsItem {
public:
    static constexpr double kFoldedHeight = 52;
    static constexpr double kUnfoldedHeight = 352;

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
    QSizeF _size;
    QGraphicsProxyWidget* _detail = nullptr;
    QPlainTextEdit* _detailText = nullptr;
};

// The card and its shadow, shared by node cards and result badges.
enum class CardShadow { grey, green, red };
void paintCard(QPainter& painter, const QRectF& rect, CardShadow shadow, bool simple);

} // namespace tarnis
