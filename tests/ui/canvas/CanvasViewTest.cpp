// The canvas driven through real pointer and key events on the view.
#include "canvas/CanvasGestures.h"
#include "canvas/CanvasItems.h"
#include "canvas/CanvasMinimap.h"
#include "canvas/CanvasScene.h"
#include "canvas/CanvasView.h"
#include "core/engine/EngineFixture.h"
#include "node/WorkflowNodeCondition.h"
#include "node/WorkflowNodeStringConcatenation.h"
#include "ui/UiTestSupport.h"
#include "ui/canvas/NormalizedDocument.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QUndoStack>

#include <algorithm>

using namespace tarnis;

namespace {

using test::normalizedDocument;

// A shown view on the fixture's diagram, with two unlinked nodes beside the begin node. Tests take
// positions from the model in canvas units, turn them into viewport pixels, send events there and
// then read the model, the scene or the view. The gesture helpers end by running the event loop,
// so that posted updates are done before a test looks at the result.
struct Canvas : test::EngineFixture {
    test::TestWindow host;
    CanvasView* view;
    std::shared_ptr<WorkflowNodeOperation> a;
    std::shared_ptr<WorkflowNodeStringConcatenation> b;

    Canvas()
    {
        view = new CanvasView(diagram, &host.window);
        // The fixed size keeps the pixels that tests use as empty canvas, such as (1200, 760),
        // inside the view.
        view->setGeometry(0, 0, 1280, 800);
        view->show();
        a = WorkflowNode::make<WorkflowNodeOperation>();
        a->name = "数字运算";
        // Nodes are added through the graph and not by a gesture, so they are not on the view's
        // undo stack: undoing everything leaves them in place.
        graph().addNode(a, DiagramPoint{400, 100});
        b = WorkflowNode::make<WorkflowNodeStringConcatenation>();
        b->name = "拼接";
        graph().addNode(b, DiagramPoint{800, 300});
        QApplication::processEvents();
    }

    DiagramModel& model() { return diagram.model; }
    QWidget* viewport() { return view->viewport(); }
    std::string document() { return model().toDocument(); }

    // The result is rounded to whole pixels and holds for the current pan and zoom only. After a
    // change of the view state a point has to be worked out again.
    QPoint atCanvas(double x, double y) { return view->mapFromScene(QPointF(x, y)); }
    // Works for ports as well as nodes, since both are components with a position and a size.
    QPoint centreOf(const std::string& id)
    {
        const DiagramComponent& c = model().componentById(id);
        return atCanvas(c.position.x + c.size.width / 2, c.position.y + c.size.height / 2);
    }
    // A point on the node card's body, clear of its header buttons and ports.
    QPoint bodyOf(const WorkflowNodePtr& node)
    {
        const DiagramComponent& c = model().componentById(node->id);
        // The offsets are canvas units from the left and the bottom edge, so at scale 2 the point
        // lies 120 pixels in from the left and 40 up from the bottom.
        return atCanvas(c.position.x + 60, c.position.y + c.size.height - 20);
    }
    std::string outPort(const WorkflowNodePtr& node, std::size_t i = 0) { return node->allOutSlots().at(i)->id; }
    // Halfway between the two ends, which is on the link only while it is straight. Once a joint
    // bends it, this point may miss the line.
    QPoint midOfLink(const std::string& linkId)
    {
        const auto& points = model().linkById(linkId).points;
        return atCanvas((points.front().x + points.back().x) / 2, (points.front().y + points.back().y) / 2);
    }
    // Counts the loose ends of links being drawn: one while a link is under way, none once it is
    // joined or dropped.
    std::size_t spyPoints()
    {
        return std::count_if(model().componentMap().begin(), model().componentMap().end(),
            [](const auto& entry) { return entry.second->isType(DiagramComponent::kSpyPoint); });
    }
    std::vector<std::string> linkIds()
    {
        std::vector<std::string> ids;
        for (const auto& [id, link] : model().linkMap())
            ids.push_back(id);
        return ids;
    }

    void click(QPoint at, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(viewport(), Qt::LeftButton, modifiers, at);
        QApplication::processEvents();
    }
    void longPress(QPoint at)
    {
        QTest::mousePress(viewport(), Qt::LeftButton, {}, at);
        // The button stays down past the long press time, with 150 ms to spare, and the wait keeps
        // the event loop running so that a timer can fire before the release.
        QTest::qWait(CanvasView::kLongPressMs + 150);
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, at);
        QApplication::processEvents();
    }
    // Press, eight moves and release, so the view sees a gradual drag. The modifiers go with the
    // press and the release, not with the moves.
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mousePress(viewport(), Qt::LeftButton, modifiers, from);
        // Multiplying by i before dividing makes the eighth move land exactly on the end point;
        // the ones between are rounded. A drag by (100, 60) first moves by (13, 8).
        const int steps = 8;
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(viewport(), from + (to - from) * i / steps);
        QTest::mouseRelease(viewport(), Qt::LeftButton, modifiers, to);
        QApplication::processEvents();
    }
    void hover(QPoint at)
    {
        // A move with no button down, sent straight to the viewport: this is how a loose end is
        // led about between two clicks, unlike a drag.
        QMouseEvent move(QEvent::MouseMove, at, c_global(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &move);
        QApplication::processEvents();
    }
    QPointF c_global(QPoint at) { return viewport()->mapToGlobal(QPointF(at)); }
    void key(int key, Qt::KeyboardModifiers modifiers = {})
    {
        // Keys go to the view itself, while pointer events go to its viewport.
        QTest::keyClick(view, static_cast<Qt::Key>(key), modifiers);
        QApplication::processEvents();
    }
};

} // namespace

TEST(CanvasView, drawingLinks_portToPortOnlyFromOutputToAnotherNodesInput)
{
    Canvas c;
    // The two points can be kept for the whole test because nothing in it pans, zooms or moves a
    // node.
    const QPoint aOut = c.centreOf(c.outPort(c.a));
    const QPoint bIn = c.centreOf(c.b->inSlot->id);

    c.click(aOut);
    ASSERT_EQ(c.spyPoints(), 1u) << "a loose end starts at the port";
    c.hover(QPoint(700, 600));
    // The pointer is good only while the loose end is in the model. It is used up before the next
    // click, which removes that component.
    const DiagramComponent* spy = nullptr;
    for (const auto& [id, component] : c.model().componentMap())
        if (component->isType(DiagramComponent::kSpyPoint))
            spy = component.get();
    ASSERT_NE(spy, nullptr);
    // Compared in pixels and not in canvas units, so that the comparison is with the whole pixel
    // the pointer was sent to.
    EXPECT_EQ(c.view->mapFromScene(QPointF(spy->centre().x, spy->centre().y)), QPoint(700, 600))
        << "the loose end follows the pointer";

    c.click(bIn);
    EXPECT_EQ(c.spyPoints(), 0u);
    ASSERT_EQ(c.model().linkMap().size(), 1u);
    const DiagramLink& link = *c.model().linkMap().begin()->second;
    EXPECT_EQ(link.sourceComponentId, c.outPort(c.a));
    EXPECT_EQ(link.targetComponentId, c.b->inSlot->id);
    EXPECT_EQ(link.style.color.argb, 0xFF4CAF50u);

    // The same two ports again: still one link.
    c.click(aOut);
    // Joining the same pair again has to end the loose end without adding a link, so the count of
    // one is the base for the cases below.
    c.click(bIn);
    EXPECT_EQ(c.model().linkMap().size(), 1u);

    struct Case {
        const char* name;
        QPoint from;
        QPoint to;
    };
    // The valid link from a to b is still there for all of these, which is why a refused attempt
    // expects one link and not none.
    const Case invalid[] = {
        {"output to another node's output", aOut, c.centreOf(c.outPort(c.b))},
        {"output to the same node's input", aOut, c.centreOf(c.a->inSlot->id)},
        {"input first, then another input", c.centreOf(c.a->inSlot->id), bIn},
        {"output, then the empty canvas", aOut, QPoint(1200, 760)},
    };
    for (const auto& each : invalid) {
        c.click(each.from);
        EXPECT_EQ(c.spyPoints(), 1u) << each.name << ": every port starts a loose end";
        c.click(each.to);
        // This also clears the way for the next case, which expects exactly one loose end after
        // its first click.
        EXPECT_EQ(c.spyPoints(), 0u) << each.name << ": the loose end is gone";
        EXPECT_EQ(c.model().linkMap().size(), 1u) << each.name << ": no link";
    }
}

TEST(CanvasView, linkSelection_deleteButtonAndDeleteKey)
{
    Canvas c;
    // Linking through the graph skips drawing by hand, so this test depends only on selecting and
    // deleting.
    ASSERT_TRUE(c.graph().connectPorts(c.outPort(c.a), c.b->inSlot->id));
    const std::string id = c.linkIds().front();

    c.click(c.midOfLink(id));
    EXPECT_EQ(c.view->gestures().selectedLinkId, id);
    EXPECT_TRUE(c.view->linkDeleteButton()->isVisible());
    // Selecting a link is also written to the model, as the flag that shows its joints.
    EXPECT_TRUE(c.model().linkById(id).jointsVisible);

    c.click(QPoint(1200, 760));
    EXPECT_FALSE(c.view->linkDeleteButton()->isVisible()) << "a tap elsewhere hides the button";
    // The tap has dropped the link; clearing the node selection too makes sure that Delete really
    // has nothing to act on.
    c.graph().setSelectedComponentId(std::nullopt);
    c.key(Qt::Key_Delete);
    EXPECT_EQ(c.model().linkMap().size(), 1u) << "Delete with nothing selected deletes nothing";

    c.click(c.midOfLink(id));
    c.key(Qt::Key_Delete);
    EXPECT_TRUE(c.model().linkMap().empty());
    EXPECT_FALSE(c.view->linkDeleteButton()->isVisible());
    // The port keeps its own list of connections, which has to be emptied along with the link map.
    EXPECT_TRUE(c.model().componentById(c.outPort(c.a)).connections.empty());

    // The button itself deletes too.
    ASSERT_TRUE(c.graph().connectPorts(c.outPort(c.a), c.b->inSlot->id));
    const std::string second = c.linkIds().front();
    // Worked out once, so both clicks hit the same pixel: the first selects the link and puts the
    // button there, the second presses that button.
    const QPoint mid = c.midOfLink(second);
    c.click(mid);
    c.click(mid); // the button shows where the link was tapped
    EXPECT_TRUE(c.model().linkMap().empty());

    // With no link selected, Delete deletes the selected nodes, but never the begin node.
    c.click(c.bodyOf(c.b));
    c.key(Qt::Key_Delete);
    EXPECT_FALSE(c.model().hasComponent(c.b->id));
    // The begin node is selected like any other, and the Delete key must still leave it in the
    // graph.
    c.click(c.centreOf(c.begin()->id));
    c.key(Qt::Key_Delete);
    EXPECT_NE(c.begin(), nullptr);
}

TEST(CanvasView, joints_dragOnLinkInsertsOneLongPressRemovesIt)
{
    Canvas c;
    ASSERT_TRUE(c.graph().connectPorts(c.outPort(c.a), c.b->inSlot->id));
    const std::string id = c.linkIds().front();
    const QPoint mid = c.midOfLink(id);

    // Starting on the line and not on an end inserts a joint and carries it along, which gives
    // three points with the new one at index 1.
    c.drag(mid, mid + QPoint(0, 120));
    const auto& points = c.model().linkById(id).points;
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(c.view->mapFromScene(QPointF(points[1].x, points[1].y)), mid + QPoint(0, 120));

    // The press is aimed at where the joint now lies. The points are then looked up afresh and
    // only the two ends should remain.
    c.longPress(mid + QPoint(0, 120));
    EXPECT_EQ(c.model().linkById(id).points.size(), 2u);
}

TEST(CanvasView, dragging_nodeCarriesPortsAndLinkEndsPortsStay)
{
    Canvas c;
    ASSERT_TRUE(c.graph().connectPorts(c.outPort(c.a), c.b->inSlot->id));
    const std::string id = c.linkIds().front();
    // The view is set before the grip is worked out, because the grip depends on pan and scale.
    // The pan cancels out of the distances compared below.
    c.view->setViewState(QPointF(10, 20), 2);
    const DiagramPoint before = c.model().componentById(c.a->id).position;
    const DiagramPoint portBefore = c.model().componentById(c.outPort(c.a)).position;

    const QPoint grip = c.bodyOf(c.a);
    c.drag(grip, grip + QPoint(100, 60));
    const DiagramPoint after = c.model().componentById(c.a->id).position;
    EXPECT_DOUBLE_EQ(after.x - before.x, 50) << "at scale 2, 100 screen pixels are 50 canvas units";
    EXPECT_DOUBLE_EQ(after.y - before.y, 30);
    const DiagramPoint portAfter = c.model().componentById(c.outPort(c.a)).position;
    // Ports are components with positions of their own, so they have to move by the same 50 units
    // as their node.
    EXPECT_DOUBLE_EQ(portAfter.x - portBefore.x, 50);
    const DiagramComponent& port = c.model().componentById(c.outPort(c.a));
    const DiagramPoint end = c.model().linkById(id).points.front();
    // The end may sit anywhere within the port's rectangle; the small margin takes up floating
    // point rounding on its edges.
    EXPECT_TRUE(end.x >= port.position.x - 1e-9 && end.x <= port.position.x + port.size.width + 1e-9
        && end.y >= port.position.y - 1e-9 && end.y <= port.position.y + port.size.height + 1e-9)
        << "the link end moved with its port";

    const DiagramPoint inPort = c.model().componentById(c.b->inSlot->id).position;
    const QPoint portGrip = c.centreOf(c.b->inSlot->id);
    c.drag(portGrip, portGrip + QPoint(80, 80));
    EXPECT_EQ(c.model().componentById(c.b->inSlot->id).position, inPort) << "a port cannot be dragged";
    // A press that turns into a drag is not a click, so it must not start a link either.
    EXPECT_EQ(c.spyPoints(), 0u);
}

TEST(CanvasView, longPress_deletesANodeWithPortsAndLinksButNotAPort)
{
    Canvas c;
    ASSERT_TRUE(c.graph().connectPorts(c.outPort(c.a), c.b->inSlot->id));
    // The count covers nodes and ports, so a port removed by itself would show.
    const std::size_t components = c.model().componentMap().size();

    c.longPress(c.centreOf(c.b->inSlot->id));
    EXPECT_EQ(c.model().componentMap().size(), components) << "a long press on a port does nothing";
    EXPECT_EQ(c.model().linkMap().size(), 1u);

    c.longPress(c.bodyOf(c.b));
    // The node, both its ports and the link into it must go, and the link must also leave the list
    // of the port at its other end, on the node that stays.
    EXPECT_FALSE(c.model().hasComponent(c.b->id));
    EXPECT_FALSE(c.model().hasComponent(c.b->inSlot->id));
    EXPECT_FALSE(c.model().hasComponent(c.outPort(c.b)));
    EXPECT_TRUE(c.model().linkMap().empty());
    EXPECT_TRUE(c.model().componentById(c.outPort(c.a)).connections.empty());
    EXPECT_EQ(c.view->canvasScene()->componentItem(c.b->id), nullptr) << "its item left the scene";
}

TEST(CanvasView, waitingNode_placedByAClickDroppedByTheRightButton)
{
    Canvas c;
    auto waiting = WorkflowNode::make<WorkflowNodeOperation>();
    c.graph().setAddingNode(waiting);
    // The node was handed to the graph and not to the view, so the test asks for the cursor to be
    // brought up to date. After the placing click the arrow comes back without such a call.
    c.view->refreshCursor();
    EXPECT_EQ(c.viewport()->cursor().shape(), Qt::CrossCursor);

    // With no pan and scale 1 a viewport pixel equals a canvas unit, so the click at (300, 600) is
    // also the position the node must get.
    c.view->setViewState(QPointF(0, 0), 1);
    c.click(QPoint(300, 600));
    ASSERT_TRUE(c.model().hasComponent(waiting->id));
    EXPECT_EQ(c.model().componentById(waiting->id).position, (DiagramPoint{300, 600}));
    EXPECT_EQ(c.graph().addingNode(), nullptr);
    EXPECT_EQ(c.graph().selectedComponentId(), waiting->id);
    EXPECT_EQ(c.viewport()->cursor().shape(), Qt::ArrowCursor);

    auto dropped = WorkflowNode::make<WorkflowNodeOperation>();
    c.graph().setAddingNode(dropped);
    // Sent directly because the click helper uses the left button. The left click that follows
    // proves that the node was dropped for good and not just hidden.
    QTest::mouseClick(c.viewport(), Qt::RightButton, {}, QPoint(500, 600));
    EXPECT_EQ(c.graph().addingNode(), nullptr);
    c.click(QPoint(500, 600));
    EXPECT_FALSE(c.model().hasComponent(dropped->id));
}

TEST(CanvasView, wheel_zoomsAboutThePointerWithinLimits)
{
    Canvas c;
    c.view->setViewState(QPointF(0, 0), 1);
    const QPoint pointer(400, 300);
    const QPointF under = c.view->mapToScene(pointer);
    auto wheel = [&](int delta) {
        // The pixel delta is left empty and only the angle is given, as from a plain mouse wheel,
        // where 120 is one notch.
        QWheelEvent event(pointer, c.viewport()->mapToGlobal(pointer), QPoint(), QPoint(0, delta), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(c.viewport(), &event);
    };
    wheel(120);
    EXPECT_DOUBLE_EQ(c.view->scale(), 1.25);
    // One canvas unit of slack allows for view positions rounded to whole pixels.
    EXPECT_NEAR(c.view->mapToScene(pointer).x(), under.x(), 1.0) << "the point under the pointer stays";
    EXPECT_NEAR(c.view->mapToScene(pointer).y(), under.y(), 1.0);
    wheel(-120);
    EXPECT_DOUBLE_EQ(c.view->scale(), 1.0);
    // At 1.25 a notch, nine notches from 1 give about 7.45 and the tenth would pass 8, so thirty
    // stay at the limit. From 8 down to 0.1 takes about twenty, so sixty are ample.
    for (int i = 0; i < 30; ++i)
        wheel(120);
    EXPECT_DOUBLE_EQ(c.view->scale(), 8.0);
    for (int i = 0; i < 60; ++i)
        wheel(-120);
    EXPECT_DOUBLE_EQ(c.view->scale(), 0.1);
    EXPECT_DOUBLE_EQ(c.model().viewState.scale, 0.1) << "the model knows the scale for its conversions";

    // A drag on the empty canvas pans.
    c.view->setViewState(QPointF(0, 0), 1);
    // The press is on empty canvas, clear of both nodes, so the pan follows the pointer by the
    // full (-100, -50).
    c.drag(QPoint(1200, 700), QPoint(1100, 650));
    EXPECT_EQ(c.view->panOffset(), QPointF(-100, -50));
}

TEST(CanvasView, undoRedo_everyEditRoundTripsTheDocument)
{
    Canvas c;
    const QPoint aOut = c.centreOf(c.outPort(c.a));
    const QPoint bIn = c.centreOf(c.b->inSlot->id);
    struct Step {
        const char* name;
        std::function<void()> edit;
    };
    // Set by the first step and read by the bending step, so the order of the steps matters. Each
    // step works on the diagram that the one before it left.
    std::string linkId;
    const std::vector<Step> steps = {
        {"draw a link", [&] { c.click(aOut); c.click(bIn); linkId = c.linkIds().front(); }},
        {"move a node", [&] { c.drag(c.bodyOf(c.a), c.bodyOf(c.a) + QPoint(-60, 90)); }},
        {"bend the link", [&] { c.drag(c.midOfLink(linkId), c.midOfLink(linkId) + QPoint(30, 100)); }},
        {"place a waiting node", [&] {
             c.graph().setAddingNode(WorkflowNode::make<WorkflowNodeOperation>());
             c.click(QPoint(200, 650));
         }},
        {"delete a node by long press", [&] { c.longPress(c.bodyOf(c.b)); }},
        {"delete a node by its menu", [&] {
             // The test owns this menu and deletes it. Triggering the action directly avoids
             // opening a popup, which would wait for input.
             QMenu* menu = c.view->buildNodeMenu(c.a->id);
             // 独立运行, 运行到此处, 设置断点, 删除.
             ASSERT_EQ(menu->actions().size(), 4);
             EXPECT_EQ(menu->actions().at(3)->text(), QStringLiteral("删除"));
             menu->actions().at(3)->trigger();
             delete menu;
         }},
    };
    for (const auto& step : steps) {
        const Value before = normalizedDocument(c.document());
        step.edit();
        QApplication::processEvents();
        const Value after = normalizedDocument(c.document());
        // Without this check an edit that did nothing would push no step, and the undo that
        // follows would take back the step before it.
        ASSERT_NE(before, after) << step.name << " changed nothing";
        c.key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(normalizedDocument(c.document()), before) << step.name << ": undo";
        c.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(normalizedDocument(c.document()), after) << step.name << ": redo (Ctrl+Shift+Z)";
        // Undone once more so that the second redo shortcut has something to redo. The step ends
        // up done, ready for the next one.
        c.key(Qt::Key_Z, Qt::ControlModifier);
        c.key(Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(normalizedDocument(c.document()), after) << step.name << ": redo (Ctrl+Y)";
    }
    // Everything undone, back to the start, item for item.
    while (c.view->undoStack()->canUndo())
        c.view->undoStack()->undo();
    // The link was drawn by a gesture and is undone; b was put in outside the stack, so only its
    // deletion is undone and it is back.
    EXPECT_TRUE(c.model().linkMap().empty());
    EXPECT_TRUE(c.model().hasComponent(c.b->id));
    EXPECT_NE(c.view->canvasScene()->componentItem(c.b->inSlot->id), nullptr);
    // One item for each component and link: an item left behind by an undone step, or one missing
    // after a restored deletion, changes the sum.
    EXPECT_EQ(c.view->canvasScene()->items().size(),
        c.model().componentMap().size() + c.model().linkMap().size() + 2 /* the link delete button, the far-out link layer */);
}

TEST(CanvasView, copyPaste_nodesWithInnerLinksGetFreshIds)
{
    Canvas c;
    ASSERT_TRUE(c.graph().connectPorts(c.outPort(c.a), c.b->inSlot->id));
    // This link enters the selection from outside, so it shows that only links with both ends
    // among the copied nodes are taken along.
    ASSERT_TRUE(c.graph().connectPorts(c.outPort(c.graph().startNode()), c.a->inSlot->id));
    // A rubber band with Shift around both nodes.
    c.drag(c.atCanvas(380, 60), c.atCanvas(1100, 480), Qt::ShiftModifier);
    ASSERT_EQ(c.view->selectedNodeIds().size(), 2u);
    c.key(Qt::Key_C, Qt::ControlModifier);
    const std::size_t components = c.model().componentMap().size();
    c.key(Qt::Key_V, Qt::ControlModifier);

    // Each of the two nodes has one input and one output port, hence 2 + 4 more components.
    ASSERT_EQ(c.model().componentMap().size(), components + 2 + 4) << "two nodes and their four ports";
    ASSERT_EQ(c.model().linkMap().size(), 3u) << "the inner link came along, the one from begin did not";
    std::vector<WorkflowNodePtr> pasted;
    for (const auto& [id, component] : c.model().componentMap()) {
        auto node = component->dataAs<WorkflowNode>();
        // Components that carry no node, such as ports, give null here and are passed over; so are
        // the originals and the begin node.
        if (node && node != c.a && node != c.b && node->type() != WorkflowNodeType::start)
            pasted.push_back(node);
    }
    ASSERT_EQ(pasted.size(), 2u);
    for (const auto& node : pasted) {
        EXPECT_NE(node->id, c.a->id);
        EXPECT_NE(node->id, c.b->id);
        EXPECT_EQ(node->inSlot->nodeId, node->id) << "slots belong to the copy";
    }
    // The map's order does not tell which copy is which, but the copies keep the names of their
    // originals.
    const auto copyOfA = pasted[0]->name == c.a->name ? pasted[0] : pasted[1];
    // The original stands at (400, 100) and a paste shifts it by 40 each way.
    EXPECT_EQ(c.model().componentById(copyOfA->id).position, (DiagramPoint{440, 140}));
    const auto copyOfB = copyOfA == pasted[0] ? pasted[1] : pasted[0];
    NodeSet next;
    c.graph().getNextEffectiveNodes(copyOfA->id, next);
    ASSERT_EQ(next.size(), 1u);
    // The copied link has to join the two copies. Kept with its old port ids it would lead to b.
    EXPECT_EQ(next.items()[0], copyOfB);

    // The paste is one step: a single undo takes away both nodes, their ports and the inner link.
    c.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(c.model().componentMap().size(), components);
    EXPECT_EQ(c.model().linkMap().size(), 2u);
}

TEST(CanvasView, find_centresAndSelectsTheNodeNamed)
{
    Canvas c;
    c.key(Qt::Key_F, Qt::ControlModifier);
    // The search field is looked up as a child of the view after Ctrl+F, as the view is asked for
    // no pointer to it here.
    auto* bar = c.view->findChild<QLineEdit*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->isVisible());
    test::typeText(bar, QStringLiteral("拼接"));
    QTest::keyClick(bar, Qt::Key_Return);
    EXPECT_EQ(c.graph().selectedComponentId(), c.b->id);
    // Found means in the middle of the viewport, not just visible, so half its width and height is
    // compared with the node's centre.
    EXPECT_EQ(c.centreOf(c.b->id), QPoint(c.viewport()->width() / 2, c.viewport()->height() / 2));
    QTest::keyClick(bar, Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
}

TEST(CanvasView, badges_showTheRunAndUnfoldToTheOutput)
{
    Canvas c;
    // Only a is linked from begin. b stays out of the run, which is what the check for a missing
    // badge relies on.
    c.link(c.begin(), c.a);
    c.a->left()->inputValue = "2";
    c.a->right()->inputValue = "3";
    ASSERT_TRUE(c.run());
    // Lets the view take in what the run reported before the badges are looked for.
    QApplication::processEvents();
    CanvasScene& scene = *c.view->canvasScene();
    NodeResultComponent* badge = scene.badgeOf(c.a->id);
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(scene.badgeOf(c.b->id), nullptr) << "a node that did not run has no badge";
    const DiagramComponent& card = c.model().componentById(c.a->id);
    // The gap is 16 pixels on screen whatever the zoom, so it is divided by the scale: 16 canvas
    // units at scale 1, 8 at scale 2.
    EXPECT_DOUBLE_EQ(badge->pos().y(), card.position.y + card.size.height + 16 / c.view->scale());

    // The button's rectangle is in the badge's own coordinates, so it goes through the scene to
    // the view before it can be clicked.
    const QPoint fold = c.view->mapFromScene(badge->mapToScene(badge->foldButtonRect().center()));
    c.click(fold);
    QTest::qWait(50);
    EXPECT_TRUE(c.a->resultExpanded);
    EXPECT_EQ(badge->boundingRect().height(), NodeResultComponent::kUnfoldedHeight + 20);
    // The detail text is compared with the node's stored output as a whole, then checked for 5,
    // the result for the inputs 2 and 3.
    EXPECT_EQ(badge->detailText(), QString::fromStdString(textOf(*c.context().getNodeOutputData(c.a->id))));
    EXPECT_TRUE(badge->detailText().contains(QStringLiteral("5")));
    test::saveScreenshot(&c.host.window, "canvas_run");

    // Loading the workflow again clears every badge.
    c.graph().deserialize(c.graph().serialize());
    QApplication::processEvents();
    EXPECT_EQ(scene.badgeCount(), 0u);
}

TEST(CanvasScreenshots, smallWorkflow)
{
    Canvas c;
    auto condition = WorkflowNode::make<WorkflowNodeCondition>();
    condition->name = "IF条件";
    c.graph().addNode(condition, DiagramPoint{400, 420});
    // One more output port on the condition, so that the picture also has a node with several.
    condition->newOutSlot();
    c.link(c.begin(), c.a);
    c.link(c.a, c.b);
    c.link(c.a, condition);
    c.graph().setSelectedComponentId(c.a->id);
    QTest::qWait(50);
    c.view->setViewState(QPointF(60, 60), 1);
    const std::string path = test::saveScreenshot(&c.host.window, "canvas_small_workflow");
    // This only makes sure that a picture was written and can be read; its pixels are not compared
    // with anything.
    EXPECT_FALSE(QImage(QString::fromStdString(path)).isNull());
    // Zoomed out: named blocks, then plain coloured blocks, and the overview once nodes leave the view.
    c.view->setViewState(QPointF(60, 60), 0.3);
    QTest::qWait(200);
    EXPECT_FALSE(QImage(QString::fromStdString(test::saveScreenshot(&c.host.window, "canvas_small_workflow_0_3"))).isNull());
    c.view->setViewState(QPointF(1000, 600), 0.12);
    QTest::qWait(200);
    EXPECT_FALSE(QImage(QString::fromStdString(test::saveScreenshot(&c.host.window, "canvas_small_workflow_0_12"))).isNull());
}

// Far out one layer draws every link; the link items come back nearer in. Nodes are still picked through it.
TEST(CanvasView, farOut_linksAreDrawnByOneLayerAndNodesStayPickable)
{
    Canvas c;
    c.link(c.begin(), c.a);
    c.link(c.a, c.b);
    const std::string first = c.linkIds().front();
    // The lowest scale the view allows, where the layer takes over from the link items. The items
    // stay in the scene and are only hidden.
    c.view->setViewState(QPointF(200, 200), 0.1);
    QApplication::processEvents();
    CanvasScene* scene = c.view->canvasScene();
    ASSERT_TRUE(scene->linksLayered());
    for (const auto& id : c.linkIds())
        EXPECT_FALSE(scene->linkItem(id)->isVisible()) << "a link item at the block zoom";

    // A link drawn and one moved while far out are the layer's too.
    auto d = WorkflowNode::make<WorkflowNodeStringConcatenation>();
    c.graph().addNode(d, DiagramPoint{1200, 100});
    c.link(c.b, d);
    QApplication::processEvents();
    for (const auto& id : c.linkIds())
        EXPECT_FALSE(scene->linkItem(id)->isVisible());
    // The viewport is drawn into an image, because hidden items alone would not prove that the
    // links are still visible to the user.
    const QImage frame = c.view->viewport()->grab().toImage();
    // Some pixel on the line from the begin node to the first node is the links' green.
    const DiagramLink& link = c.model().linkById(first);
    const QPoint from = c.atCanvas(link.points.front().x, link.points.front().y);
    const QPoint to = c.atCanvas(link.points.back().x, link.points.back().y);
    bool green = false;
    // Samples 21 points from end to end, each with the pixel above and below, since a thin line
    // and rounded ends can put the drawn pixels beside the exact path.
    for (int i = 0; i <= 20 && !green; ++i) {
        const QPoint p = from + (to - from) * i / 20;
        for (int dy = -1; dy <= 1 && !green; ++dy) {
            const QColor colour = frame.pixelColor(p + QPoint(0, dy));
            // Green must lead red and blue by more than 40, which allows for smoothing. The full
            // link colour has 76, 175 and 80, and 175 is well above both 116 and 120.
            green = colour.green() > colour.red() + 40 && colour.green() > colour.blue() + 40;
        }
    }
    EXPECT_TRUE(green) << "the layer draws the link";

    // Cleared first, so that the selection checked below can only come from the click.
    c.graph().setSelectedComponentId(std::nullopt);
    c.click(c.centreOf(c.b->id));
    EXPECT_EQ(c.graph().selectedComponentId(), std::optional<std::string>(c.b->id)) << "a click on a block picks it";

    c.view->setViewState(QPointF(0, 0), 1);
    QApplication::processEvents();
    EXPECT_FALSE(scene->linksLayered());
    // Going back to scale 1 has to show the items again, including that of the link added while
    // they were hidden.
    for (const auto& id : c.linkIds())
        EXPECT_TRUE(scene->linkItem(id)->isVisible());
}

TEST(CanvasView, minimap_showsTheWorkflowAndAPressBringsThatPartIntoView)
{
    Canvas c;
    c.view->setViewState(QPointF(0, 0), 1);
    CanvasMinimap* map = c.view->minimap();
    ASSERT_NE(map, nullptr);
    c.view->placeOverlays();
    // The overview updates after a delay, so checking at once could pass before it had decided
    // whether to show.
    QTest::qWait(300);
    EXPECT_FALSE(map->isVisible()) << "the whole workflow is in view: no overview in the way";
    // The blocks follow the diagram after a moment: a node placed far away widens the overview's world, and the
    // overview shows now that part of the workflow is out of view.
    const QRectF before = map->worldRect();
    auto far = WorkflowNode::make<WorkflowNodeStringConcatenation>();
    c.graph().addNode(far, DiagramPoint {6000, 4000});
    // Polls for up to two seconds instead of waiting a fixed time, since the overview follows the
    // diagram with a delay.
    ASSERT_TRUE(QTest::qWaitFor([&] { return map->worldRect().right() > 6000; }, 2000))
        << "the overview did not take in the new node";
    EXPECT_LT(before.right(), 6000);
    EXPECT_TRUE(map->isVisible());
    // The overview's geometry is relative to the viewport, so it is shifted by the viewport's
    // position to put both rectangles in the view's coordinates.
    EXPECT_TRUE(c.viewport()->geometry().contains(map->geometry().translated(c.viewport()->pos())))
        << "the overview lies on the canvas";

    // A press on the far node's block centres the view on it; a drag follows the pointer.
    const QPointF target(6100, 4040);
    QPoint press;
    // Looks for an overview pixel that maps to within 60 canvas units of the target. One pixel
    // there spans many units, so an exact match cannot be expected. A point that is still null
    // means none was found yet and keeps the outer loop going.
    for (int x = 0; x < map->width() && press.isNull(); ++x) {
        for (int y = 0; y < map->height(); ++y) {
            if (QLineF(map->toCanvas(QPointF(x, y)), target).length() < 60) {
                press = QPoint(x, y);
                break;
            }
        }
    }
    ASSERT_FALSE(press.isNull());
    QTest::mouseClick(map, Qt::LeftButton, {}, press);
    const QPointF centre = c.view->mapToScene(c.viewport()->rect().center());
    // Compared with the canvas point of the pressed pixel and not with the target, because the
    // press may be up to 60 units off it.
    EXPECT_NEAR(centre.x(), map->toCanvas(press).x(), 2);
    EXPECT_NEAR(centre.y(), map->toCanvas(press).y(), 2);
    EXPECT_TRUE(map->visibleRect().contains(target)) << "the frame now holds the node";
    EXPECT_DOUBLE_EQ(c.view->scale(), 1.0) << "the overview moves the view, it does not zoom";
}
