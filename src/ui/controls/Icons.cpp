#include "controls/Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tarnis {

namespace {

// Draws the icon in a 16 × 16 box.
void drawIcon(QPainter& p, IconKind kind, const QColor& color)
{
    QPen pen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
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
        p.drawRoundedRect(QRectF(7, 5.5, 7.5, 4.5), 2.2, 2.2);
        break;
    }
    case IconKind::function: {
        QFont font = p.font();
        font.setItalic(true);
        font.setBold(true);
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
        p.drawEllipse(QPointF(7, 3.5), 1.6, 1.6);
        p.drawEllipse(QPointF(12.5, 9), 1.6, 1.6);
        break;
    }
    case IconKind::chat: {
        QPainterPath path;
        path.addRoundedRect(QRectF(2, 2.5, 12, 9), 2.5, 2.5);
        p.drawPath(path);
        p.drawLine(QPointF(5, 11.5), QPointF(4, 14.5));
        p.drawLine(QPointF(4, 14.5), QPointF(8, 11.5));
        break;
    }
    case IconKind::broadcast:
        p.setBrush(color);
        p.drawEllipse(QPointF(8, 8), 1.6, 1.6);
        p.setBrush(Qt::NoBrush);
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
    }
}

} // namespace

QIcon makeIcon(IconKind kind, const QColor& color, int size)
{
    QIcon icon;
    for (int scale : {1, 2}) {
        QPixmap pixmap(size * scale, size * scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.scale(size * scale / 16.0, size * scale / 16.0);
        drawIcon(painter, kind, color);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace tarnis
