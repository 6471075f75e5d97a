/*
 * Turns pointer gestures into changes of the diagram model reached through the policy set. Drawing
 * a link spans several calls: a tap on a port adds a spy component and connects it, hovering moves
 * it, and the next component or canvas tap deletes it. spying and spyComponentId carry that state
 * and are cleared together. Dragging a link depends on jointIndex, which linkDragStart must set
 * before linkDragUpdate has any effect. The pair of ports to join and the shortened point list are
 * returned, not applied here.
 */
#include "canvas/CanvasGestures.h"

#include "common/Guid.h"
#include "diagram/MyPolicySet.h"
#include "workflow/element/WorkflowElement.h"

namespace tarnis {

namespace {

// The loose end of a link being drawn; it remembers the port the drawing started at.
class SpyPointData final : public WorkflowElement {
public:
    explicit SpyPointData(std::string source)
        : WorkflowElement(genGUIDStr(), ElementType::node)
        , sourceId(std::move(source))
    {
    }
    std::string sourceId;
};

} // namespace

DiagramModel& CanvasGestures::_model() const
{
    return _policy.model();
}

// Undoes the pan first and the zoom second: with a pan of 100 and a scale of 2, screen x 300 gives
// (300 - 100) / 2 = 100. A scale of zero counts as 1, so the division stays defined.
DiagramPoint CanvasGestures::toCanvas(DiagramPoint screen) const
{
    const DiagramViewState& view = _model().viewState;
    const double scale = view.scale != 0 ? view.scale : 1;
    return {(screen.x - view.panOffset.x) / scale, (screen.y - view.panOffset.y) / scale};
}

// Clears gesture state only and does not touch the model; taking a spy component out of the
// diagram is left to cancelPortSpying.
void CanvasGestures::reset()
{
    spying = false;
    spyComponentId.reset();
    selectedLinkId.reset();
    jointIndex.reset();
}

std::optional<std::pair<std::string, std::string>> CanvasGestures::componentTap(const std::string& id)
{
    DiagramModel& diagram = _model();
    diagram.concealAllJoints();
    selectedLinkId.reset();
    if (!diagram.hasComponent(id))
        return std::nullopt;
    if (spying) {
        std::optional<std::pair<std::string, std::string>> join;
        auto spy = spyComponentId ? diagram.findComponent(*spyComponentId) : nullptr;
        auto data = spy ? spy->dataAs<SpyPointData>() : nullptr;
        if (data && id != *spyComponentId && _policy.canConnect(data->sourceId, id))
            join.emplace(data->sourceId, id);
        // The ids were copied into join above, since this call deletes the spy component. Drawing
        // ends here whether or not the tapped component may take the link.
        cancelPortSpying();
        return join;
    }
    const DiagramComponent& tapped = diagram.componentById(id);
    if (tapped.isType(DiagramComponent::kPort)) {
        // The loose end is not part of the workflow: it comes and goes outside the undo history.
        auto spy = std::make_shared<DiagramComponent>();
        spy->id = genGUIDStr();
        spy->type = DiagramComponent::kSpyPoint;
        spy->position = tapped.position;
        spy->size = tapped.size;
        spy->data = std::make_shared<SpyPointData>(id);
        diagram.putComponent(spy);
        spyComponentId = spy->id;
        // The spy is put into the model first because the policy is handed only its id. If the
        // connection is refused, the spy is taken out again at once.
        spying = _policy.connectPorts(id, spy->id);
        if (!spying)
            cancelPortSpying();
    } else if (tapped.isType(DiagramComponent::kNode)) {
        _policy.setSelectedComponentId(id);
    }
    return std::nullopt;
}

void CanvasGestures::cancelPortSpying()
{
    if (spyComponentId && _model().hasComponent(*spyComponentId))
        _model().deleteWithDescendants(*spyComponentId);
    spyComponentId.reset();
    spying = false;
}

void CanvasGestures::pointerHover(DiagramPoint screen)
{
    if (!spying || !spyComponentId || !_model().hasComponent(*spyComponentId))
        return;
    const DiagramComponent& spy = _model().componentById(*spyComponentId);
    const DiagramPoint at = toCanvas(screen);
    // Half the size is taken off so that the middle of the spy lies under the pointer: at x 100
    // with a width of 20 it is placed at 90.
    _model().placeAt(spy.id, {at.x - spy.size.width / 2, at.y - spy.size.height / 2});
}

void CanvasGestures::canvasTap()
{
    cancelPortSpying();
    selectedLinkId.reset();
    _model().concealAllJoints();
}

std::optional<DiagramPoint> CanvasGestures::canvasTapUp(DiagramPoint screen) const
{
    if (!_policy.addingNode())
        return std::nullopt;
    return toCanvas(screen);
}

void CanvasGestures::componentDragStart(DiagramPoint screenInComponent)
{
    lastFocalPoint = screenInComponent;
}

void CanvasGestures::componentDragUpdate(const std::string& id, DiagramPoint screenInComponent)
{
    auto component = _model().findComponent(id);
    if (component && component->isType(DiagramComponent::kNode))
        _model().shiftWithDescendants(id, screenInComponent - lastFocalPoint);
    // Moves on even when nothing was shifted, so the next shift covers just the distance since
    // this event.
    lastFocalPoint = screenInComponent;
}

void CanvasGestures::linkTapUp(const std::string& linkId, DiagramPoint screen)
{
    selectedLinkId.reset();
    _model().concealAllJoints();
    if (!_model().findLink(linkId))
        return;
    _model().revealJoints(linkId);
    selectedLinkId = linkId;
    linkOptionPosition = toCanvas(screen);
}

void CanvasGestures::linkDragStart(const std::string& linkId, DiagramPoint screen)
{
    DiagramModel& model = _model();
    selectedLinkId.reset();
    model.concealAllJoints();
    // An index left from an earlier drag would let linkDragUpdate move a joint that this drag
    // never grabbed.
    jointIndex.reset();
    if (!model.findLink(linkId))
        return;
    model.revealJoints(linkId);
    jointIndex = model.jointInsertIndex(linkId, screen);
    if (jointIndex) {
        model.insertJoint(linkId, screen, *jointIndex);
        model.refreshLinkEnds(model.linkById(linkId).sourceComponentId);
        model.refreshLinkEnds(model.linkById(linkId).targetComponentId);
    }
}

void CanvasGestures::linkDragUpdate(const std::string& linkId, DiagramPoint screen)
{
    if (!jointIndex || !_model().findLink(linkId))
        return;
    _model().moveJoint(linkId, screen, *jointIndex);
    _model().setLinkPoints(linkId, _model().linkById(linkId).points);
}

void CanvasGestures::jointDragUpdate(std::size_t index, const std::string& linkId, DiagramPoint screen)
{
    selectedLinkId.reset();
    if (!_model().findLink(linkId))
        return;
    _model().moveJoint(linkId, screen, index);
    _model().setLinkPoints(linkId, _model().linkById(linkId).points);
}

std::optional<std::vector<DiagramPoint>> CanvasGestures::jointLongPress(std::size_t index, const std::string& linkId)
{
    selectedLinkId.reset();
    auto link = _model().findLink(linkId);
    // The two ends are not joints; a link keeps at least two points.
    if (!link || index >= link->points.size() || link->points.size() <= 2)
        return std::nullopt;
    // Works on a copy, so the link itself keeps its points until the caller applies the result.
    std::vector<DiagramPoint> points = link->points;
    points.erase(points.begin() + static_cast<std::ptrdiff_t>(index));
    return points;
}

} // namespace tarnis
