/*
 * Draws the diagram as graphics items: cards for nodes, handles for ports, lines for links, a
 * delete button and result badges. Component and link items listen to their model object; a change
 * runs sync, which copies the geometry into the item. Sizes and bounds are kept as copies because
 * the scene must be told before they change. Cards, ports and links look at the painter's zoom and
 * leave out detail when it is small. Result badges register no listener here, so their sync has to
 * be called with the node's rectangle and the current scale.
 */
#include "canvas/CanvasItems.h"

#include "common/Value.h"
#include "controls/Icons.h"
#include "controls/Theme.h"
#include "node/WorkflowNodeBrowser.h"
#include "node/WorkflowNodeCondition.h"
#include "node/WorkflowNodePlugin.h"
#include "node/WorkflowNodeTable.h"
#include "workflow/element/NodeSlot.h"
#include "workflow/element/WorkflowNode.h"
#include "workflow/element/WorkflowRunContext.h"

#include <QFontMetricsF>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPlainTextEdit>
#include <QStyleOptionGraphicsItem>
#include <QTextLayout>
#include <QtMath>
#include <qdrawutil.h>

#include <cmath>

namespace tarnis {

namespace {

// Below this zoom a card is a plain shape: text could not be read and would only cost frames.
constexpr double kDetailScale = 0.35;
// Used for the shadow patch, for placing it and for the bounding rectangles of cards and badges.
// These must agree, or part of the shadow falls outside the area the scene repaints.
constexpr double kShadowMargin = 10;

// The size is in the item's own units, so text grows and shrinks with the zoom.
QFont canvasFont(int pixelSize, bool bold = false)
{
    QFont font(theme::fontFamily());
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// The shadow of a rounded card as a nine-patch, drawn once per tone: a blur per card and frame would cost too much
// on large workflows.
const QPixmap& shadowPatch(CardShadow shadow)
{
    // Indexed by the enum value, so a further tone needs a larger array as well as its own colour
    // below. A patch is null until its first use and then stays for the life of the program.
    static QPixmap patches[3];
    QPixmap& patch = patches[static_cast<int>(shadow)];
    if (!patch.isNull())
        return patch;
    const int m = static_cast<int>(kShadowMargin);
    const int r = static_cast<int>(NodeComponentBody::kCornerRadius);
    // Each corner takes margin plus radius, and the 2 extra pixels are the middle that gets
    // stretched. With a margin of 10 and a radius of, say, 8 the side is 2 * 18 + 2 = 38.
    const int side = 2 * (m + r) + 2;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QColor tone = shadow == CardShadow::green ? QColor(0x4C, 0xAF, 0x50)
        : shadow == CardShadow::red           ? QColor(0xE0, 0x4F, 0x4F)
                                              : QColor(0, 0, 0);
    const double strength = shadow == CardShadow::grey ? 0.05 : 0.12;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Nested rounded rectangles of falling strength make a soft edge.
    for (int i = m; i >= 1; --i) {
        const double fall = 1.0 - static_cast<double>(i) / (m + 1);
        tone.setAlphaF(strength * fall * fall);
        painter.setBrush(tone);
        // The top edge sits one pixel lower than the inset of the other three sides, which makes
        // the shadow weigh slightly downwards.
        const QRectF box(m - i, m - i + 1, side - 2 * (m - i), side - 2 * (m - i) - 1);
        painter.drawRoundedRect(box, r + i, r + i);
    }
    painter.end();
    patch = QPixmap::fromImage(image);
    return patch;
}

// Cuts a segment to a rectangle (Liang-Barsky); false when nothing of it lies inside.
bool clipToRect(QLineF& line, const QRectF& rect)
{
    // t0 and t1 bound the visible part as fractions of the segment, and each side of the rectangle
    // can only narrow them. A segment from (-10, 5) to (10, 5) against a 10 by 10 rectangle at the
    // origin gets t0 = 10/20 = 0.5 from the left side and keeps t1 = 1, so (0, 5) to (10, 5)
    // remains.
    double t0 = 0;
    double t1 = 1;
    const double dx = line.dx();
    const double dy = line.dy();
    const double p[] = {-dx, dx, -dy, dy};
    const double q[] = {line.x1() - rect.left(), rect.right() - line.x1(), line.y1() - rect.top(),
        rect.bottom() - line.y1()};
    for (int i = 0; i < 4; ++i) {
        // The segment runs parallel to this side: it lies either wholly beyond it or is not cut by
        // it, and there is no t to divide out.
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        // A negative p means the segment enters through this side, so it can only raise the start;
        // a positive one means it leaves and can only lower the end.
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

// Reads the horizontal factor of the whole transform as the zoom, which holds as long as the view
// is neither rotated nor sheared.
double viewScale(const QStyleOptionGraphicsItem* option, QPainter* painter)
{
    Q_UNUSED(option);
    return painter->worldTransform().m11();
}

} // namespace

// Shared by node cards and result badges. The rectangle is the card alone; the shadow is painted
// outside it, so callers need bounds that are wider by the shadow margin.
void paintCard(QPainter& painter, const QRectF& rect, CardShadow shadow, bool simple)
{
    if (!simple) {
        const QPixmap& patch = shadowPatch(shadow);
        // Must equal the corner size used in shadowPatch. The corners then keep their size and
        // only the two middle pixels are stretched to the length of the card.
        const int edge = static_cast<int>(kShadowMargin + NodeComponentBody::kCornerRadius);
        const QRect target = rect.adjusted(-kShadowMargin, -kShadowMargin, kShadowMargin, kShadowMargin).toRect();
        const QMargins margins(edge, edge, edge, edge);
        qDrawBorderPixmap(&painter, target, margins, patch);
    }
    // When simple, no shadow is drawn, so a thick green outline takes its place as the mark of a
    // selected card.
    painter.setPen(simple && shadow == CardShadow::green ? QPen(QColor(0x4C, 0xAF, 0x50), 4) : QPen(theme::border(), 1));
    painter.setBrush(theme::surface());
    if (simple && painter.worldTransform().m11() < 0.2)
        painter.drawRect(rect); // corners of a pixel or two
    else
        painter.drawRoundedRect(rect, NodeComponentBody::kCornerRadius, NodeComponentBody::kCornerRadius);
}

// ---- ComponentItem ----

ComponentItem::ComponentItem(DiagramComponentPtr component)
    : _component(std::move(component))
{
    // The callback holds this, so the destructor has to remove it, or a later change of the
    // component would call into a deleted item. onChanged runs last and therefore sees the item
    // already moved and resized.
    _listener = _component->changed.add([this] {
        sync();
        update();
        if (onChanged)
            onChanged(*this);
    });
    sync();
}

ComponentItem::~ComponentItem()
{
    _component->changed.remove(_listener);
}

// Copies position, size and stacking from the component. The component already has its new size
// when this runs, so boundingRect answers from _shownSize, which changes only after
// prepareGeometryChange; otherwise the scene's index would hold a stale rectangle.
void ComponentItem::sync()
{
    const QSizeF now = size();
    if (now != _shownSize) {
        prepareGeometryChange();
        _shownSize = now;
    }
    setPos(_component->position.x, _component->position.y);
    setZValue(static_cast<double>(_component->zOrder));
}

QRectF ComponentItem::boundingRect() const
{
    return {QPointF(0, 0), _shownSize};
}

void ComponentItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // A component the designer does not know: an empty box.
    painter->setPen(QPen(theme::border(), 1, Qt::DashLine));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(boundingRect());
}

// ---- NodeComponentBody ----

std::shared_ptr<WorkflowNode> NodeComponentBody::node() const
{
    return component()->dataAs<WorkflowNode>();
}

// Wider than the card by the shadow on each side. Hit testing goes by shape, so the shadow does
// not catch the pointer.
QRectF NodeComponentBody::boundingRect() const
{
    return ComponentItem::boundingRect().adjusted(-kShadowMargin, -kShadowMargin, kShadowMargin, kShadowMargin);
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
    return shown && shown->type() != WorkflowNodeType::start && shown->type() != WorkflowNodeType::end;
}

bool NodeComponentBody::showsUpdate() const
{
    auto plugin = std::dynamic_pointer_cast<WorkflowNodePlugin>(node());
    return plugin && plugin->isPluginMethodOld();
}

QRectF NodeComponentBody::menuButtonRect() const
{
    const double w = size().width();
    return {w - 36, 8, 24, 24};
}

// Takes the place of the menu button when there is none. On a card 200 wide the menu starts at 164
// and this button at 138, which leaves 2 units between them; without a menu this one starts at
// 164.
QRectF NodeComponentBody::updateButtonRect() const
{
    const double w = size().width();
    return {w - (showsMenu() ? 62 : 36), 8, 24, 24};
}

// Expects a point in item coordinates. Visibility is tested before the rectangle, because the
// rectangles exist even for buttons that are not shown.
NodeComponentBody::HeaderPart NodeComponentBody::headerPartAt(const QPointF& local) const
{
    if (showsMenu() && menuButtonRect().contains(local))
        return HeaderPart::menu;
    if (showsUpdate() && updateButtonRect().contains(local))
        return HeaderPart::update;
    return HeaderPart::none;
}

// Paints the card, then the header from both ends towards the middle, and hands the area below the
// header to paintBody, which the subclasses fill. A component without a node, or any card at low
// zoom, stops after the card.
void NodeComponentBody::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    auto shown = node();
    const QRectF card(QPointF(0, 0), size());
    const bool simple = viewScale(option, painter) < kDetailScale;
    painter->setRenderHint(QPainter::Antialiasing, !simple);
    const bool selected = shown && shown->highlighted;
    paintCard(*painter, card, selected ? CardShadow::green : CardShadow::grey, simple);
    if (!shown || simple)
        return;
    painter->setRenderHint(QPainter::TextAntialiasing);
    paintIcon(*painter, nodeTypeIcon(shown->type()), theme::accentStrong(), QRectF(14, 12, 16, 16));
    // Right limit of the name; each button shown pulls it further left. On a card 200 wide it goes
    // from 188 to 162 with the menu and to 136 with the update button as well, so the name gets
    // 136 - 38 = 98 units.
    double right = card.width() - 12;
    if (showsMenu()) {
        paintIcon(*painter, IconKind::more, theme::subtleText(), menuButtonRect().adjusted(4, 4, -4, -4));
        right = menuButtonRect().left() - 2;
    }
    if (showsUpdate()) {
        paintIcon(*painter, IconKind::refresh, theme::danger(), updateButtonRect().adjusted(4, 4, -4, -4));
        right = updateButtonRect().left() - 2;
    }
    painter->setFont(canvasFont(14, true));
    painter->setPen(theme::text());
    // The width is held at zero or above, since a narrow card with both buttons could bring the
    // limit left of 38.
    const QRectF nameBox(38, 0, std::max(0.0, right - 38), kHeaderHeight);
    const QString name = QFontMetricsF(painter->font()).elidedText(
        QString::fromStdString(shown->name), Qt::ElideRight, nameBox.width());
    painter->drawText(nameBox, Qt::AlignVCenter | Qt::AlignLeft, name);
    paintBody(*painter, QRectF(0, kHeaderHeight, card.width(), card.height() - kHeaderHeight), *shown);
}

// Breaks the text with QTextLayout but draws the pieces itself, so that the last visible line can
// be shortened with an ellipsis. Words are broken only where a single one is wider than the box.
void NodeComponentBody::paintTextLines(QPainter& painter, const QRectF& box, const QString& text, int maxLines)
{
    if (text.isEmpty())
        return;
    const QFont font = canvasFont(12);
    painter.setFont(font);
    painter.setPen(theme::subtleText());
    const QRectF inner = box.adjusted(16, 2, -16, -4);
    QFontMetricsF metrics(font);
    QTextLayout layout(text, font);
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(textOption);
    layout.beginLayout();
    double y = inner.top();
    int lines = 0;
    QStringList shown;
    while (lines < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(inner.width());
        shown << text.mid(line.textStart(), line.textLength());
        ++lines;
    }
    // Asks for one line beyond those kept, just to learn whether text is left over. It has to come
    // before endLayout, which closes the layout to new lines.
    const bool more = layout.createLine().isValid();
    layout.endLayout();
    for (int i = 0; i < shown.size(); ++i) {
        QString line = shown[i];
        // The broken line may fit the box exactly and would then show no sign of the text that
        // follows. With the ellipsis added first, elidedText either keeps it or cuts the line
        // until one fits.
        if (i == shown.size() - 1 && more)
            line = metrics.elidedText(line + QStringLiteral("…"), Qt::ElideRight, inner.width());
        painter.drawText(QRectF(inner.left(), y, inner.width(), metrics.height()), Qt::AlignLeft, line.trimmed());
        y += metrics.height() + 2;
    }
}

// The cast decides what is shown: a browser node gets up to two lines of text, and for other nodes
// the body stays empty.
void WorkflowComponent::paintBody(QPainter& painter, const QRectF& box, const WorkflowNode& node)
{
    if (const auto* browser = dynamic_cast<const WorkflowNodeBrowser*>(&node))
        paintTextLines(painter, box, QString::fromStdString(browser->bodyString().value_or("")), 2);
}

void WorkflowComponentTable::paintBody(QPainter& painter, const QRectF& box, const WorkflowNode& node)
{
    if (const auto* table = dynamic_cast<const WorkflowNodeTable*>(&node))
        paintTextLines(painter, box, QString::fromStdString(table->bodyString()), 2);
}

void WorkflowComponentCondition::paintBody(QPainter& painter, const QRectF& box, const WorkflowNode& node)
{
    const auto* condition = dynamic_cast<const WorkflowNodeCondition*>(&node);
    if (!condition)
        return;
    const QFont labelFont = canvasFont(13, true);
    const QFont summaryFont = canvasFont(12);
    QFontMetricsF summaryMetrics(summaryFont);
    // Rows are 40 units high and counted from the top of the body, so row 2 starts at 80. On a
    // card 200 wide the label starts at 16 and the summary runs from 70 to 176. A null slot leaves
    // the label alone.
    auto row = [&](int index, const QString& label, const NodeSlotPtr& slot) {
        const QRectF line(box.left() + 16, box.top() + 40.0 * index, box.width() - 40, 40);
        painter.setFont(labelFont);
        painter.setPen(theme::text());
        painter.drawText(QRectF(line.left(), line.top(), 50, 40), Qt::AlignVCenter | Qt::AlignLeft, label);
        if (!slot)
            return;
        painter.setFont(summaryFont);
        painter.setPen(theme::subtleText());
        const QRectF summaryBox(line.left() + 54, line.top(), line.width() - 54, 40);
        painter.drawText(summaryBox, Qt::AlignVCenter | Qt::AlignLeft,
            summaryMetrics.elidedText(QString::fromStdString(slot->snapshot()), Qt::ElideRight, summaryBox.width()));
    };
    int index = 0;
    for (const auto& slot : condition->outSlots) {
        row(index, index == 0 ? QStringLiteral("如果") : QStringLiteral("否则如果"), slot);
        ++index;
    }
    // index now equals the number of condition slots, so the else row follows directly below them:
    // with two slot rows at 0 and 40 it stands at 80, and without any slots it is the first row.
    row(index, QStringLiteral("否则"), condition->elseSlot());
}

// ---- PortComponent ----

PortComponent::PortComponent(DiagramComponentPtr component)
    : ComponentItem(std::move(component))
{
    setAcceptHoverEvents(true);
    _grow.setDuration(200);
    // Capturing this without a context object works because the animation is a member and ends
    // together with the item.
    QObject::connect(&_grow, &QVariantAnimation::valueChanged, [this](const QVariant& value) {
        _growth = value.toDouble();
        update();
    });
}

bool PortComponent::isInput() const
{
    auto slot = component()->dataAs<NodeSlot>();
    return slot && slot->isInput;
}

QRectF PortComponent::boundingRect() const
{
    // Room for the grown handle.
    const QRectF base = ComponentItem::boundingRect();
    // The handle grows by 20 percent about its centre, thus 10 percent to each side, and the extra
    // unit covers half the pen. A port 20 wide reaches 24 when grown and gets 26 here.
    return base.adjusted(-base.width() * 0.1 - 1, -base.height() * 0.1 - 1, base.width() * 0.1 + 1,
        base.height() * 0.1 + 1);
}

void PortComponent::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (painter->worldTransform().m11() < kDetailScale)
        return; // a pixel or two: the links show where the ports are
    const QRectF base = ComponentItem::boundingRect();
    const double factor = 1 + 0.2 * _growth;
    const QRectF handle(base.center() - QPointF(base.width() * factor / 2, base.height() * factor / 2),
        base.size() * factor);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(theme::accentStrong(), 1.5));
    // Filled as soon as it begins to grow, while the plus sign below waits until growth has passed
    // one half.
    painter->setBrush(_growth > 0 ? theme::accentStrong() : theme::surface());
    painter->drawEllipse(handle);
    if (_growth > 0.5) {
        painter->setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = handle.center();
        const double arm = handle.width() * 0.28;
        painter->drawLine(c - QPointF(arm, 0), c + QPointF(arm, 0));
        painter->drawLine(c - QPointF(0, arm), c + QPointF(0, arm));
    }
}

void PortComponent::hoverEnterEvent(QGraphicsSceneHoverEvent*)
{
    // Starts from the present growth, not from zero, so a pointer that returns while the handle is
    // still shrinking does not make it jump. Leaving works the same way in reverse.
    _grow.stop();
    _grow.setStartValue(_growth);
    _grow.setEndValue(1.0);
    _grow.start();
}

void PortComponent::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    _grow.stop();
    _grow.setStartValue(_growth);
    _grow.setEndValue(0.0);
    _grow.start();
}

// ---- SpyPointComponent ----

SpyPointComponent::SpyPointComponent(DiagramComponentPtr component)
    : ComponentItem(std::move(component))
{
    // The loose end follows the pointer and lies right under it. Taking no buttons and no hover
    // lets those events reach the port beneath, which is the one the user aims at.
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
}

// ---- LinkComponent ----

LinkComponent::LinkComponent(DiagramLinkPtr link, bool toSpyPoint)
    : _link(std::move(link))
    , _toSpyPoint(toSpyPoint)
{
    setZValue(canvas_layer::kLink);
    // As with components, the callback holds this and is removed in the destructor. The call to
    // sync after it fills the geometry before the first paint.
    _listener = _link->changed.add([this] { sync(); });
    sync();
}

LinkComponent::~LinkComponent()
{
    _link->changed.remove(_listener);
}

// Rebuilds the points, the hit shape and the bounds from the link on each change. paint and
// jointAt work on the copied points, while style and joint visibility are read from the link when
// needed.
void LinkComponent::sync()
{
    QPolygonF points;
    points.reserve(static_cast<int>(_link->points.size()));
    for (const auto& point : _link->points)
        points << QPointF(point.x, point.y);
    // Announced without comparing old and new points; it must come before _bounds is replaced, so
    // that the scene also repaints where the link used to be.
    prepareGeometryChange();
    _points = points;
    QPainterPath path;
    path.addPolygon(_points);
    QPainterPathStroker stroker;
    stroker.setWidth(2 * (_link->style.lineWidth + 5));
    // A link to the spy point gets an empty shape, so it cannot be hit and does not cover the port
    // the drawing is meant to end on.
    _shape = _toSpyPoint ? QPainterPath() : stroker.createStroke(path);
    // Leaves room for what sticks out beyond the points: joint handles or an arrow head, which is
    // twice the arrow size long, plus the pen.
    const double margin = std::max(kJointRadius, _link->style.arrowSize * 2) + _link->style.lineWidth + 6;
    _bounds = _points.boundingRect().adjusted(-margin, -margin, margin, margin);
    update();
}

// Returns an index into all the points of the link, ends included, or -1. A link of four points
// can give 1 or 2; one with two points has no joint. Where handles overlap, the lower index wins.
int LinkComponent::jointAt(const QPointF& point) const
{
    if (!_link->jointsVisible)
        return -1;
    for (int i = 1; i + 1 < _points.size(); ++i) {
        if (QLineF(_points[i], point).length() <= kJointRadius)
            return i;
    }
    return -1;
}

QRectF LinkComponent::boundingRect() const
{
    return _bounds;
}

QPainterPath LinkComponent::shape() const
{
    return _shape;
}

void LinkComponent::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (_points.size() < 2)
        return;
    const DiagramLinkStyle& style = _link->style;
    QColor color = QColor::fromRgba(style.color.argb);
    // A cosmetic pen of the scaled width looks the same and is clipped to the view before it is stroked: a
    // scaled pen strokes a link across the whole workflow even when a few pixels of it show.
    const double scale = painter->worldTransform().m11();
    // A cosmetic pen ignores the transform, so the zoom is multiplied in by hand. The lower limit
    // of 1 keeps links visible when zoomed far out: 2 units at a scale of 0.2 would be only 0.4
    // pixels.
    QPen pen(color, std::max(1.0, style.lineWidth * scale), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setCosmetic(true);
    if (style.lineType == DiagramLineType::dashed)
        pen.setStyle(Qt::DashLine);
    else if (style.lineType == DiagramLineType::dotted)
        pen.setStyle(Qt::DotLine);
    const bool simple = scale < kDetailScale;
    painter->setRenderHint(QPainter::Antialiasing, !simple);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // A pen wider than a pixel is stroked along the whole line before clipping; a link across a large workflow
    // would cost a frame. Only what the device shows is drawn.
    const QRectF shown = painter->worldTransform()
                             .inverted()
                             .mapRect(QRectF(0, 0, painter->device()->width(), painter->device()->height()))
                             .adjusted(-10, -10, 10, 10);
    // shown is the device area mapped back into item units, widened by 10 so that cut ends and
    // their round caps stay out of sight. A link wholly inside it needs no clipping and is drawn
    // in one piece.
    if (shown.contains(_bounds)) {
        painter->drawPolyline(_points);
    } else {
        // Segments are cut and drawn one by one; the round caps close the gaps where two of them
        // meet.
        for (int i = 0; i + 1 < _points.size(); ++i) {
            QLineF segment(_points[i], _points[i + 1]);
            if (clipToRect(segment, shown))
                painter->drawLine(segment);
        }
    }

    auto arrowHead = [&](QPointF tip, QPointF from, DiagramArrowType kind, double size) {
        // Two equal points give no direction, and the circle case below would divide by a length
        // of zero.
        if (kind == DiagramArrowType::none || tip == from)
            return;
        const QLineF back(tip, from);
        // The y axis points down, so y is negated for the angle and again when the wings are
        // placed. A pointedArrow of size 5 with its tip at (100, 0) and a line coming from the
        // left has wings 10 long, which end near x 90.6, about 3.4 above and below the line.
        const double angle = std::atan2(-back.dy(), back.dx());
        const double length = size * 2;
        const double spread = kind == DiagramArrowType::pointedArrow ? 0.35 : 0.55;
        const QPointF left = tip + QPointF(std::cos(angle + spread) * length, -std::sin(angle + spread) * length);
        const QPointF right = tip + QPointF(std::cos(angle - spread) * length, -std::sin(angle - spread) * length);
        painter->setPen(pen);
        switch (kind) {
        case DiagramArrowType::arrow:
            painter->drawPolyline(QPolygonF({left, tip, right}));
            break;
        case DiagramArrowType::pointedArrow:
            painter->setBrush(color);
            painter->drawPolygon(QPolygonF({left, tip, right}));
            break;
        case DiagramArrowType::circle:
        case DiagramArrowType::centeredCircle:
        case DiagramArrowType::semiCircle:
            painter->setBrush(color);
            // For circle the centre is moved back along the line by the radius, so its rim touches
            // the tip. The other two kinds sharing this case are centred on the tip.
            painter->drawEllipse(kind == DiagramArrowType::circle ? tip + (from - tip) / back.length() * size : tip,
                size, size);
            break;
        case DiagramArrowType::none:
            break;
        }
        painter->setBrush(Qt::NoBrush);
    };
    if (simple)
        return;
    // Each end takes its direction from the neighbouring point, so an arrow head follows the last
    // bend and not the link as a whole.
    arrowHead(_points.last(), _points[_points.size() - 2], style.arrowType, style.arrowSize);
    arrowHead(_points.first(), _points[1], style.backArrowType, style.backArrowSize);

    if (_link->jointsVisible) {
        QColor handle = color;
        handle.setAlphaF(0.5);
        painter->setPen(Qt::NoPen);
        painter->setBrush(handle);
        // Skips both ends and uses the same radius as jointAt, so what is drawn matches what can
        // be grabbed.
        for (int i = 1; i + 1 < _points.size(); ++i)
            painter->drawEllipse(_points[i], kJointRadius, kJointRadius);
    }
}

// ---- LinkDeleteButton ----

LinkDeleteButton::LinkDeleteButton()
{
    setZValue(canvas_layer::kOverlay);
    // The button keeps its size at any zoom, so its rectangle below is in screen pixels and
    // centred on the item's position.
    setFlag(ItemIgnoresTransformations);
    setFlag(ItemIsFocusable);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("删除连线"));
}

QRectF LinkDeleteButton::boundingRect() const
{
    return {-16, -16, 32, 32};
}

void LinkDeleteButton::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setRenderHint(QPainter::Antialiasing);
    QColor red = theme::danger();
    red.setAlphaF(0.7);
    painter->setPen(Qt::NoPen);
    painter->setBrush(red);
    painter->drawEllipse(boundingRect());
    paintIcon(*painter, IconKind::clear, Qt::white, QRectF(-10, -10, 20, 20));
}

// ---- NodeResultComponent ----

NodeResultComponent::NodeResultComponent(std::shared_ptr<WorkflowNode> node)
    : _node(std::move(node))
{
    setZValue(canvas_layer::kBadge);
}

NodeResultComponent::~NodeResultComponent() = default;

QRectF NodeResultComponent::boundingRect() const
{
    return QRectF(QPointF(0, 0), _size).adjusted(-kShadowMargin, -kShadowMargin, kShadowMargin, kShadowMargin);
}

QPainterPath NodeResultComponent::shape() const
{
    QPainterPath path;
    path.addRect(QRectF(QPointF(0, 0), _size));
    return path;
}

QRectF NodeResultComponent::foldButtonRect() const
{
    return {_size.width() - 36, 8, 24, 24};
}

// A failed node shows its message. Otherwise the text is the node's output in the current run; no
// run, no output or a null value gives an empty string.
QString NodeResultComponent::detailText() const
{
    if (_node->executionResult.state == NodeExecutionState::failed)
        return QString::fromStdString(_node->executionResult.message.value_or(""));
    auto* context = WorkflowRunContext::current();
    const Value* output = context ? context->getNodeOutputData(_node->id) : nullptr;
    return output && !output->is_null() ? QString::fromStdString(textOf(*output)) : QString();
}

// Fits the badge to the width of its node and to the folded or unfolded height, and places it
// below the node. It depends on the zoom, so a change of scale calls for it just as a move of the
// node does. The text box exists only while the badge is unfolded.
void NodeResultComponent::sync(const QRectF& nodeRect, double scale)
{
    const double height = _node->resultExpanded ? kUnfoldedHeight : kFoldedHeight;
    const QSizeF size(nodeRect.width(), height);
    if (size != _size) {
        prepareGeometryChange();
        _size = size;
    }
    // 16 screen pixels under the node, whatever the zoom.
    setPos(nodeRect.left(), nodeRect.bottom() + 16 / (scale > 0 ? scale : 1));
    if (_node->resultExpanded) {
        if (!_detail) {
            _detailText = new QPlainTextEdit;
            _detailText->setReadOnly(true);
            _detailText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            _detailText->setFrameShape(QFrame::NoFrame);
            _detailText->setStyleSheet(QStringLiteral("background: transparent;"));
            // Made a child of the badge, so it moves with it and is deleted with it. The proxy in
            // turn owns the text box once setWidget has been called.
            _detail = new QGraphicsProxyWidget(this);
            _detail->setWidget(_detailText);
        }
        const QString text = detailText();
        // Setting the text again would drop the user's selection and scroll position, so it is
        // done only when the text differs.
        if (_detailText->toPlainText() != text)
            _detailText->setPlainText(text);
        // Starts below the header and leaves 12 units at the sides and 8 at the bottom: a badge
        // 200 high has its text from 44 to 192.
        _detail->setGeometry(QRectF(12, 44, _size.width() - 24, _size.height() - 52));
    } else if (_detail) {
        delete _detail; // deletes the text box with it
        // Both pointers are cleared, since _detail also tells the next call whether the text box
        // has to be built anew.
        _detail = nullptr;
        _detailText = nullptr;
    }
    update();
}

void NodeResultComponent::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    const QRectF card(QPointF(0, 0), _size);
    const bool simple = viewScale(option, painter) < kDetailScale;
    painter->setRenderHint(QPainter::Antialiasing, !simple);
    const NodeExecutionState state = _node->executionResult.state;
    // Running comes before selection: a highlighted node that is still running shows red, not
    // green.
    const CardShadow shadow = state == NodeExecutionState::running ? CardShadow::red
        : _node->highlighted                                       ? CardShadow::green
                                                                   : CardShadow::grey;
    paintCard(*painter, card, shadow, simple);
    if (simple)
        return;
    const bool failed = state == NodeExecutionState::failed;
    paintIcon(*painter, failed ? IconKind::error : IconKind::play, failed ? theme::danger() : theme::success(),
        QRectF(14, 12, 16, 16));
    painter->setFont(canvasFont(13, true));
    painter->setPen(failed ? theme::danger() : theme::text());
    // Any state other than failed or running is titled as a success here, and the icon above
    // follows the failed flag alone.
    const QString title = failed ? QStringLiteral("运行失败")
        : state == NodeExecutionState::running ? QStringLiteral("正在运行")
                                               : QStringLiteral("运行成功");
    // Ends 42 units before the right edge, which leaves 6 units to the fold button at 36.
    painter->drawText(QRectF(38, 0, card.width() - 80, 40), Qt::AlignVCenter | Qt::AlignLeft, title);
    paintIcon(*painter, _node->resultExpanded ? IconKind::collapse : IconKind::dropDown, theme::subtleText(),
        foldButtonRect().adjusted(4, 4, -4, -4));
}

} // namespace tarnis
