#pragma once

#include <QPixmap>
#include <QTimer>
#include <QWidget>

namespace tarnis {

class CanvasView;

// An overview of the whole workflow in a corner of the canvas: every node as a small block and the part the view
// shows as a frame. Pressing or dragging on it brings that part into view. The blocks are drawn once per change of
// the diagram, not per frame.
class CanvasMinimap final : public QWidget {
    Q_OBJECT
public:
    explicit CanvasMinimap(CanvasView& view);

    // The diagram changed: the blocks are drawn again a moment later.
    void diagramChanged();
    // The view moved: the frame follows. The overview shows only while part of the workflow lies out of view.
    void viewChanged();
    // The canvas rectangle (in canvas units) that the overview shows, and the one the view shows.
    QRectF worldRect() const { return _world; }
    QRectF visibleRect() const;
    // The canvas point under a point of the overview.
    QPointF toCanvas(QPointF local) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void _redrawBlocks();
    QPointF _toLocal(QPointF canvas) const;
    void _centreAt(QPointF local);

    CanvasView& _view;
    QTimer _redraw;
    QPixmap _blocks;
    QRectF _world;
    QRectF _content; // the nodes' bounds
    double _factor = 1; // overview pixels per canvas unit
    QPointF _offset; // where the world's top left lies in the overview
};

} // namespace tarnis
