#pragma once

#include <QGraphicsItem>

namespace tarnis {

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

} // namespace tarnis
