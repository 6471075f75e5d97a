/*
 * Shows the scene of a workflow and turns mouse, wheel and key input into selection, view movement
 * and undoable edits. A press is classified by _hitTest and kept in _gesture; from there it
 * becomes a tap, a drag or a long press, and the release clears it. Edits mostly end as commands
 * on the undo stack, which runs a command as soon as it is pushed. Pan and scale live in the
 * scroll bars and the transform, and _publishViewState copies them to the model and the scene and
 * emits viewChanged, which the minimap follows. Node highlighting is shared between the policy's
 * single selection and _multiSelection here.
 */
#include "canvas/CanvasView.h"

#include "canvas/CanvasCommands.h"
#include "canvas/CanvasGestures.h"
#include "canvas/CanvasItems.h"
#include "canvas/CanvasMinimap.h"
#include "canvas/CanvasScene.h"
#include "common/Failure.h"
#include "controls/DropdownMenus.h"
#include "controls/Theme.h"
#include "diagram/AutoLayout.h"
#include "diagram/DiagramContext.h"
#include "workflow/element/WorkflowNode.h"
#include "workflow/types/NodeAction.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QGraphicsProxyWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QUndoStack>
#include <QWheelEvent>

#include <algorithm>

namespace tarnis {

namespace {

// Room to pan in every direction; the scroll bars are hidden and carry the pan offset.
constexpr double kExtent = 2e6;
// A format of its own lets paste tell copied nodes from text or other clipboard content.
constexpr const char* kNodesMime = "application/x-tarnis-nodes";

} // namespace

CanvasView::CanvasView(DiagramContext& context, QWidget* parent)
    : QGraphicsView(parent)
    , _context(context)
    , _scene(new CanvasScene(context.model, this))
    , _undo(new QUndoStack(this))
    , _deleteButton(new LinkDeleteButton)
    , _findBar(new QLineEdit(this))
    , _gestures(std::make_unique<CanvasGestures>(context.policySet))
{
    setScene(_scene);
    // The scene takes ownership of the button, so the view does not delete it.
    _scene->addItem(_deleteButton);
    _deleteButton->hide();
    setSceneRect(-kExtent, -kExtent, 2 * kExtent, 2 * kExtent);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With an anchor set, Qt would scroll by itself on a change of scale or size and so disturb
    // the pan that setViewState works out.
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    setDragMode(QGraphicsView::NoDrag);
    setFrameShape(QFrame::NoFrame);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    setOptimizationFlags(QGraphicsView::DontAdjustForAntialiasing);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setBackgroundBrush(Qt::white);

    _minimap = new CanvasMinimap(*this);
    _changeListener = model().changed.add([this] { _minimap->diagramChanged(); });
    _minimap->hide();
    connect(this, &CanvasView::viewChanged, _minimap, &CanvasMinimap::viewChanged);

    _findBar->setPlaceholderText(QStringLiteral("查找节点 (回车查找下一个)"));
    _findBar->setFixedSize(240, theme::kControlHeight);
    _findBar->hide();
    connect(_findBar, &QLineEdit::returnPressed, this, [this] {
        if (!findNode(_findBar->text()))
            _findBar->setStyleSheet(QStringLiteral("color: %1;").arg(theme::danger().name()));
        else
            _findBar->setStyleSheet({});
    });
    // textEdited fires for the user's typing. Forgetting the last match makes the next Enter start
    // from the first match of the new text, and the colour of a failed search goes at once.
    connect(_findBar, &QLineEdit::textEdited, this, [this] {
        _lastFound.clear();
        _findBar->setStyleSheet({});
    });

    _longPress.setSingleShot(true);
    _longPress.setInterval(kLongPressMs);
    connect(&_longPress, &QTimer::timeout, this, &CanvasView::_onLongPress);
    // Panning by drag just sets the scroll bars, so their signals are what carries such a move to
    // the model, the scene and the minimap.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &CanvasView::_publishViewState);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &CanvasView::_publishViewState);

    _structureListener = model().structureChanged.add([this](const DiagramChange& change) {
        if (change.kind != DiagramChange::Kind::reset)
            return;
        // Another workflow, or none: what could be undone belonged to the old one.
        _undo->clear();
        _multiSelection.clear();
        _lastFound.clear();
        // A press or drag still under way refers to ids of the workflow that has gone, so it is
        // dropped together with the pending long press; a later release then finds no active
        // gesture.
        _gesture = {};
        _gestures->reset();
        _longPress.stop();
        _applyModelViewState();
    });
    _applyModelViewState();
}

CanvasView::~CanvasView()
{
    // Both listeners capture this, so they are removed before the view's members go.
    model().structureChanged.remove(_structureListener);
    model().changed.remove(_changeListener);
    // The undo commands hold fragments of the model; let them go before the scene.
    _undo->clear();
}

MyPolicySet& CanvasView::policy() const
{
    return _context.policySet;
}

DiagramModel& CanvasView::model() const
{
    return _context.model;
}

// setViewState applies the same factor to both axes, so the horizontal one stands for the scale.
double CanvasView::scale() const
{
    return transform().m11();
}

QPointF CanvasView::panOffset() const
{
    return viewportTransform().map(QPointF(0, 0));
}

// The scroll bars hold the negated pan: a pan of (120, -40) is stored as the values -120 and 40,
// rounded to whole pixels. The transform comes first because the scroll ranges depend on it. The
// closing publish covers a change of scale that leaves both scroll values as they were; before it,
// the scroll bars' signals may already have published a state with one axis moved.
void CanvasView::setViewState(QPointF pan, double newScale)
{
    newScale = std::clamp(newScale, kMinScale, kMaxScale);
    setTransform(QTransform::fromScale(newScale, newScale));
    horizontalScrollBar()->setValue(qRound(-pan.x()));
    verticalScrollBar()->setValue(qRound(-pan.y()));
    _publishViewState();
}

void CanvasView::_applyModelViewState()
{
    // This refers to the model's own state, which setViewState overwrites while publishing. The
    // values are copied into the arguments beforehand; do not read state after the call.
    const DiagramViewState& state = model().viewState;
    setViewState(QPointF(state.panOffset.x, state.panOffset.y), state.scale);
}

// The model and the scene are brought up to date before the signal goes out, so that its receivers
// find both at the new state. The delete button is checked here too, since its link may have
// vanished since the last move.
void CanvasView::_publishViewState()
{
    const QPointF pan = panOffset();
    model().viewState = DiagramViewState{{pan.x(), pan.y()}, scale()};
    _scene->setViewScale(scale());
    _syncDeleteButton();
    emit viewChanged();
}

// Keeps the canvas point under viewPoint in place. With the pointer at x 300, a pan of 100 and
// scale 1, that point is 200; zooming by 1.25 gives the pan 300 - 200 * 1.25 = 50. At a scale
// limit nothing changes, and the pan stays too.
void CanvasView::zoomAt(QPointF viewPoint, double factor)
{
    const double current = scale();
    const double next = std::clamp(current * factor, kMinScale, kMaxScale);
    if (next == current)
        return;
    const QPointF pan = panOffset();
    const QPointF canvasPoint = (viewPoint - pan) / current;
    setViewState(viewPoint - canvasPoint * next, next);
}

void CanvasView::zoomToFit()
{
    QRectF bounds;
    for (const auto& [id, component] : model().componentMap()) {
        if (!component->isType(DiagramComponent::kNode))
            continue;
        bounds |= QRectF(component->position.x, component->position.y, component->size.width,
            component->size.height);
    }
    if (bounds.isEmpty())
        return;
    bounds.adjust(-40, -40, 40, 120); // room for the ports and a badge
    // The fit is capped at 1, so a small workflow is centred but not magnified. Nodes spanning
    // 1000 by 400 become 1080 by 560 with the margins; in a free area of 800 by 600 the fit is
    // min(0.74, 1.07) = 0.74.
    const QRectF area = _clearArea();
    const double fit = std::clamp(
        std::min(area.width() / bounds.width(), area.height() / bounds.height()), kMinScale, 1.0);
    setViewState(area.center() - bounds.center() * fit, fit);
}

// Searches node names for the trimmed text, ignoring case, then centres and selects one match at
// the current scale. Matches come in the order of the component map, not by position. If the last
// found node is no longer among them the search starts at the first, and a sole match is found
// again each time. Blank text counts as not found.
bool CanvasView::findNode(const QString& text)
{
    const QString wanted = text.trimmed();
    if (wanted.isEmpty())
        return false;
    std::vector<DiagramComponentPtr> matches;
    for (const auto& [id, component] : model().componentMap()) {
        auto node = component->dataAs<WorkflowNode>();
        if (node && QString::fromStdString(node->name).contains(wanted, Qt::CaseInsensitive))
            matches.push_back(component);
    }
    if (matches.empty())
        return false;
    // The one after the last found, so that Enter walks through all matches.
    auto next = matches.begin();
    for (auto it = matches.begin(); it != matches.end(); ++it) {
        if ((*it)->id == _lastFound) {
            next = std::next(it) == matches.end() ? matches.begin() : std::next(it);
            break;
        }
    }
    const DiagramComponent& found = **next;
    _lastFound = found.id;
    const QPointF centre(found.centre().x, found.centre().y);
    setViewState(QRectF(_clearArea()).center() - centre * scale(), scale());
    _setMultiSelection({});
    policy().setSelectedComponentId(found.id);
    return true;
}

// Centres the node in the free area without changing the scale, and makes it the single selection.
// An unknown id leaves view and selection as they were.
void CanvasView::revealNode(const std::string& nodeId)
{
    const auto component = model().findComponent(nodeId);
    if (!component)
        return;
    const QPointF centre(component->centre().x, component->centre().y);
    setViewState(QRectF(_clearArea()).center() - centre * scale(), scale());
    _setMultiSelection({});
    policy().setSelectedComponentId(nodeId);
}

QRect CanvasView::_clearArea() const
{
    // The screen floats bars and panels over the canvas; what the view brings into sight goes into the part they
    // leave free. Bars are short and lie along the top, panels are tall and lie along a side.
    QRect clear = viewport()->rect();
    const QWidget* host = parentWidget();
    if (!host)
        return clear;
    constexpr int kGap = 8;
    const QRect mine = geometry();
    // From the top down, so that a second row of bars is met after the first and counts as a bar too.
    QList<QWidget*> others = host->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    std::stable_sort(others.begin(), others.end(),
        [](const QWidget* a, const QWidget* b) { return a->geometry().top() < b->geometry().top(); });
    for (const QWidget* other : others) {
        // Widgets that take no room from the user's point of view are passed over: the view
        // itself, hidden ones, those that do not overlap the view, and those that let the mouse
        // through.
        if (other == this || !other->isVisible() || !other->geometry().intersects(mine)
            || other->testAttribute(Qt::WA_TransparentForMouseEvents))
            continue;
        // Moved from the host's coordinates into the view's and cut to what is still free, so an
        // overlay lying wholly in a strip already given up has no further effect.
        const QRect over = other->geometry().translated(-mine.topLeft()).intersected(clear);
        if (over.isEmpty())
            continue;
        // In a free area 600 high, a bar 40 high at the top is under the limit of 200, so the top
        // moves to 39 + 8 = 47. A second bar starting at 50 still counts, as 50 is within 8 of the
        // new top. Anything else cuts off the side its centre lies on.
        if (over.height() < clear.height() / 3 && over.top() <= clear.top() + kGap)
            clear.setTop(std::max(clear.top(), over.bottom() + kGap));
        else if (over.center().x() > clear.center().x())
            clear.setRight(std::min(clear.right(), over.left() - kGap));
        else
            clear.setLeft(std::max(clear.left(), over.right() + kGap));
    }
    // Panels that leave too little are ignored rather than squeezing the view to nothing.
    if (clear.width() < 200 || clear.height() < 150)
        return viewport()->rect();
    return clear;
}

// Puts the minimap 12 pixels in from the lower right corner of the free area; the max calls keep
// it from starting left of or above that area when there is little room. The minimap and the find
// bar are children of the view, not of its parent, so _clearArea does not count them as obstacles.
void CanvasView::placeOverlays()
{
    const QRect clear = _clearArea();
    _minimap->move(std::max(clear.left(), clear.right() - _minimap->width() - 12),
        std::max(clear.top(), clear.bottom() - _minimap->height() - 12));
    _minimap->raise();
}

void CanvasView::_placeFindBar()
{
    const QRect clear = _clearArea();
    _findBar->move(std::max(clear.left(), clear.right() - _findBar->width() - 8), clear.top() + 8);
}

void CanvasView::showFindBar()
{
    _placeFindBar();
    _findBar->show();
    _findBar->raise();
    _findBar->setFocus();
    _findBar->selectAll();
}

// The multi-selection can still hold ids of nodes that were removed, so these are filtered out
// here. When nothing of it is left, the policy's single selected node stands in.
std::vector<std::string> CanvasView::selectedNodeIds() const
{
    std::vector<std::string> ids;
    for (const auto& id : _multiSelection) {
        if (model().hasComponent(id))
            ids.push_back(id);
    }
    if (ids.empty() && policy().selectedNode())
        ids.push_back(*policy().selectedComponentId());
    return ids;
}

// Nodes that leave the set lose their highlight, except the policy's single selected one, which
// keeps its own claim to it. The set is taken by value, so callers can start from a copy of
// _multiSelection, change it and hand it back.
void CanvasView::_setMultiSelection(std::set<std::string> ids)
{
    const auto& single = policy().selectedComponentId();
    for (const auto& id : _multiSelection) {
        if (!ids.contains(id) && (!single || *single != id))
            policy().hideComponentHighlight(id);
    }
    _multiSelection = std::move(ids);
    for (const auto& id : _multiSelection)
        policy().highlightComponent(id);
}

void CanvasView::selectAllNodes()
{
    std::set<std::string> ids;
    for (const auto& [id, component] : model().componentMap()) {
        if (component->isType(DiagramComponent::kNode))
            ids.insert(id);
    }
    _setMultiSelection(std::move(ids));
}

// The nodes go to the clipboard as text made by the policy, so a paste no longer depends on the
// originals. The clipboard takes ownership of the mime data. Resetting the count makes the next
// paste start at the smallest offset again.
void CanvasView::copySelection()
{
    const auto ids = selectedNodeIds();
    if (ids.empty())
        return;
    auto* data = new QMimeData;
    data->setData(kNodesMime, QByteArray::fromStdString(policy().copyNodes(ids)));
    QApplication::clipboard()->setMimeData(data);
    _pasteCount = 0;
}

void CanvasView::paste()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasFormat(kNodesMime))
        return;
    ++_pasteCount;
    // Repeated pastes step away from the original instead of covering each other: the first lands
    // 40 units off in both directions, the second 80.
    const double offset = 40.0 * _pasteCount;
    NodeCopy copy;
    try {
        copy = CustomPolicy::readCopy(data->data(kNodesMime).toStdString(), {offset, offset});
    } catch (const Failure&) {
        return; // not a copy of ours: nothing to paste
    }
    if (copy.nodes.empty())
        return;
    // The ids are collected before the copy is moved into the command, and selected after the
    // push, when the command has run.
    std::vector<std::string> placed;
    for (const auto& [node, position] : copy.nodes)
        placed.push_back(node->id);
    _undo->push(MakeCommand::paste(policy(), std::move(copy)));
    if (placed.size() > 1)
        _setMultiSelection({placed.begin(), placed.end()});
}

// Pushes one undo step that removes the given components with their descendants, captured
// beforehand so that they can be restored. Ids no longer in the model are skipped, and if none is
// left no step is made.
void CanvasView::_pushRemoval(const std::vector<std::string>& ids, const QString& text)
{
    std::vector<std::string> present;
    for (const auto& id : ids) {
        if (model().hasComponent(id))
            present.push_back(id);
    }
    if (present.empty())
        return;
    _undo->push(new FragmentCommand(
        policy(), model().captureWithDescendants(present), FragmentCommand::Kind::remove, text));
}

void CanvasView::renameNode(const std::string& nodeId, const std::string& name)
{
    auto node = policy().getNodeWithId(nodeId);
    // An unchanged name makes no undo step.
    if (!node || node->name == name)
        return;
    _undo->push(new RenameCommand(policy(), nodeId, name));
}

// Adds a node at a point of the view. A node waiting to be placed by a click is dropped first, so
// the two ways of adding do not mix, and refreshCursor then ends the placing state. A null node
// changes nothing.
void CanvasView::placeNode(std::shared_ptr<WorkflowNode> node, QPoint viewPosition)
{
    if (!node)
        return;
    policy().dropAddingNode();
    _setMultiSelection({});
    _undo->push(MakeCommand::addNode(policy(), std::move(node), _gestures->toCanvas(_screen(viewPosition))));
    refreshCursor();
    setFocus();
}

// Lays out the selected nodes, or all nodes when fewer than two are selected; with fewer than two
// in the whole diagram there is nothing to arrange. Nodes are moved in the model first, then one
// command records the move as a single undo step.
void CanvasView::autoLayout()
{
    std::vector<std::string> ids = selectedNodeIds();
    if (ids.size() < 2) {
        ids.clear();
        for (const auto& [id, component] : model().componentMap()) {
            if (component->isType(DiagramComponent::kNode))
                ids.push_back(id);
        }
    }
    if (ids.size() < 2)
        return;
    std::vector<LayoutBox> boxes;
    for (const auto& id : ids) {
        const DiagramComponent& node = model().componentById(id);
        boxes.push_back({id, node.position, node.size});
    }
    // Links join ports; the nodes are the ports' parents.
    auto owner = [this](const std::string& portId) -> std::string {
        const auto port = model().findComponent(portId);
        return port && port->parentId ? *port->parentId : portId;
    };
    // Links of the whole model are passed, so when just a selection is laid out some ends name
    // nodes that have no box.
    std::vector<std::pair<std::string, std::string>> links;
    for (const auto& [id, link] : model().linkMap())
        links.emplace_back(owner(link->sourceComponentId), owner(link->targetComponentId));
    const auto placed = layeredLayout(boxes, links);
    // Taken before the loop below moves anything, as undo needs the old positions.
    auto before = MoveCommand::positionsOf(model(), ids);
    bool moved = false;
    for (const auto& box : boxes) {
        // The layout has to return a place for each box passed in, since at throws for an id it
        // does not find. Boxes that stay put are skipped, and if none moves no undo step appears.
        const DiagramPoint to = placed.at(box.id);
        if (to.x == box.position.x && to.y == box.position.y)
            continue;
        model().translateWithDescendants(box.id, DiagramPoint {to.x - box.position.x, to.y - box.position.y});
        moved = true;
    }
    if (moved) {
        auto* step = new MoveCommand(model(), ids, std::move(before));
        step->setText(QStringLiteral("整理布局"));
        _undo->push(step);
    }
}

// In viewport coordinates. A shortcut can come while the pointer is elsewhere on the screen, and
// then the middle of the view is used.
QPoint CanvasView::paletteSpot() const
{
    const QPoint pointer = viewport()->mapFromGlobal(QCursor::pos());
    return viewport()->rect().contains(pointer) ? pointer : viewport()->rect().center();
}

// Compares with the points saved by _beginDrag, so a drag that left the link's shape as it was
// adds no undo step.
void CanvasView::_pushLinkPoints(const std::string& linkId, const QString& text)
{
    auto link = model().findLink(linkId);
    if (!link || link->points == _gesture.pointsBefore)
        return;
    _undo->push(new LinkPointsCommand(model(), linkId, _gesture.pointsBefore, link->points, text));
}

// A selected link goes before selected nodes, and one call deletes one or the other. The link id
// is copied first because clearSelectedLink empties the optional it comes from.
void CanvasView::deleteSelection()
{
    if (_gestures->selectedLinkId) {
        const std::string id = *_gestures->selectedLinkId;
        _gestures->clearSelectedLink();
        if (model().findLink(id))
            _undo->push(new FragmentCommand(
                policy(), model().captureLinks({id}), FragmentCommand::Kind::remove, QStringLiteral("删除连线")));
        _syncDeleteButton();
        return;
    }
    // Start nodes are left out. If the selection holds nothing else, the list is empty and
    // _pushRemoval makes no step.
    std::vector<std::string> ids;
    for (const auto& id : selectedNodeIds()) {
        auto node = policy().getNodeWithId(id);
        if (node && node->type() != WorkflowNodeType::start)
            ids.push_back(id);
    }
    _multiSelection.clear();
    _pushRemoval(ids, QStringLiteral("删除节点"));
}

// Lists the actions the node offers. The menu can outlast the view or the node, so the callback
// holds a guarded pointer and looks the node up again by id. Deletion is handled here to make it
// undoable; other actions go to the node's own handler if it has one.
QMenu* CanvasView::buildNodeMenu(const std::string& nodeId)
{
    auto node = policy().getNodeWithId(nodeId);
    std::vector<CustomDropdownMenuEntry> entries;
    if (node) {
        for (NodeAction action : node->actions()) {
            const QString label = QString::fromUtf8(NodeActions::label(action));
            entries.push_back({static_cast<int>(action), label, label});
        }
    }
    QPointer<CanvasView> self(this);
    return buildEntryMenu(this, entries, 100, [self, nodeId](const QVariant& value) {
        if (!self)
            return;
        const auto action = static_cast<NodeAction>(value.toInt());
        auto chosen = self->policy().getNodeWithId(nodeId);
        if (!chosen)
            return;
        if (action == NodeAction::deleteNode)
            self->_pushRemoval({nodeId}, QStringLiteral("删除节点"));
        else if (chosen->actionHandler)
            chosen->actionHandler(action, nodeId);
    });
}

// _placing remembers the state at the last call, so placingEnded is sent when placing changes from
// on to off and not whenever the cursor is refreshed. Call this after a change to the policy's
// adding node.
void CanvasView::refreshCursor()
{
    const bool adding = policy().addingNode() != nullptr;
    viewport()->setCursor(adding ? Qt::CrossCursor : Qt::ArrowCursor);
    if (_placing && !adding)
        emit placingEnded();
    _placing = adding;
}

// The selected link's id can outlive the link, for instance after an undo, so the model is asked
// as well before the button is shown.
void CanvasView::_syncDeleteButton()
{
    const auto& selected = _gestures->selectedLinkId;
    if (!selected || !model().findLink(*selected)) {
        _deleteButton->hide();
        return;
    }
    _deleteButton->setPos(_gestures->linkOptionPosition.x, _gestures->linkOptionPosition.y);
    _deleteButton->show();
}

// Finds what a point of the viewport means to a gesture. The items come topmost first, but each
// loop passes over the whole list for its own kinds, so the order of the loops outranks the
// stacking: embedded widgets, then the delete button and badges, joints, ports, links, and last
// the nodes and other components. A joint is thus found even under a port, and a port even under a
// node. A joint index of -1 means that no joint was hit.
CanvasView::Hit CanvasView::_hitTest(QPoint viewPos) const
{
    const QPointF scenePos = mapToScene(viewPos);
    const QList<QGraphicsItem*> under = items(viewPos);
    Hit hit;
    // An unfolded badge's text takes its own events (selection, scrolling).
    for (QGraphicsItem* item : under) {
        if (item->isWidget() || (item->parentItem() && item->parentItem()->isWidget()))
            return {Target::passThrough, {}, -1};
    }
    for (QGraphicsItem* item : under) {
        if (item == _deleteButton)
            return {Target::deleteButton, {}, -1};
        if (item->type() == kBadgeItem) {
            auto* badge = static_cast<NodeResultComponent*>(item);
            if (badge->foldButtonRect().contains(badge->mapFromScene(scenePos)))
                return {Target::fold, badge->node()->id, -1};
            return {Target::passThrough, {}, -1};
        }
    }
    for (QGraphicsItem* item : under) {
        if (item->type() != kLinkItem)
            continue;
        const int joint = static_cast<LinkComponent*>(item)->jointAt(scenePos);
        if (joint >= 0)
            return {Target::joint, static_cast<LinkComponent*>(item)->link()->id, joint};
    }
    for (QGraphicsItem* item : under) {
        if (item->type() == kPortItem)
            return {Target::component, static_cast<ComponentItem*>(item)->componentId(), -1};
    }
    // Links that lead to a spy point are skipped, so a press on one falls through to what lies
    // below.
    for (QGraphicsItem* item : under) {
        if (item->type() == kLinkItem && !static_cast<LinkComponent*>(item)->toSpyPoint())
            return {Target::link, static_cast<LinkComponent*>(item)->link()->id, -1};
    }
    for (QGraphicsItem* item : under) {
        if (item->type() == kNodeItem) {
            auto* node = static_cast<NodeComponentBody*>(item);
            switch (node->headerPartAt(node->mapFromScene(scenePos))) {
            case NodeComponentBody::HeaderPart::menu:
                return {Target::menuButton, node->componentId(), -1};
            case NodeComponentBody::HeaderPart::update:
                return {Target::updateButton, node->componentId(), -1};
            case NodeComponentBody::HeaderPart::none:
                return {Target::component, node->componentId(), -1};
            }
        }
        // Tested in the same loop as nodes, so between these two kinds the topmost item wins.
        if (item->type() == kOtherComponentItem)
            return {Target::component, static_cast<ComponentItem*>(item)->componentId(), -1};
    }
    return hit;
}

// Starts a gesture for the left button and leaves the action to the release, the drag or the
// long-press timer. The right button instead cancels placing a node.
void CanvasView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        policy().dropAddingNode();
        refreshCursor();
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QGraphicsView::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const QPoint pos = event->position().toPoint();
    Hit hit = _hitTest(pos);
    _gesture = {};
    _gesture.active = true;
    _gesture.hit = hit;
    _gesture.pressPos = pos;
    _gesture.lastPos = pos;
    _gesture.modifiers = event->modifiers();
    // The gesture stays active with this target, so that the moves and the release that follow are
    // also handed to Qt and the embedded text gets a complete sequence.
    if (hit.target == Target::passThrough) {
        QGraphicsView::mousePressEvent(event);
        return;
    }
    // The timer runs for targets that _onLongPress deals with. Empty canvas, the fold button and
    // the delete button have no long press.
    switch (hit.target) {
    case Target::component:
    case Target::menuButton:
    case Target::updateButton:
    case Target::link:
    case Target::joint:
        _longPress.start();
        break;
    default:
        break;
    }
    event->accept();
}

void CanvasView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Two quick taps are two taps, except on empty canvas, where they open the palette of node kinds; text in an
    // unfolded badge still selects a word.
    const QPoint pos = event->position().toPoint();
    const Target target = _hitTest(pos).target;
    if (target == Target::passThrough) {
        QGraphicsView::mouseDoubleClickEvent(event);
    } else if (target == Target::empty && event->button() == Qt::LeftButton && !policy().addingNode()) {
        event->accept();
        emit paletteRequested(pos);
    } else {
        // Qt sends the second press of a quick pair as a double click in place of a press, so it
        // is passed on as one; otherwise the release after it would find no gesture and the tap
        // would be lost.
        mousePressEvent(event);
    }
}

void CanvasView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // Mouse tracking is on, so moves arrive without a button held; these feed the hover handling
    // instead of a drag.
    if (!_gesture.active || _gesture.hit.target == Target::passThrough) {
        _gestures->pointerHover(_screen(pos));
        QGraphicsView::mouseMoveEvent(event);
        return;
    }
    if (!_gesture.dragging) {
        // Small jitters stay a tap: with a drag distance of 10, a move of 4 across and 5 down
        // counts 9 and is ignored. lastPos is not updated on this path, so the first drag step
        // covers the whole way from the press and the node does not lag behind the pointer.
        if ((pos - _gesture.pressPos).manhattanLength() < QApplication::startDragDistance())
            return;
        _longPress.stop();
        _gesture.dragging = true;
        _beginDrag();
    }
    // _dragTo works out its step from lastPos, which must therefore be updated after it.
    _dragTo(pos);
    _gesture.lastPos = pos;
    event->accept();
}

void CanvasView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !_gesture.active) {
        QGraphicsView::mouseReleaseEvent(event);
        return;
    }
    _longPress.stop();
    const Gesture gesture = _gesture;
    if (gesture.hit.target == Target::passThrough) {
        _gesture = {};
        QGraphicsView::mouseReleaseEvent(event);
        return;
    }
    // A long press has done its work when the timer fired, so the release adds no tap. _endDrag
    // and _tap read _gesture, so it is cleared after them.
    if (gesture.dragging)
        _endDrag();
    else if (!gesture.longPressed)
        _tap();
    _gesture = {};
    _syncDeleteButton();
    event->accept();
}

// Saves what undo will need before the first step changes the model: positions for nodes, points
// for links and joints. For ports and loose ends movedIds stays empty, which _dragTo and _endDrag
// take as nothing to move.
void CanvasView::_beginDrag()
{
    Hit& hit = _gesture.hit;
    switch (hit.target) {
    case Target::component:
    case Target::menuButton:
    case Target::updateButton: {
        auto component = model().findComponent(hit.id);
        if (!component || !component->isType(DiagramComponent::kNode))
            break; // ports and loose ends stay where they are
        // Dragging a member of the multi-selection moves the whole set; dragging another node
        // moves that node alone and leaves the set as it is.
        _gesture.movedIds
            = _multiSelection.contains(hit.id) ? std::vector<std::string>(_multiSelection.begin(), _multiSelection.end())
                                               : std::vector<std::string>{hit.id};
        _gesture.positionsBefore = MoveCommand::positionsOf(model(), _gesture.movedIds);
        _gestures->componentDragStart(_screen(_gesture.pressPos));
        break;
    }
    case Target::link:
        if (auto link = model().findLink(hit.id))
            _gesture.pointsBefore = link->points;
        _gestures->linkDragStart(hit.id, _screen(_gesture.pressPos));
        break;
    case Target::joint:
        if (auto link = model().findLink(hit.id))
            _gesture.pointsBefore = link->points;
        break;
    case Target::empty:
        // Shift or Ctrl, as held at the press, draws a selection frame; without them the drag
        // pans. Changing the keys halfway has no effect.
        _gesture.rubberBand = _gesture.modifiers & (Qt::ShiftModifier | Qt::ControlModifier);
        break;
    default:
        break;
    }
}

void CanvasView::_dragTo(QPoint pos)
{
    const Hit& hit = _gesture.hit;
    switch (hit.target) {
    case Target::component:
    case Target::menuButton:
    case Target::updateButton: {
        if (_gesture.movedIds.empty())
            break;
        const QPoint delta = pos - _gesture.lastPos;
        // A single node is moved by the gesture object. For several nodes the view shifts them
        // itself by the pointer's step, and so has to keep the gesture object's last pointer
        // position up to date by hand.
        if (_gesture.movedIds.size() == 1) {
            _gestures->componentDragUpdate(hit.id, _screen(pos));
        } else {
            for (const auto& id : _gesture.movedIds) {
                if (model().hasComponent(id))
                    model().shiftWithDescendants(id, _screen(delta));
            }
            _gestures->lastFocalPoint = _screen(pos);
        }
        // Sums the steps in canvas units: 30 pixels at scale 1.5 add 20. _endDrag makes no move
        // command if the sum is zero, as when a node at scale 1 is dragged back to where it was.
        _gesture.moved += QPointF(delta) / scale();
        break;
    }
    case Target::link:
        _gestures->linkDragUpdate(hit.id, _screen(pos));
        break;
    case Target::joint:
        _gestures->jointDragUpdate(static_cast<std::size_t>(hit.joint), hit.id, _screen(pos));
        break;
    case Target::empty:
        if (_gesture.rubberBand) {
            // Kept in viewport pixels. It is no scene item, so the viewport has to be told to
            // repaint.
            _rubberBand = QRect(_gesture.pressPos, pos).normalized();
            viewport()->update();
        } else {
            const QPoint delta = pos - _gesture.lastPos;
            // The scroll value runs against the pan, so the step is subtracted: dragging 10 pixels
            // to the right lowers the value by 10 and the canvas follows the pointer.
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta.x());
            verticalScrollBar()->setValue(verticalScrollBar()->value() - delta.y());
        }
        break;
    default:
        break;
    }
    _syncDeleteButton();
}

void CanvasView::_endDrag()
{
    const Hit& hit = _gesture.hit;
    switch (hit.target) {
    case Target::component:
    case Target::menuButton:
    case Target::updateButton:
        // The nodes followed the pointer; the command takes them from where they stood to where they are.
        if (!_gesture.movedIds.empty() && !_gesture.moved.isNull())
            _undo->push(new MoveCommand(model(), _gesture.movedIds, _gesture.positionsBefore));
        break;
    case Target::link:
        _pushLinkPoints(hit.id, QStringLiteral("弯折连线"));
        // The joint index belongs to this bend, so it is cleared before another link drag begins.
        _gestures->jointIndex.reset();
        break;
    case Target::joint:
        _pushLinkPoints(hit.id, QStringLiteral("移动连线拐点"));
        break;
    case Target::empty:
        if (_gesture.rubberBand) {
            // The frame is turned into canvas units to match the model's positions. Touching a
            // node is enough to choose it, and a frame that touches none empties the
            // multi-selection.
            const QRectF band = mapToScene(_rubberBand).boundingRect();
            std::set<std::string> chosen;
            for (const auto& [id, component] : model().componentMap()) {
                if (component->isType(DiagramComponent::kNode)
                    && band.intersects(QRectF(component->position.x, component->position.y,
                        component->size.width, component->size.height)))
                    chosen.insert(id);
            }
            _rubberBand = {};
            viewport()->update();
            _setMultiSelection(std::move(chosen));
        }
        break;
    default:
        break;
    }
}

// Carries out a press that was released without a drag or a completed long press, according to
// what _hitTest found at the press.
void CanvasView::_tap()
{
    const Hit& hit = _gesture.hit;
    switch (hit.target) {
    case Target::component: {
        auto component = model().findComponent(hit.id);
        if (component && component->isType(DiagramComponent::kNode) && (_gesture.modifiers & Qt::ControlModifier)
            && !_gestures->spying) {
            // Ctrl toggles a node in a copy of the set. If the set is empty it starts from the
            // single selection: with A selected, Ctrl on B gives A and B, and Ctrl on B again
            // leaves A. While a port connection is being made this is skipped, so the tap reaches
            // componentTap.
            std::set<std::string> chosen = _multiSelection;
            if (chosen.empty() && policy().selectedNode())
                chosen.insert(*policy().selectedComponentId());
            if (!chosen.erase(hit.id))
                chosen.insert(hit.id);
            _setMultiSelection(std::move(chosen));
            break;
        }
        _setMultiSelection({});
        // componentTap returns a pair of ends when the tap completes a connection, and the command
        // then makes the link.
        if (auto join = _gestures->componentTap(hit.id))
            _undo->push(MakeCommand::connect(policy(), join->first, join->second));
        break;
    }
    case Target::menuButton: {
        auto* item = dynamic_cast<NodeComponentBody*>(_scene->componentItem(hit.id));
        QMenu* menu = buildNodeMenu(hit.id);
        // The menu opens under its button. If the card's item is not found, the press position
        // serves instead.
        const QPointF anchor = item ? item->mapToScene(item->menuButtonRect().bottomLeft()) : mapToScene(_gesture.pressPos);
        menu->popup(insideWindow(menu, viewport()->mapToGlobal(mapFromScene(anchor))));
        break;
    }
    case Target::updateButton:
        if (auto node = policy().getNodeWithId(hit.id); node && node->actionHandler)
            node->actionHandler(NodeAction::update, hit.id);
        break;
    case Target::fold:
        if (auto node = policy().getNodeWithId(hit.id)) {
            // The fold state is stored on the node, not on the badge, so it survives when the
            // badge item is deleted and made again. It is not an undo step.
            node->resultExpanded = !node->resultExpanded;
            node->notifyChangeEvent(NodeChangeEventType::uiChanged);
        }
        break;
    case Target::link:
        _setMultiSelection({});
        _gestures->linkTapUp(hit.id, _screen(_gesture.pressPos));
        // The button is shown and placed before it gets the focus, since a hidden item cannot take
        // it.
        _syncDeleteButton();
        _deleteButton->setFocus();
        break;
    case Target::deleteButton:
        deleteSelection();
        break;
    case Target::empty: {
        _setMultiSelection({});
        _gestures->canvasTap();
        // A position comes back when the tap is to place the waiting node. The command is pushed
        // before the adding node is cleared, because it takes the node from the policy;
        // refreshCursor then reports the end of placing.
        if (auto at = _gestures->canvasTapUp(_screen(_gesture.pressPos))) {
            _undo->push(MakeCommand::addNode(policy(), policy().addingNode(), *at));
            policy().setAddingNode(nullptr);
        }
        refreshCursor();
        break;
    }
    case Target::joint:
    case Target::passThrough:
        break;
    }
}

// Runs when the timer fires with the button still down and no drag begun. Setting longPressed
// keeps the release from acting as a tap as well; for a link it is set back, so releasing without
// moving still selects the link.
void CanvasView::_onLongPress()
{
    if (!_gesture.active || _gesture.dragging)
        return;
    _gesture.longPressed = true;
    const Hit& hit = _gesture.hit;
    switch (hit.target) {
    case Target::component:
    case Target::menuButton:
    case Target::updateButton: {
        auto component = model().findComponent(hit.id);
        if (!component || component->isType(DiagramComponent::kPort) || component->isType(DiagramComponent::kSpyPoint))
            break;
        // Just the pressed node is deleted, even when it is one of several selected; the others
        // stay in the set.
        _multiSelection.erase(hit.id);
        model().concealAllJoints();
        _pushRemoval({hit.id}, QStringLiteral("删除节点"));
        break;
    }
    case Target::joint:
        if (auto link = model().findLink(hit.id)) {
            // A value comes back when the joint may go: the points the link is to have without it.
            // The link's current points are recorded as the state for undo.
            if (auto after = _gestures->jointLongPress(static_cast<std::size_t>(hit.joint), hit.id))
                _undo->push(new LinkPointsCommand(model(), hit.id, link->points, *after, QStringLiteral("删除连线拐点")));
        }
        break;
    case Target::link:
        // A long press on a link starts bending it once the pointer moves.
        _gesture.longPressed = false;
        break;
    default:
        break;
    }
    _syncDeleteButton();
}

// Zooms about the pointer, or leaves the wheel to Qt over an embedded text. Just the sign of the
// turn counts, not its size. The factors 1.25 and 0.8 are inverses, so one step in and one step
// out return to the same scale unless a limit was reached. Purely sideways turns are accepted
// without effect.
void CanvasView::wheelEvent(QWheelEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (_hitTest(pos).target == Target::passThrough) {
        QGraphicsView::wheelEvent(event);
        return;
    }
    const int delta = event->angleDelta().y();
    if (delta != 0)
        zoomAt(event->position(), delta > 0 ? 1.25 : 0.8);
    event->accept();
}

// Tries the shortcuts in order, and keys without a meaning here go on to Qt. The checks made by
// matches follow the platform's key bindings; Ctrl+Y and Ctrl+Shift+Z are tested by hand so that
// both redo everywhere. Key_Equal stands beside Key_Plus because on many keyboards plus needs
// Shift on that key.
void CanvasView::keyPressEvent(QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (event->matches(QKeySequence::Undo)) {
        _undo->undo();
    } else if (event->matches(QKeySequence::Redo) || (ctrl && event->key() == Qt::Key_Y)
        || (ctrl && (event->modifiers() & Qt::ShiftModifier) && event->key() == Qt::Key_Z)) {
        _undo->redo();
    } else if (event->matches(QKeySequence::Copy)) {
        copySelection();
    } else if (event->matches(QKeySequence::Paste)) {
        paste();
    } else if (event->matches(QKeySequence::Find)) {
        showFindBar();
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAllNodes();
    } else if (ctrl && event->key() == Qt::Key_0) {
        zoomToFit();
    } else if (ctrl && (event->modifiers() & Qt::ShiftModifier) && event->key() == Qt::Key_L) {
        autoLayout();
    } else if (ctrl && event->key() == Qt::Key_Space) {
        emit paletteRequested(paletteSpot());
    } else if (ctrl && (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal)) {
        zoomAt(QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0), 1.25);
    } else if (ctrl && event->key() == Qt::Key_Minus) {
        zoomAt(QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0), 0.8);
    } else if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        deleteSelection();
    } else if (event->key() == Qt::Key_Escape) {
        // Each press of Esc undoes one state, from the most passing one down: the find bar, a
        // connection being made, a node waiting to be placed. With none of these, the selections
        // are cleared and the event is passed on.
        if (_findBar->isVisible()) {
            _findBar->hide();
            setFocus();
        } else if (_gestures->spying) {
            _gestures->cancelPortSpying();
        } else if (policy().addingNode()) {
            policy().dropAddingNode();
            refreshCursor();
        } else {
            _gestures->clearSelectedLink();
            model().concealAllJoints();
            _setMultiSelection({});
            _syncDeleteButton();
            event->ignore(); // the screen may close on Esc
            return;
        }
    } else {
        QGraphicsView::keyPressEvent(event);
        return;
    }
    _syncDeleteButton();
    event->accept();
}

// Publishes even though pan and scale may be unchanged, because the visible part of the canvas
// depends on the viewport's size and the minimap has to check its frame and visibility again.
void CanvasView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    if (_findBar->isVisible())
        _placeFindBar();
    placeOverlays();
    _publishViewState();
}

void CanvasView::focusOutEvent(QFocusEvent* event)
{
    QGraphicsView::focusOutEvent(event);
}

// The painter arrives in canvas coordinates, while the frame is stored in viewport pixels, so the
// transform is reset for it. This also keeps the dashed line one pixel wide at any zoom. Save and
// restore give the painter back as it came.
void CanvasView::drawForeground(QPainter* painter, const QRectF&)
{
    if (_rubberBand.isNull())
        return;
    painter->save();
    painter->resetTransform();
    QColor fill = theme::accent();
    fill.setAlphaF(0.15);
    painter->setPen(QPen(theme::accentStrong(), 1, Qt::DashLine));
    painter->setBrush(fill);
    painter->drawRect(_rubberBand);
    painter->restore();
}

} // namespace tarnis
