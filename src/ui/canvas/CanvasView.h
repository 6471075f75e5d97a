#pragma once

#include "diagram/DiagramTypes.h"

#include <QGraphicsView>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLineEdit;
class QMenu;
class QUndoStack;

namespace tarnis {

class WorkflowNode;

class CanvasGestures;
class CanvasMinimap;
class CanvasScene;
class DiagramContext;
class DiagramModel;
class LinkDeleteButton;
class MyPolicySet;

// The workflow canvas: shows the diagram of a `DiagramContext` and turns pointer and key events into the designer's
// gestures. Every edit goes on the undo stack.
class CanvasView final : public QGraphicsView {
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 500;
    static constexpr double kMinScale = 0.1;
    static constexpr double kMaxScale = 8;

    explicit CanvasView(DiagramContext& context, QWidget* parent = nullptr);
    ~CanvasView() override;

    CanvasScene* canvasScene() const { return _scene; }
    MyPolicySet& policy() const;
    DiagramModel& model() const;
    QUndoStack* undoStack() const { return _undo; }

    double scale() const;
    QPointF panOffset() const;
    // Shows canvas point p at p × scale + pan.
    void setViewState(QPointF pan, double scale);
    // One wheel step about a point of the view: 1.25 or 0.8, kept within 0.1 and 8.
    void zoomAt(QPointF viewPoint, double factor);
    void zoomToFit();
    // Centres the next node whose name contains the text (after the one found last); false when none does.
    bool findNode(const QString& text);
    // Selects the node and brings it to the middle of the part of the canvas that the panels leave free.
    void revealNode(const std::string& nodeId);
    void showFindBar();

    void copySelection();
    void paste();
    // Deletes the selected link, else the selected nodes (the begin node stays).
    void deleteSelection();
    void selectAllNodes();
    // The nodes chosen by a rubber band or Ctrl-click, else the policy's selected node.
    std::vector<std::string> selectedNodeIds() const;
    // The menu of a node's actions, as its "更多操作" button opens it.
    QMenu* buildNodeMenu(const std::string& nodeId);
    // A cross-hair while a node waits to be placed.
    void refreshCursor();
    LinkDeleteButton* linkDeleteButton() const { return _deleteButton; }
    // What the pointer is in the middle of: a link being drawn, the chosen link, a drag.
    CanvasGestures& gestures() const { return *_gestures; }
    // Renames a node as one undoable step (typing in a row merges into one).
    void renameNode(const std::string& nodeId, const std::string& name);
    // Lays the selected nodes (or all, when fewer than two are selected) out left to right by their links, as one
    // undoable step.
    void autoLayout();
    // Puts a new node at a point of the view, as one undoable step, and selects it.
    void placeNode(std::shared_ptr<WorkflowNode> node, QPoint viewPosition);
    // The overview in the canvas's free bottom right corner, out of the way of the screen's panels.
    CanvasMinimap* minimap() const { return _minimap; }
    void placeOverlays();
    // Where the palette of node kinds opens: at the pointer when it is over the canvas, else the view's middle.
    QPoint paletteSpot() const;

signals:
    // The view's pan or scale changed.
    void viewChanged();
    // A node waiting to be placed was placed or dropped.
    void placingEnded();
    // A double click on empty canvas or Ctrl+Space asks for the palette of node kinds at that point of the view.
    void paletteRequested(QPoint viewPosition);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    enum class Target { empty, component, menuButton, updateButton, fold, link, joint, deleteButton, passThrough };
    struct Hit {
        Target target = Target::empty;
        std::string id; // component, node or link id
        int joint = -1;
    };
    struct Gesture {
        bool active = false;
        Hit hit;
        QPoint pressPos;
        QPoint lastPos;
        bool dragging = false;
        bool longPressed = false;
        bool rubberBand = false;
        Qt::KeyboardModifiers modifiers;
        std::vector<std::string> movedIds;
        QPointF moved; // canvas units
        std::vector<DiagramPoint> pointsBefore;
        std::vector<std::pair<std::string, DiagramPoint>> positionsBefore; // moved nodes and their ports
    };

    Hit _hitTest(QPoint viewPos) const;
    // The part of the viewport that no bar or panel of the screen lies over.
    QRect _clearArea() const;
    void _placeFindBar();
    void _onLongPress();
    void _beginDrag();
    void _dragTo(QPoint pos);
    void _endDrag();
    void _tap();
    void _publishViewState();
    void _applyModelViewState();
    void _syncDeleteButton();
    void _setMultiSelection(std::set<std::string> ids);
    void _pushRemoval(const std::vector<std::string>& ids, const QString& text);
    void _pushLinkPoints(const std::string& linkId, const QString& text);
    DiagramPoint _screen(QPoint pos) const { return {static_cast<double>(pos.x()), static_cast<double>(pos.y())}; }

    DiagramContext& _context;
    CanvasScene* _scene;
    QUndoStack* _undo;
    LinkDeleteButton* _deleteButton;
    QLineEdit* _findBar;
    QTimer _longPress;
    Gesture _gesture;
    std::set<std::string> _multiSelection;
    QRect _rubberBand;
    std::string _lastFound;
    std::uint64_t _structureListener = 0;
    std::uint64_t _changeListener = 0;
    CanvasMinimap* _minimap = nullptr;
    int _pasteCount = 0;
    bool _placing = false; // a node waited to be placed when the cursor was last set
    std::unique_ptr<CanvasGestures> _gestures;
};

} // namespace tarnis
