#pragma once

#include <QLineF>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>

namespace tarnis {

class DiagramLink;

// Below this zoom items are plain shapes: text could not be read and would only cost frames.
inline constexpr double kDetailScale = 0.35;
// Below this zoom a card is one tinted block, without even its name.
inline constexpr double kBlockScale = 0.2;
// Room around a card for its shadow.
inline constexpr double kShadowMargin = 10;

// A node card: the card itself, a 40-high header with the kind's icon, the name and up to two buttons at the right.
struct NodeCardGeometry {
    static constexpr double kHeaderHeight = 40;
    static constexpr double kCornerRadius = 16;

    QSizeF size;
    bool menu = false; // the "更多操作" button shows
    bool update = false; // the update button of an outdated plugin node shows

    QRectF card() const { return {QPointF(0, 0), size}; }
    QRectF bounds() const { return card().adjusted(-kShadowMargin, -kShadowMargin, kShadowMargin, kShadowMargin); }
    QRectF icon() const { return {14, 12, 16, 16}; }
    QRectF menuButton() const { return {size.width() - 36, 8, 24, 24}; }
    QRectF updateButton() const { return {size.width() - (menu ? 62 : 36), 8, 24, 24}; }
    // The name takes what the buttons leave of the header.
    QRectF nameBox() const;
    QRectF body() const { return {0, kHeaderHeight, size.width(), size.height() - kHeaderHeight}; }
    // The mark of a node whose settings are incomplete, on the card's top right corner.
    QRectF missingMark() const { return {size.width() - 9, -9, 18, 18}; }
};

// A port's handle, grown by `growth` (0 at rest, 1 at 1.2 times its size), and the room it may take.
QRectF portHandle(const QRectF& base, double growth);
QRectF portBounds(const QRectF& base);

// A link's polyline, the area that takes the pointer (none for a link being drawn) and what it may paint.
struct LinkGeometry {
    static constexpr double kJointRadius = 8;

    QPolygonF points;
    QRectF bounds;
    QPainterPath shape;

    static LinkGeometry of(const DiagramLink& link, bool toSpyPoint);
    // The index of the joint (a middle point) within the joint radius of `point`, or -1.
    int jointAt(const QPointF& point) const;
};

// Cuts a segment to a rectangle (Liang-Barsky); false when nothing of it lies inside.
bool clipToRect(QLineF& line, const QRectF& rect);

// The delete button of the selected link, in screen pixels around its place.
inline QRectF linkDeleteButtonRect()
{
    return {-16, -16, 32, 32};
}

// A node's result badge, as wide as the node, folded or unfolded.
struct ResultBadgeGeometry {
    static constexpr double kFoldedHeight = 52;
    static constexpr double kUnfoldedHeight = 352;

    QSizeF size;

    static ResultBadgeGeometry under(const QRectF& nodeRect, bool expanded)
    {
        return {QSizeF(nodeRect.width(), expanded ? kUnfoldedHeight : kFoldedHeight)};
    }
    // 16 screen pixels under the node, whatever the view's scale.
    static QPointF placeUnder(const QRectF& nodeRect, double scale)
    {
        return {nodeRect.left(), nodeRect.bottom() + 16 / (scale > 0 ? scale : 1)};
    }
    QRectF card() const { return {QPointF(0, 0), size}; }
    QRectF bounds() const { return card().adjusted(-kShadowMargin, -kShadowMargin, kShadowMargin, kShadowMargin); }
    QRectF icon() const { return {14, 12, 16, 16}; }
    QRectF title() const { return {38, 0, size.width() - 80, 40}; }
    QRectF foldButton() const { return {size.width() - 36, 8, 24, 24}; }
    QRectF detail() const { return {12, 44, size.width() - 24, size.height() - 52}; }
};

} // namespace tarnis
