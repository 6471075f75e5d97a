#include "diagram/MyPolicySet.h"

#include "common/Guid.h"
#include "workflow/element/WorkflowElement.h"

namespace tarnis {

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

DiagramPoint MyPolicySet::_toCanvas(DiagramPoint screen) const
{
    const DiagramViewState& view = model().viewState;
    const double scale = view.scale != 0 ? view.scale : 1;
    return {(screen.x - view.panOffset.x) / scale, (screen.y - view.panOffset.y) / scale};
}

void MyPolicySet::clearAll()
{
    spying = false;
    spyComponentId.reset();
    selectedLinkId.reset();
    jointIndex.reset();
    CustomPolicy::clearAll();
}

std::optional<std::string> MyPolicySet::componentTap(const std::string& id)
{
    DiagramModel& diagram = model();
    diagram.concealAllJoints();
    selectedLinkId.reset();
    if (!diagram.hasComponent(id))
        return std::nullopt;
    if (spying) {
        std::optional<std::string> created;
        auto spy = spyComponentId ? diagram.findComponent(*spyComponentId) : nullptr;
        auto data = spy ? spy->dataAs<SpyPointData>() : nullptr;
        if (data && id != *spyComponentId) {
            auto source = diagram.findComponent(data->sourceId);
            if (source && isConnectionAllow(*source, diagram.componentById(id)) && connectPorts(data->sourceId, id))
                created = std::prev(diagram.linkMap().end())->first;
        }
        cancelPortSpying();
        return created;
    }
    const DiagramComponent& tapped = diagram.componentById(id);
    if (tapped.isType(DiagramComponent::kPort)) {
        auto spy = std::make_shared<DiagramComponent>();
        spy->id = genGUIDStr();
        spy->type = DiagramComponent::kSpyPoint;
        spy->position = tapped.position;
        spy->size = tapped.size;
        spy->data = std::make_shared<SpyPointData>(id);
        diagram.putComponent(spy);
        spyComponentId = spy->id;
        spying = connectPorts(id, spy->id);
        if (!spying)
            cancelPortSpying();
    } else if (tapped.isType(DiagramComponent::kNode)) {
        setSelectedComponentId(id);
    }
    return std::nullopt;
}

void MyPolicySet::cancelPortSpying()
{
    if (spyComponentId && model().hasComponent(*spyComponentId))
        model().deleteWithDescendants(*spyComponentId);
    spyComponentId.reset();
    spying = false;
}

void MyPolicySet::pointerHover(DiagramPoint screen)
{
    if (!spying || !spyComponentId || !model().hasComponent(*spyComponentId))
        return;
    const DiagramComponent& spy = model().componentById(*spyComponentId);
    const DiagramPoint at = _toCanvas(screen);
    model().placeAt(spy.id, {at.x - spy.size.width / 2, at.y - spy.size.height / 2});
}

void MyPolicySet::canvasTap()
{
    cancelPortSpying();
    selectedLinkId.reset();
    model().concealAllJoints();
}

std::optional<std::string> MyPolicySet::canvasTapUp(DiagramPoint screen)
{
    if (!addingNode())
        return std::nullopt;
    WorkflowNodePtr node = addingNode();
    const std::string id = addNode(node, _toCanvas(screen));
    setAddingNode(nullptr);
    return id;
}

void MyPolicySet::dropAddingNode()
{
    if (addingNode())
        setAddingNode(nullptr);
}

bool MyPolicySet::componentLongPress(const std::string& id)
{
    auto component = model().findComponent(id);
    if (!component || component->isType(DiagramComponent::kPort) || component->isType(DiagramComponent::kSpyPoint))
        return false;
    model().concealAllJoints();
    model().deleteWithDescendants(id);
    return true;
}

void MyPolicySet::componentDragStart(DiagramPoint screenInComponent)
{
    lastFocalPoint = screenInComponent;
}

void MyPolicySet::componentDragUpdate(const std::string& id, DiagramPoint screenInComponent)
{
    auto component = model().findComponent(id);
    if (component && component->isType(DiagramComponent::kNode))
        model().shiftWithDescendants(id, screenInComponent - lastFocalPoint);
    lastFocalPoint = screenInComponent;
}

void MyPolicySet::linkTapUp(const std::string& linkId, DiagramPoint screen)
{
    selectedLinkId.reset();
    model().concealAllJoints();
    if (!model().findLink(linkId))
        return;
    model().revealJoints(linkId);
    selectedLinkId = linkId;
    linkOptionPosition = _toCanvas(screen);
}

void MyPolicySet::linkDragStart(const std::string& linkId, DiagramPoint screen)
{
    selectedLinkId.reset();
    model().concealAllJoints();
    jointIndex.reset();
    if (!model().findLink(linkId))
        return;
    model().revealJoints(linkId);
    jointIndex = model().jointInsertIndex(linkId, screen);
    if (jointIndex) {
        model().insertJoint(linkId, screen, *jointIndex);
        model().refreshLinkEnds(model().linkById(linkId).sourceComponentId);
        model().refreshLinkEnds(model().linkById(linkId).targetComponentId);
    }
}

void MyPolicySet::linkDragUpdate(const std::string& linkId, DiagramPoint screen)
{
    if (!jointIndex || !model().findLink(linkId))
        return;
    model().moveJoint(linkId, screen, *jointIndex);
    model().setLinkPoints(linkId, model().linkById(linkId).points);
}

void MyPolicySet::jointDragUpdate(std::size_t index, const std::string& linkId, DiagramPoint screen)
{
    selectedLinkId.reset();
    if (!model().findLink(linkId))
        return;
    model().moveJoint(linkId, screen, index);
    model().setLinkPoints(linkId, model().linkById(linkId).points);
}

void MyPolicySet::jointLongPress(std::size_t index, const std::string& linkId)
{
    selectedLinkId.reset();
    if (!model().findLink(linkId))
        return;
    model().removeJoint(linkId, index);
    model().setLinkPoints(linkId, model().linkById(linkId).points);
}

bool MyPolicySet::deleteSelectedLink()
{
    if (!selectedLinkId)
        return false;
    const std::string id = *selectedLinkId;
    selectedLinkId.reset();
    if (!model().findLink(id))
        return false;
    model().deleteLink(id);
    return true;
}

} // namespace tarnis
