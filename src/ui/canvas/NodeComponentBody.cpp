/*
 * The card item of a node: it turns the node's current state into geometry and content and hands
 * them to the shared painters. Nothing is cached, so the face is asked for anew on each detailed
 * paint, hover and header lookup. Hit tests and painting build the same NodeCardGeometry from
 * size, menu and update flags, which keeps the buttons clickable where they are drawn.
 */
#include "canvas/NodeComponentBody.h"

#include "canvas/ItemPainters.h"
#include "controls/Theme.h"
#include "workflow/element/WorkflowNode.h"

#include <QPainter>

namespace tarnis {

namespace {

// A red dot on the card's left edge, beside its header, where editors mark a breakpoint.
void paintBreakpointMark(QPainter& painter)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(theme::danger());
    // Centred on the card's left edge, halfway down the 40-high header.
    painter.drawEllipse(QPointF(0, 20), 7, 7);
    painter.restore();
}

} // namespace

NodeComponentBody::NodeComponentBody(DiagramComponentPtr component)
    : ComponentItem(std::move(component))
{
    setAcceptHoverEvents(true);
}

std::shared_ptr<WorkflowNode> NodeComponentBody::node() const
{
    return component()->dataAs<WorkflowNode>();
}

QRectF NodeComponentBody::boundingRect() const
{
    // Asked for on every frame and lookup: the bounds depend on the size alone, never on the card's face.
    return NodeCardGeometry {size()}.bounds();
}

QPainterPath NodeComponentBody::shape() const
{
    QPainterPath path;
    path.addRect(ComponentItem::boundingRect()); // the card, not its shadow
    return path;
}

bool NodeComponentBody::showsMenu() const
{
    auto shown = node();
    return shown && nodeCardMenu(shown->type());
}

bool NodeComponentBody::showsUpdate() const
{
    // The component may carry no WorkflowNode; such a card offers no buttons.
    auto shown = node();
    return shown && nodeCardFace(*shown).outdated;
}

NodeCardGeometry NodeComponentBody::_geometry() const
{
    return {size(), showsMenu(), showsUpdate()};
}

QRectF NodeComponentBody::menuButtonRect() const
{
    return _geometry().menuButton();
}

QRectF NodeComponentBody::updateButtonRect() const
{
    return _geometry().updateButton();
}

NodeComponentBody::HeaderPart NodeComponentBody::headerPartAt(const QPointF& local) const
{
    // Built once for both tests, since each build asks for the node's face.
    const NodeCardGeometry geometry = _geometry();
    if (geometry.menu && geometry.menuButton().contains(local))
        return HeaderPart::menu;
    if (geometry.update && geometry.updateButton().contains(local))
        return HeaderPart::update;
    return HeaderPart::none;
}

void NodeComponentBody::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    auto shown = node();
    const QString missing = shown ? nodeCardFace(*shown).missing : QString();
    // Set on every entry, so an empty text clears the tooltip once the settings are complete.
    setToolTip(missing.isEmpty() ? QString() : QStringLiteral("缺少设置：") + missing);
    ComponentItem::hoverEnterEvent(event);
}

void NodeComponentBody::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const double scale = painter->worldTransform().m11();
    auto shown = node();
    if (scale < kBlockScale) {
        // Nothing of the card's text shows: neither its name nor its face is worked out.
        painter->setRenderHint(QPainter::Antialiasing, false);
        paintNodeBlock(*painter, NodeCardGeometry {size()}.card(), shown && shown->highlighted);
        if (shown && shown->breakpoint)
            paintBreakpointMark(*painter);
        return;
    }
    const bool simple = scale < kDetailScale;
    if (!shown) {
        // Without a node an empty card is still drawn, so the component stays visible.
        paintNodeCard(*painter, {size()}, nullptr, false, simple);
        return;
    }
    NodeCardContent content{QString::fromStdString(shown->name), nodeTypeIcon(shown->type()), {}};
    // The face is worked out only when its text will be drawn; in a simple card it stays empty.
    if (!simple)
        content.face = nodeCardFace(*shown);
    // Takes the update flag from the face already at hand, where showsUpdate would work it out a
    // second time.
    const NodeCardGeometry geometry{size(), nodeCardMenu(shown->type()), content.face.outdated};
    paintNodeCard(*painter, geometry, &content, shown->highlighted, simple);
    // Drawn last so that the card doesn't cover it.
    if (shown->breakpoint)
        paintBreakpointMark(*painter);
}

} // namespace tarnis
