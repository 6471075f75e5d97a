/*
 * Sets up the link delete button as an overlay item with a fixed screen size, and takes bounds and
 * drawing from the shared painters so both use one rectangle.
 */
#include "canvas/LinkDeleteButton.h"

#include "canvas/ItemPainters.h"

#include <QCursor>

namespace tarnis {

LinkDeleteButton::LinkDeleteButton()
{
    setZValue(canvas_layer::kOverlay);
    setFlag(ItemIgnoresTransformations);
    setFlag(ItemIsFocusable);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("删除连线"));
}

QRectF LinkDeleteButton::boundingRect() const
{
    return linkDeleteButtonRect();
}

void LinkDeleteButton::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    paintLinkDeleteButton(*painter);
}

} // namespace tarnis
