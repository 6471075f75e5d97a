/*
 * Draws a scaled-down picture of the diagram's nodes with a frame for what the view shows, and
 * turns mouse input on it into view movement. Work runs on two paths: diagramChanged starts a
 * timer whose timeout rebuilds the node pixmap, the world rectangle and the mapping, while
 * viewChanged decides on visibility and asks for a repaint that reuses the pixmap. _factor and
 * _offset tie the two together, since painting maps canvas to widget with them and clicks map
 * back.
 */
#include "canvas/CanvasMinimap.h"

#include "canvas/CanvasView.h"
#include "controls/Theme.h"
#include "diagram/DiagramModel.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace tarnis {

namespace {

constexpr int kPadding = 6;

} // namespace

CanvasMinimap::CanvasMinimap(CanvasView& view)
    : QWidget(&view)
    , _view(view)
{
    setObjectName("canvasMinimap");
    setFixedSize(200, 140);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("全局视图：点击或拖动以移动画布"));
    _redraw.setSingleShot(true);
    _redraw.setInterval(120);
    connect(&_redraw, &QTimer::timeout, this, &CanvasMinimap::_redrawBlocks);
    diagramChanged();
}

// A running timer is left alone instead of restarted, so a steady stream of changes still gets a
// redraw about every 120 ms rather than being put off until the changes stop.
void CanvasMinimap::diagramChanged()
{
    if (!_redraw.isActive())
        _redraw.start();
}

void CanvasMinimap::_redrawBlocks()
{
    QRectF world;
    std::vector<QRectF> nodes;
    for (const auto& [id, component] : _view.model().componentMap()) {
        if (!component->isType(DiagramComponent::kNode))
            continue;
        const QRectF box(component->position.x, component->position.y, component->size.width, component->size.height);
        nodes.push_back(box);
        world |= box;
    }
    // Kept without the margin added below, as viewChanged tests the nodes' real bounds; with no
    // nodes it is empty, which keeps the widget hidden.
    _content = world;
    if (world.isEmpty())
        world = QRectF(0, 0, 800, 600);
    world.adjust(-200, -200, 200, 200);
    _world = world;
    const QSizeF room(width() - 2 * kPadding, height() - 2 * kPadding);
    // The smaller ratio makes both sides fit. Nodes spanning 1000 by 800 give a world of 1400 by
    // 1200; the room is 188 by 128, so the factor is min(0.134, 0.107) = 0.107, and centring
    // leaves about 19 spare pixels left and right.
    _factor = std::min(room.width() / world.width(), room.height() / world.height());
    _offset = QPointF(kPadding + (room.width() - world.width() * _factor) / 2,
        kPadding + (room.height() - world.height() * _factor) / 2);
    const qreal ratio = devicePixelRatioF();
    QPixmap blocks(size() * ratio);
    blocks.setDevicePixelRatio(ratio);
    blocks.fill(Qt::transparent);
    QPainter painter(&blocks);
    QColor block = theme::accentStrong();
    block.setAlpha(170);
    for (const QRectF& box : nodes) {
        // At least a pixel and a half, so that a node stays visible however large the workflow.
        QRectF shown(_toLocal(box.topLeft()), box.size() * _factor);
        shown.setWidth(std::max(shown.width(), 1.5));
        shown.setHeight(std::max(shown.height(), 1.5));
        painter.fillRect(shown, block);
    }
    painter.end();
    _blocks = blocks;
    viewChanged();
}

void CanvasMinimap::viewChanged()
{
    const bool wanted = !_content.isEmpty() && !visibleRect().contains(_content);
    if (wanted != isVisible())
        setVisible(wanted);
    if (wanted)
        update();
}

QPointF CanvasMinimap::_toLocal(QPointF canvas) const
{
    return _offset + (canvas - _world.topLeft()) * _factor;
}

QPointF CanvasMinimap::toCanvas(QPointF local) const
{
    return _world.topLeft() + (local - _offset) / (_factor > 0 ? _factor : 1);
}

// The pan is where the canvas origin falls in viewport pixels, so a pan of -300 at scale 1.5 puts
// the left edge at canvas x 200.
QRectF CanvasMinimap::visibleRect() const
{
    const double scale = _view.scale() > 0 ? _view.scale() : 1;
    const QPointF pan = _view.panOffset();
    const QRect port = _view.viewport()->rect();
    return {-pan / scale, QSizeF(port.width() / scale, port.height() / scale)};
}

void CanvasMinimap::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme::border(), 1));
    QColor background = theme::surface();
    background.setAlpha(235);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.drawPixmap(0, 0, _blocks);
    const QRectF seen = visibleRect();
    QRectF frame(_toLocal(seen.topLeft()), seen.size() * _factor);
    frame = frame.intersected(QRectF(rect()).adjusted(1, 1, -1, -1));
    if (frame.isEmpty())
        return;
    painter.setPen(QPen(theme::warning(), 1.5));
    QColor tint = theme::warning();
    tint.setAlpha(30);
    painter.setBrush(tint);
    painter.drawRect(frame);
}

void CanvasMinimap::_centreAt(QPointF local)
{
    const QPointF target = toCanvas(local);
    const double scale = _view.scale();
    const QPointF middle = QRectF(_view.viewport()->rect()).center();
    _view.setViewState(middle - target * scale, scale);
}

void CanvasMinimap::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        _centreAt(event->position());
    event->accept();
}

void CanvasMinimap::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        _centreAt(event->position());
    event->accept();
}

} // namespace tarnis
