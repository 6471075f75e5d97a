/*
 * Draws the icons as vector shapes in a 16 × 16 coordinate box and hands them out in two ways.
 * `paintIcon` maps that box onto a rectangle of a painter the caller already has, while `makeIcon`
 * renders it into pixmaps and keeps the finished icon in a cache. Both scale the painter first and
 * then call `drawIcon`, so a shape is defined in one place and knows nothing of its final size.
 * `drawIcon` leaves its pen, brush and font set on the painter, so its callers either restore the
 * state or drop the painter.
 */
#include "controls/Icons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tarnis {

namespace {

// Draws the icon in a 16 × 16 box.
void drawIcon(QPainter& p, IconKind kind, const QColor& color)
{
    // The width is in box units and scales with the painter: 1.6 becomes 3.2 pixels when the icon
    // is drawn at 32 pixels.
    QPen pen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    // Shapes are outlines by default; a case that wants a solid shape sets the brush itself.
    p.setBrush(Qt::NoBrush);
    // There is no `default`, so a compiler that checks switches can point out a kind added without
    // a drawing. A value without a case draws nothing.
    switch (kind) {
    case IconKind::add:
        p.drawLine(QPointF(8, 3), QPointF(8, 13));
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
        break;
    case IconKind::clear:
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    case IconKind::more:
        p.setBrush(color);
        // Without the pen the dots keep their exact radius of 1.5 and span 2 to 14 across the box;
        // the stroke would add 0.8 on each side.
        p.setPen(Qt::NoPen);
        for (double x : {3.5, 8.0, 12.5})
            p.drawEllipse(QPointF(x, 8), 1.5, 1.5);
        break;
    case IconKind::dropDown:
        p.drawPolyline(QPolygonF({QPointF(4, 6), QPointF(8, 10), QPointF(12, 6)}));
        break;
    case IconKind::collapse:
        p.drawPolyline(QPolygonF({QPointF(4, 10), QPointF(8, 6), QPointF(12, 10)}));
        break;
    case IconKind::source: {
        // Two links of a chain.
        p.drawRoundedRect(QRectF(1.5, 6, 7.5, 4.5), 2.2, 2.2);
        // Overlaps the first link between x = 7 and x = 9, which makes the two read as joined.
        p.drawRoundedRect(QRectF(7, 5.5, 7.5, 4.5), 2.2, 2.2);
        break;
    }
    case IconKind::function: {
        QFont font = p.font();
        font.setItalic(true);
        font.setBold(true);
        // A pixel size is measured in box units here, so the letter grows with the icon: 13 comes
        // out as 26 pixels at twice the scale. A point size would also depend on the screen's
        // resolution.
        font.setPixelSize(13);
        p.setFont(font);
        p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("ƒ"));
        break;
    }
    case IconKind::play:
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF({QPointF(5, 3), QPointF(13, 8), QPointF(5, 13)}));
        break;
    case IconKind::remove:
        p.drawLine(QPointF(3.5, 8), QPointF(12.5, 8));
        break;
    case IconKind::edit: {
        QPainterPath path;
        // The path starts at the pencil's tip. The two long edges, from (3.6, 10.2) and back to
        // (5.8, 12.4), both run at 45 degrees.
        path.moveTo(3, 13);
        path.lineTo(3.6, 10.2);
        path.lineTo(10.6, 3.2);
        path.lineTo(12.8, 5.4);
        path.lineTo(5.8, 12.4);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case IconKind::back:
        p.drawPolyline(QPolygonF({QPointF(9, 3), QPointF(4, 8), QPointF(9, 13)}));
        p.drawLine(QPointF(4, 8), QPointF(13, 8));
        break;
    case IconKind::extension: {
        QPainterPath path;
        path.addRoundedRect(QRectF(2.5, 4.5, 9, 9), 1.5, 1.5);
        p.drawPath(path);
        // The knobs sit on the middle of the body's top and right edges: 2.5 + 9 / 2 = 7 across
        // and 4.5 + 9 / 2 = 9 down.
        p.drawEllipse(QPointF(7, 3.5), 1.6, 1.6);
        p.drawEllipse(QPointF(12.5, 9), 1.6, 1.6);
        break;
    }
    case IconKind::chat: {
        QPainterPath path;
        path.addRoundedRect(QRectF(2, 2.5, 12, 9), 2.5, 2.5);
        p.drawPath(path);
        // The tail starts and ends on the bubble's bottom edge, y = 2.5 + 9 = 11.5; moving the
        // bubble means moving these lines too.
        p.drawLine(QPointF(5, 11.5), QPointF(4, 14.5));
        p.drawLine(QPointF(4, 14.5), QPointF(8, 11.5));
        break;
    }
    case IconKind::broadcast:
        p.setBrush(color);
        p.drawEllipse(QPointF(8, 8), 1.6, 1.6);
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // The upper arcs cover 30 to 150 degrees and the lower ones 210 to 330, leaving gaps at
        // the left and right.
        p.drawArc(QRectF(4, 4, 8, 8), 30 * 16, 120 * 16);
        p.drawArc(QRectF(4, 4, 8, 8), 210 * 16, 120 * 16);
        p.drawArc(QRectF(1, 1, 14, 14), 30 * 16, 120 * 16);
        p.drawArc(QRectF(1, 1, 14, 14), 210 * 16, 120 * 16);
        break;
    case IconKind::addCard:
        p.drawRoundedRect(QRectF(2, 3, 12, 10), 2, 2);
        p.drawLine(QPointF(8, 5.5), QPointF(8, 10.5));
        p.drawLine(QPointF(5.5, 8), QPointF(10.5, 8));
        break;
    case IconKind::flag:
        p.drawLine(QPointF(4, 2.5), QPointF(4, 14));
        p.drawPolygon(QPolygonF({QPointF(4, 3), QPointF(13, 5.5), QPointF(4, 8.5)}));
        break;
    case IconKind::stop:
        p.setBrush(color);
        // The pen is still on, so the filled square covers 3.2 to 12.8 rather than 4 to 12.
        p.drawRoundedRect(QRectF(4, 4, 8, 8), 1.5, 1.5);
        break;
    case IconKind::globe:
        p.drawEllipse(QPointF(8, 8), 6, 6);
        p.drawEllipse(QPointF(8, 8), 2.6, 6);
        p.drawLine(QPointF(2, 8), QPointF(14, 8));
        break;
    case IconKind::table:
        p.drawRoundedRect(QRectF(2, 3, 12, 10), 1.5, 1.5);
        p.drawLine(QPointF(2, 6.5), QPointF(14, 6.5));
        p.drawLine(QPointF(2, 9.8), QPointF(14, 9.8));
        // The column line starts at the first row line, which leaves the header row undivided.
        p.drawLine(QPointF(6.5, 6.5), QPointF(6.5, 13));
        break;
    case IconKind::variable: {
        QFont font = p.font();
        font.setItalic(true);
        font.setBold(true);
        // Smaller than the size used for `function`, as three characters share the same box.
        font.setPixelSize(11);
        p.setFont(font);
        p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("(x)"));
        break;
    }
    case IconKind::branch:
        p.drawLine(QPointF(3, 8), QPointF(7, 8));
        // Both arms are one polyline through (7, 8), where the stem ends, so the fork has a single
        // round join.
        p.drawPolyline(QPolygonF({QPointF(13, 3.5), QPointF(9.5, 3.5), QPointF(7, 8), QPointF(9.5, 12.5),
            QPointF(13, 12.5)}));
        break;
    case IconKind::merge:
        p.drawPolyline(QPolygonF({QPointF(3, 3.5), QPointF(6.5, 3.5), QPointF(9, 8), QPointF(6.5, 12.5),
            QPointF(3, 12.5)}));
        p.drawLine(QPointF(9, 8), QPointF(13.5, 8));
        break;
    case IconKind::text:
        p.drawLine(QPointF(3, 3.5), QPointF(13, 3.5));
        p.drawLine(QPointF(8, 3.5), QPointF(8, 13));
        break;
    case IconKind::calculator:
        p.drawRoundedRect(QRectF(3, 2, 10, 12), 1.5, 1.5);
        p.drawLine(QPointF(5.5, 5), QPointF(10.5, 5));
        // A point takes the pen's round cap, so each one shows as a dot 1.6 wide.
        for (double y : {8.5, 11.2})
            for (double x : {5.8, 8.0, 10.2})
                p.drawPoint(QPointF(x, y));
        break;
    case IconKind::person:
        p.drawEllipse(QPointF(8, 5.5), 2.8, 2.8);
        // The upper half of an ellipse centred at (8, 14): the shoulders rise to y = 9.5 and the
        // lower half is not drawn.
        p.drawArc(QRectF(3, 9.5, 10, 9), 0, 180 * 16);
        break;
    case IconKind::regex: {
        QFont font = p.font();
        font.setBold(true);
        font.setPixelSize(11);
        p.setFont(font);
        p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral(".*"));
        break;
    }
    case IconKind::clock:
        p.drawEllipse(QPointF(8, 8), 6, 6);
        p.drawPolyline(QPolygonF({QPointF(8, 4.5), QPointF(8, 8), QPointF(10.5, 9.5)}));
        break;
    case IconKind::error:
        p.drawEllipse(QPointF(8, 8), 6, 6);
        p.drawLine(QPointF(8, 4.8), QPointF(8, 8.8));
        // Filled only after the ring is drawn; setting the brush earlier would turn the ring into
        // a solid disc.
        p.setBrush(color);
        p.drawEllipse(QPointF(8, 11.2), 0.6, 0.6);
        break;
    case IconKind::refresh:
        // Runs 270 degrees counter-clockwise from 60 to 330, which leaves a quarter open at the
        // right. The arrow head below sits at the 60 degree end.
        p.drawArc(QRectF(2.5, 2.5, 11, 11), 60 * 16, 270 * 16);
        p.drawPolyline(QPolygonF({QPointF(9.5, 1.8), QPointF(11.2, 3.4), QPointF(9.2, 5.2)}));
        break;
    case IconKind::search:
        p.drawEllipse(QPointF(7, 7), 4.2, 4.2);
        p.drawLine(QPointF(10.2, 10.2), QPointF(13.5, 13.5));
        break;
    case IconKind::fit:
        p.drawPolyline(QPolygonF({QPointF(2.5, 6), QPointF(2.5, 2.5), QPointF(6, 2.5)}));
        p.drawPolyline(QPolygonF({QPointF(10, 2.5), QPointF(13.5, 2.5), QPointF(13.5, 6)}));
        p.drawPolyline(QPolygonF({QPointF(13.5, 10), QPointF(13.5, 13.5), QPointF(10, 13.5)}));
        p.drawPolyline(QPolygonF({QPointF(6, 13.5), QPointF(2.5, 13.5), QPointF(2.5, 10)}));
        break;
    case IconKind::layout:
        // Three boxes in two columns, joined left to right.
        p.drawRect(QRectF(2, 6, 4, 4));
        p.drawRect(QRectF(10, 2.5, 4, 4));
        p.drawRect(QRectF(10, 9.5, 4, 4));
        p.drawPolyline(QPolygonF({QPointF(6, 8), QPointF(8, 8), QPointF(8, 4.5), QPointF(10, 4.5)}));
        // Starts at (8, 8), where the first connector turns up, so both share the stub that leaves
        // the left box.
        p.drawPolyline(QPolygonF({QPointF(8, 8), QPointF(8, 11.5), QPointF(10, 11.5)}));
        break;
    case IconKind::check:
        p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4.5)}));
        break;
    case IconKind::exit:
        p.drawPolyline(QPolygonF({QPointF(9, 3), QPointF(3, 3), QPointF(3, 13), QPointF(9, 13)}));
        p.drawLine(QPointF(6.5, 8), QPointF(14, 8));
        p.drawPolyline(QPolygonF({QPointF(11, 5), QPointF(14, 8), QPointF(11, 11)}));
        break;
    case IconKind::bin:
        p.drawLine(QPointF(2.5, 4), QPointF(13.5, 4));
        p.drawPolyline(QPolygonF({QPointF(6, 4), QPointF(6.5, 2.2), QPointF(9.5, 2.2), QPointF(10, 4)}));
        p.drawPolyline(QPolygonF({QPointF(4, 4), QPointF(4.8, 14), QPointF(11.2, 14), QPointF(12, 4)}));
        break;
    }
}

} // namespace

// Sets no render hints, so smooth edges depend on those of the caller's painter. A box that is not
// square stretches the icon.
void paintIcon(QPainter& painter, IconKind kind, const QColor& color, const QRectF& box)
{
    // `drawIcon` changes pen, brush and font, and the transform changes here; the caller gets all
    // of them back at `restore`.
    painter.save();
    // Moving comes before scaling, so the offset stays in the caller's units. With a 32 × 32 box
    // at (100, 50), the icon point (8, 3) lands at (116, 56).
    painter.translate(box.topLeft());
    painter.scale(box.width() / 16.0, box.height() / 16.0);
    drawIcon(painter, kind, color);
    painter.restore();
}

// Must run on the GUI thread: it creates pixmaps, and the cache has no lock.
QIcon makeIcon(IconKind kind, const QColor& color, int size)
{
    // Lists build the same few icons for every row: drawn once, shared after.
    static QHash<QString, QIcon> cache;
    // Everything that affects the pixels has to be in the key. `rgba` includes the alpha, so a
    // translucent shade does not share an entry with the opaque one.
    const QString key = QStringLiteral("%1/%2/%3").arg(static_cast<int>(kind)).arg(color.rgba()).arg(size);
    if (auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    QIcon icon;
    // One pixmap for normal screens and one with twice the pixels, from which QIcon can pick. For
    // size 12 they are 12 and 24 pixels wide, with painter scales of 0.75 and 1.5.
    for (int scale : {1, 2}) {
        QPixmap pixmap(size * scale, size * scale);
        // A new pixmap's contents are undefined until it is filled.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.scale(size * scale / 16.0, size * scale / 16.0);
        drawIcon(painter, kind, color);
        // Painting has to be finished before the icon takes the pixmap, as a pixmap should not be
        // copied while a painter is active on it.
        painter.end();
        icon.addPixmap(pixmap);
    }
    cache.insert(key, icon);
    return icon;
}

} // namespace tarnis
