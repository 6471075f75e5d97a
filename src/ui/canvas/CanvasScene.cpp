/*
 * Keeps graphics items for the components and links of a diagram model, in maps keyed by id that
 * own the items. Structure changes from the model arrive in _onStructure, which adds, removes or
 * restacks items, or rebuilds the lot on a reset. Nodes whose execution state is not ready also
 * get a badge, kept in step through the card's onChanged callback. The scale given to setViewScale
 * decides whether ports are visible and whether links draw themselves or leave it to the shared
 * link layer, so newly made items consult it as well.
 */
#include "canvas/CanvasScene.h"

#include "canvas/CanvasItems.h"
#include "canvas/ItemGeometry.h"
#include "canvas/LinkLayer.h"
#include "controls/Theme.h"
#include "workflow/element/WorkflowNode.h"

namespace tarnis {

namespace {

ComponentItem* makeItem(const DiagramComponentPtr& component)
{
    if (component->isType(DiagramComponent::kPort))
        return new PortComponent(component);
    if (component->isType(DiagramComponent::kSpyPoint))
        return new SpyPointComponent(component);
    // Every node kind has the same card; it asks the kind for what it shows.
    if (component->isType(DiagramComponent::kNode) && component->dataAs<WorkflowNode>())
        return new NodeComponentBody(component);
    return new ComponentItem(component);
}

} // namespace

CanvasScene::CanvasScene(DiagramModel& model, QObject* parent)
    : QGraphicsScene(parent)
    , _model(model)
{
    setBackgroundBrush(theme::canvas());
    // The layer gets a way to walk _links rather than a copy, so it sees the links as they stand
    // when it asks. It is made before rebuild runs, because _addLink may call it.
    _linkLayer = new LinkLayer([this](const std::function<void(const LinkComponent&)>& each) {
        for (const auto& [id, link] : _links)
            each(*link);
    });
    _linkLayer->setVisible(false);
    addItem(_linkLayer);
    _listener = _model.structureChanged.add([this](const DiagramChange& change) { _onStructure(change); });
    rebuild();
}

CanvasScene::~CanvasScene()
{
    // Unsubscribed first, so that no model change can reach the maps while their items are being
    // deleted.
    _model.structureChanged.remove(_listener);
    _clearItems();
    delete _linkLayer;
}

ComponentItem* CanvasScene::componentItem(const std::string& id) const
{
    auto found = _components.find(id);
    return found == _components.end() ? nullptr : found->second;
}

LinkComponent* CanvasScene::linkItem(const std::string& id) const
{
    auto found = _links.find(id);
    return found == _links.end() ? nullptr : found->second;
}

NodeResultComponent* CanvasScene::badgeOf(const std::string& nodeId) const
{
    auto found = _badges.find(nodeId);
    return found == _badges.end() ? nullptr : found->second;
}

void CanvasScene::_clearItems()
{
    // Items unsubscribe from their model objects as they go.
    for (auto& [id, badge] : _badges)
        delete badge;
    for (auto& [id, link] : _links)
        delete link;
    for (auto& [id, item] : _components)
        delete item;
    _badges.clear();
    _links.clear();
    _components.clear();
}

void CanvasScene::rebuild()
{
    _clearItems();
    _components.reserve(_model.componentMap().size());
    _links.reserve(_model.linkMap().size());
    for (const auto& [id, component] : _model.componentMap())
        _addComponent(id);
    for (const auto& [id, link] : _model.linkMap())
        _addLink(id);
}

void CanvasScene::setViewScale(double scale)
{
    if (scale == _scale)
        return;
    // Below the detail zoom ports are not drawn: hidden, thousands of them no longer cost the scene a visit per frame.
    const bool portsShown = scale >= kDetailScale;
    // _scale still holds the old value in both comparisons, here and inside linksLayered, and is
    // assigned after them. Assigned earlier, the crossing of a threshold would go unnoticed.
    if (portsShown != (_scale >= kDetailScale)) {
        for (auto& [id, item] : _components) {
            if (dynamic_cast<PortComponent*>(item))
                item->setVisible(portsShown);
        }
    }
    // Below the block zoom one layer draws every link: the items stay (for their geometry) but are not visited.
    const bool layered = scale < kBlockScale;
    if (layered != linksLayered()) {
        for (auto& [id, link] : _links)
            link->setVisible(!layered);
        _linkLayer->setVisible(layered);
        if (layered)
            _linkLayer->refit();
    }
    _scale = scale;
    for (auto& [nodeId, badge] : _badges) {
        if (auto component = _model.findComponent(nodeId))
            badge->sync(QRectF(component->position.x, component->position.y, component->size.width,
                            component->size.height),
                _scale);
    }
}

void CanvasScene::_onStructure(const DiagramChange& change)
{
    switch (change.kind) {
    case DiagramChange::Kind::componentAdded:
        _removeComponent(change.id); // a component that replaced one with the same id
        _addComponent(change.id);
        break;
    case DiagramChange::Kind::componentRemoved:
        _removeComponent(change.id);
        break;
    case DiagramChange::Kind::linkAdded:
        _removeLink(change.id);
        _addLink(change.id);
        break;
    case DiagramChange::Kind::linkRemoved:
        _removeLink(change.id);
        break;
    case DiagramChange::Kind::orderChanged:
        _restack(change.id);
        break;
    case DiagramChange::Kind::reset:
        rebuild();
        break;
    }
}

void CanvasScene::_addComponent(const std::string& id)
{
    auto component = _model.findComponent(id);
    if (!component)
        return;
    ComponentItem* item = makeItem(component);
    if (_scale < kDetailScale && dynamic_cast<PortComponent*>(item))
        item->setVisible(false);
    addItem(item);
    _components.emplace(id, item);
    if (auto* node = dynamic_cast<NodeComponentBody*>(item)) {
        // Set on node cards alone, which is what makes the static_cast hold. The direct call after
        // it gives a badge to a node that already has a result when its item is made, as after a
        // rebuild.
        item->onChanged = [this](ComponentItem& changed) { _syncBadge(static_cast<NodeComponentBody&>(changed)); };
        _syncBadge(*node);
    }
}

void CanvasScene::_removeComponent(const std::string& id)
{
    auto found = _components.find(id);
    if (found == _components.end())
        return;
    delete found->second;
    _components.erase(found);
    // Badges are stored under the node's id but dropped here by the component's, so the two ids
    // have to be equal.
    _dropBadge(id);
}

void CanvasScene::_addLink(const std::string& id)
{
    auto link = _model.findLink(id);
    if (!link)
        return;
    // A target that is missing from the model counts as not being a spy point.
    auto target = _model.findComponent(link->targetComponentId);
    auto* item = new LinkComponent(link, target && target->isType(DiagramComponent::kSpyPoint));
    if (linksLayered())
        item->setVisible(false);
    addItem(item);
    _links.emplace(id, item);
    if (linksLayered())
        _linkLayer->linkChanged(*item);
}

void CanvasScene::_removeLink(const std::string& id)
{
    auto found = _links.find(id);
    if (found == _links.end())
        return;
    delete found->second;
    _links.erase(found);
    // The deleted item can no longer be passed to linkChanged, so the layer is just asked to
    // repaint.
    if (linksLayered())
        _linkLayer->update();
}

bool CanvasScene::linksLayered() const
{
    return _scale < kBlockScale;
}

void CanvasScene::hiddenLinkChanged(const LinkComponent& link)
{
    if (linksLayered())
        _linkLayer->linkChanged(link);
}

// Applies the model's z-order to a component and its descendants, using an explicit stack. The
// guard allows one step more than there are components, so with 3 components at most 4 ids are
// taken and a loop among childrenIds still ends.
void CanvasScene::_restack(const std::string& id)
{
    std::vector<std::string> pending{id};
    for (std::size_t guard = 0; !pending.empty() && guard <= _components.size(); ++guard) {
        const std::string current = pending.back();
        pending.pop_back();
        auto component = _model.findComponent(current);
        if (!component)
            continue;
        if (auto* item = componentItem(current))
            item->setZValue(static_cast<double>(component->zOrder));
        pending.insert(pending.end(), component->childrenIds.begin(), component->childrenIds.end());
    }
}

void CanvasScene::_syncBadge(NodeComponentBody& item)
{
    auto node = item.node();
    if (!node)
        return;
    // A ready node has no result to show, so a badge left from an earlier run goes.
    if (node->executionResult.state == NodeExecutionState::ready) {
        _dropBadge(node->id);
        return;
    }
    NodeResultComponent* badge = badgeOf(node->id);
    if (!badge) {
        badge = new NodeResultComponent(node);
        addItem(badge);
        _badges.emplace(node->id, badge);
    }
    const auto& component = *item.component();
    // Runs for an existing badge as well as a new one, so that it follows a card that was moved or
    // resized.
    badge->sync(
        QRectF(component.position.x, component.position.y, component.size.width, component.size.height), _scale);
}

void CanvasScene::_dropBadge(const std::string& nodeId)
{
    auto found = _badges.find(nodeId);
    if (found == _badges.end())
        return;
    delete found->second;
    _badges.erase(found);
}

} // namespace tarnis
