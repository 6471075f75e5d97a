#pragma once

#include "canvas/ItemGeometry.h"
#include "canvas/NodeCardFace.h"
#include "controls/Icons.h"

#include <QString>

class QPainter;

namespace tarnis {

class DiagramLink;
enum class NodeExecutionState;

// The card and its shadow, shared by node cards and result badges.
enum class CardShadow { grey, green, red };
void paintCard(QPainter& painter, const QRectF& rect, CardShadow shadow, bool simple);
// A card below the block zoom: a filled rectangle (outlined when selected), the cheapest shape there is, since
// thousands may be in view.
void paintNodeBlock(QPainter& painter, const QRectF& rect, bool selected);

// What a node card shows; no content paints an empty card.
struct NodeCardContent {
    QString name;
    IconKind icon;
    NodeCardFace face;
};
void paintNodeCard(QPainter& painter, const NodeCardGeometry& geometry, const NodeCardContent* content,
    bool selected, bool simple);

// A component the designer does not know: an empty box.
void paintUnknownComponent(QPainter& painter, const QRectF& box);
void paintPort(QPainter& painter, const QRectF& base, double growth);
void paintLink(QPainter& painter, const DiagramLink& link, const LinkGeometry& geometry);
void paintLinkDeleteButton(QPainter& painter);

struct ResultBadgeContent {
    NodeExecutionState state;
    bool highlighted = false;
    bool expanded = false;
};
void paintResultBadge(QPainter& painter, const ResultBadgeGeometry& geometry, const ResultBadgeContent& content,
    bool simple);

} // namespace tarnis
