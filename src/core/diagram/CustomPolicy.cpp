#include "diagram/CustomPolicy.h"

#include "common/Failure.h"
#include "common/Guid.h"
#include "serialization/SerDes.h"
#include "workflow/element/NodeSlot.h"
#include "workflow/element/WorkflowNode.h"
#include "workflow/element/WorkflowRunContext.h"
#include "workflow/types/NodeChangeEvent.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace tarnis {

bool NodeSet::insert(const WorkflowNodePtr& node)
{
    if (contains(node.get()))
        return false;
    _items.push_back(node);
    return true;
}

bool NodeSet::contains(const WorkflowNode* node) const
{
    // Passes are small; a linear scan beats hashing here.
    return std::any_of(_items.begin(), _items.end(), [&](const auto& item) { return item.get() == node; });
}

CustomPolicy::CustomPolicy(DiagramModel& model)
    : _model(model)
{
}

CustomPolicy::~CustomPolicy() = default;

void CustomPolicy::_listenTo(const WorkflowNodePtr& node)
{
    if (node->isBeingListenedBy(this))
        return;
    std::weak_ptr<int> alive = _listenerToken;
    node->addChangeListener(this, [this, alive](const NodeChangeEvent& event) {
        if (!alive.expired())
            onNodeChanged(event);
    });
}

void CustomPolicy::_adopt(const WorkflowNodePtr& node)
{
    _listenTo(node);
    node->actionHandler = [this](NodeAction action, const std::string& nodeId) { doNodeAction(action, nodeId); };
}

std::string CustomPolicy::addNode(const WorkflowNodePtr& node, std::optional<DiagramPoint> position)
{
    node->actionHandler = [this](NodeAction action, const std::string& nodeId) { doNodeAction(action, nodeId); };
    auto component = std::make_shared<DiagramComponent>();
    component->id = node->id;
    component->type = DiagramComponent::kNode;
    component->position = position.value_or(DiagramPoint{0, 0});
    component->size = {kNodeWidth, static_cast<double>(node->componentHeight())};
    component->data = node;
    _model.putComponent(component);
    buildNodeSlotComponents(node->id);
    resetSizeOfNode(*node);
    _listenTo(node);
    setSelectedComponentId(node->id);
    return node->id;
}

void CustomPolicy::ensureStartNodePosition()
{
    if (startNode())
        return;
    auto begin = WorkflowNode::newNode(WorkflowNodeType::start);
    begin->buildRuntimeContext();
    addNode(begin, DiagramPoint{0, 0});
}

std::shared_ptr<DiagramComponent> CustomPolicy::_newPort(const NodeSlotPtr& slot) const
{
    auto port = std::make_shared<DiagramComponent>();
    port->id = slot->id;
    port->type = DiagramComponent::kPort;
    port->size = {kPortSize, kPortSize};
    port->data = slot;
    return port;
}

void CustomPolicy::buildNodeSlotComponents(const std::string& nodeComponentId)
{
    auto node = _model.componentById(nodeComponentId).dataAs<WorkflowNode>();
    if (!node)
        return;
    const std::int64_t z = _model.raiseToTop(nodeComponentId);
    if (node->type() != WorkflowNodeType::start && node->inSlot) {
        auto port = _newPort(node->inSlot);
        port->zOrder = z + 1;
        _model.putComponent(port);
        _model.attachToParent(port->id, nodeComponentId);
    }
    if (node->type() != WorkflowNodeType::end) {
        // For a condition node the else slot comes last.
        for (const auto& slot : node->allOutSlots())
            buildNodeSlotComponent(node, slot);
    }
}

void CustomPolicy::buildNodeSlotComponent(const WorkflowNodePtr& node, const NodeSlotPtr& slot)
{
    const std::int64_t z = _model.raiseToTopWithDescendants(node->id);
    if (node->allOutSlots().empty())
        return;
    auto port = _newPort(slot);
    port->zOrder = z + 1;
    _model.putComponent(port);
    _model.attachToParent(port->id, node->id);
}

void CustomPolicy::resetSizeOfNode(const WorkflowNode& node)
{
    if (!_model.hasComponent(node.id))
        return;
    const double height = node.componentHeight();
    _model.resize(node.id, {kNodeWidth, height});
    const DiagramComponent& body = _model.componentById(node.id);
    const double x = body.position.x;
    const double y = body.position.y;
    const double w = body.size.width;
    const double h = body.size.height;
    const double half = kPortSize / 2;
    auto place = [&](const NodeSlotPtr& slot, DiagramPoint at) {
        if (slot && _model.hasComponent(slot->id))
            _model.placeAt(slot->id, at);
    };
    place(node.inSlot, {x - half, y + h / 2 - half});
    const bool condition = node.type() == WorkflowNodeType::ifCondition;
    for (std::size_t i = 0; i < node.outSlots.size(); ++i) {
        const double top = condition ? y + 40.0 * static_cast<double>(i) + 54 : y + h / 2 - half;
        place(node.outSlots[i], {x + w - half, top});
    }
    if (condition) {
        const auto all = node.allOutSlots();
        if (all.size() > node.outSlots.size()) {
            const std::size_t branches = node.outSlots.size();
            const double top = branches >= 1 ? y + 40.0 * static_cast<double>(branches) + 54 : y + h / 2 - half;
            place(all.back(), {x + w - half, top});
        }
    }
}

void CustomPolicy::onNodeChanged(const NodeChangeEvent& event)
{
    if (!event.node)
        return;
    WorkflowNodePtr node = event.node->shared_from_this();
    auto slot = std::dynamic_pointer_cast<NodeSlot>(event.property);
    switch (event.type) {
    case NodeChangeEventType::propertyAdded:
        if (slot && _model.hasComponent(node->id)) {
            buildNodeSlotComponent(node, slot);
            resetSizeOfNode(*node);
        }
        break;
    case NodeChangeEventType::beforePropertyRemove:
        if (slot)
            _model.deleteWithDescendants(slot->id);
        break;
    case NodeChangeEventType::propertyRemoved:
        resetSizeOfNode(*node);
        break;
    case NodeChangeEventType::executionStateChanged:
    case NodeChangeEventType::uiChanged:
        _model.repaintComponent(node->id);
        break;
    }
}

bool CustomPolicy::isConnectionAllow(const DiagramComponent& a, const DiagramComponent& b) const
{
    if (!a.isType(DiagramComponent::kPort) || !b.isType(DiagramComponent::kPort))
        return false;
    if (a.parentId == b.parentId)
        return false;
    auto from = a.dataAs<NodeSlot>();
    auto to = b.dataAs<NodeSlot>();
    return from && to && !from->isInput && to->isInput;
}

bool CustomPolicy::connectPorts(const std::string& sourceId, const std::optional<std::string>& targetId)
{
    if (!targetId || sourceId == *targetId)
        return false;
    const DiagramComponent& source = _model.componentById(sourceId);
    for (const auto& connection : source.connections) {
        if (connection.direction == DiagramConnectionDirection::outgoing && connection.otherComponentId == *targetId)
            return false;
    }
    _model.addLinkBetween(sourceId, *targetId, DiagramLinkStyle::standard(), MyLinkData{});
    return true;
}

std::vector<std::string> CustomPolicy::getTargetSlotIds(const std::vector<std::string>& portIds) const
{
    for (const auto& portId : portIds) {
        if (!_model.findComponent(portId))
            throw Failure("未找到连接源组件");
    }
    // The links decide, in their own order: a port's connection list may disagree with them in a stored document.
    return _model.linkTargetsFrom(portIds);
}

void CustomPolicy::getTargetNodesWithSlots(const std::vector<std::string>& portIds, NodeSet& result) const
{
    for (const auto& targetId : getTargetSlotIds(portIds)) {
        auto target = _model.findComponent(targetId);
        auto slot = target ? target->dataAs<NodeSlot>() : nullptr;
        if (!slot)
            continue; // spy points lead nowhere
        auto owner = _model.findComponent(slot->nodeId);
        if (auto node = owner ? owner->dataAs<WorkflowNode>() : nullptr)
            result.insert(node);
    }
}

void CustomPolicy::getNextEffectiveNodes(const std::string& nodeId, NodeSet& result) const
{
    auto component = _model.findComponent(nodeId);
    auto node = component ? component->dataAs<WorkflowNode>() : nullptr;
    if (!node)
        return;
    getTargetNodesWithSlots(node->runtimeMatchingSlotIds(), result);
}

std::vector<std::string> CustomPolicy::getPredecessorNodeIds(const std::string& nodeId) const
{
    // Source node of every link into each input port, in link order; read from the links, not the ports' lists.
    std::unordered_map<std::string, std::vector<std::string>> sourcesByTarget;
    for (const auto& [linkId, link] : _model.linkMap()) {
        auto source = _model.findComponent(link->sourceComponentId);
        if (!source || !source->isType(DiagramComponent::kPort))
            continue;
        if (auto slot = source->dataAs<NodeSlot>())
            sourcesByTarget[link->targetComponentId].push_back(slot->nodeId);
    }
    const std::vector<std::string> none;
    auto sourcesOf = [&](const std::string& id) -> const std::vector<std::string>& {
        auto component = _model.findComponent(id);
        auto node = component ? component->dataAs<WorkflowNode>() : nullptr;
        if (!node || !node->inSlot)
            return none;
        auto found = sourcesByTarget.find(node->inSlot->id);
        return found == sourcesByTarget.end() ? none : found->second;
    };

    // Depth first: a node found is visited at once, before the next source of the node that found it. Iterative,
    // so that long chains do not exhaust the call stack.
    std::vector<std::string> found;
    std::unordered_set<std::string> seen;
    struct Visit {
        const std::vector<std::string>* sources;
        std::size_t next;
    };
    std::vector<Visit> stack{{&sourcesOf(nodeId), 0}};
    while (!stack.empty()) {
        Visit& visit = stack.back();
        if (visit.next == visit.sources->size()) {
            stack.pop_back();
            continue;
        }
        const std::string& source = (*visit.sources)[visit.next++];
        if (seen.insert(source).second) {
            found.push_back(source);
            stack.push_back({&sourcesOf(source), 0});
        }
    }
    return found;
}

std::vector<std::pair<std::string, std::string>> CustomPolicy::getPredecessorNodeNames(
    const std::string& nodeId) const
{
    std::vector<std::pair<std::string, std::string>> names;
    for (const auto& id : getPredecessorNodeIds(nodeId)) {
        auto component = _model.findComponent(id);
        if (!component || !component->isType(DiagramComponent::kNode))
            continue;
        auto node = component->dataAs<WorkflowNode>();
        if (!node || node->type() == WorkflowNodeType::ifCondition || !node->hasOutputParam())
            continue;
        names.emplace_back(id, node->name);
    }
    return names;
}

WorkflowNodePtr CustomPolicy::getNodeWithId(const std::string& id) const
{
    auto component = _model.findComponent(id);
    if (!component)
        return nullptr;
    auto node = component->dataAs<WorkflowNode>();
    if (!node)
        throw Exception("未找到节点");
    return node;
}

WorkflowNodePtr CustomPolicy::startNode() const
{
    for (const auto& [id, component] : _model.componentMap()) {
        auto node = component->dataAs<WorkflowNode>();
        if (node && node->type() == WorkflowNodeType::start)
            return node;
    }
    return nullptr;
}

WorkflowNodePtr CustomPolicy::selectedNode() const
{
    if (!_selectedComponentId)
        return nullptr;
    auto component = _model.findComponent(*_selectedComponentId);
    return component ? component->dataAs<WorkflowNode>() : nullptr;
}

void CustomPolicy::setSelectedComponentId(std::optional<std::string> id)
{
    if (_selectedComponentId)
        hideComponentHighlight(*_selectedComponentId);
    _selectedComponentId = std::move(id);
    if (_selectedComponentId)
        highlightComponent(*_selectedComponentId);
    raiseUpdateState();
}

void CustomPolicy::setAddingNode(WorkflowNodePtr node)
{
    _addingNode = std::move(node);
    raiseUpdateState();
}

void CustomPolicy::highlightComponent(const std::string& id)
{
    auto component = _model.findComponent(id);
    if (auto element = component ? component->dataAs<WorkflowElement>() : nullptr) {
        element->showHighlight();
        _model.repaintComponent(id);
    }
}

void CustomPolicy::hideComponentHighlight(const std::string& id)
{
    auto component = _model.findComponent(id);
    if (auto element = component ? component->dataAs<WorkflowElement>() : nullptr) {
        element->hideHighlight();
        _model.repaintComponent(id);
    }
}

void CustomPolicy::raiseUpdateState()
{
    if (updateCallback)
        updateCallback();
}

void CustomPolicy::doNodeAction(NodeAction action, const std::string& nodeId)
{
    switch (action) {
    case NodeAction::deleteNode:
        if (_selectedComponentId == nodeId)
            setSelectedComponentId(std::nullopt);
        _model.deleteWithDescendants(nodeId);
        raiseUpdateState();
        break;
    case NodeAction::pluginDetail:
        if (nodeDetailCallback) {
            if (auto node = getNodeWithId(nodeId))
                nodeDetailCallback(node);
        }
        _model.changed.notify();
        break;
    case NodeAction::update:
        if (updateNodeCallback) {
            if (auto node = getNodeWithId(nodeId))
                updateNodeCallback(node);
        }
        raiseUpdateState();
        break;
    case NodeAction::run:
        if (runNodeCallback) {
            if (auto node = getNodeWithId(nodeId))
                runNodeCallback(node);
        }
        break;
    }
}

void CustomPolicy::clearExecutionResult()
{
    std::vector<std::pair<std::string, WorkflowNodePtr>> badges;
    for (const auto& [id, component] : _model.componentMap()) {
        if (component->isType(DiagramComponent::kNodeResult))
            badges.emplace_back(id, component->dataAs<WorkflowNode>());
    }
    auto* context = WorkflowRunContext::current();
    for (const auto& [id, node] : badges) {
        if (node) {
            node->executionResult = NodeExecutionResult::createReady();
            if (context)
                context->clearNodeOutputData(node->id);
        }
        _model.deleteWithDescendants(id);
    }
}

std::string CustomPolicy::serialize()
{
    clearExecutionResult();
    return _model.toDocument();
}

void CustomPolicy::deserialize(const std::string& text)
{
    clearAll();
    _model.fromDocument(text, [](const Value& map) { return SerDes::deserialize<BaseObject>(map); });
    buildRuntimeContext();
}

void CustomPolicy::clearAll()
{
    _selectedComponentId.reset();
    _addingNode.reset();
    _model.clearModel();
    _model.viewState = DiagramViewState{};
    _model.changed.notify();
}

void CustomPolicy::buildRuntimeContext()
{
    for (const auto& [id, component] : _model.componentMap()) {
        auto node = component->dataAs<WorkflowNode>();
        if (!node)
            continue;
        node->buildRuntimeContext();
        _adopt(node);
    }
    for (const auto& [id, link] : _model.linkMap()) {
        auto source = _model.findComponent(link->sourceComponentId);
        auto slot = source ? source->dataAs<NodeSlot>() : nullptr;
        if (!slot || slot->owner())
            continue;
        auto owner = _model.findComponent(slot->nodeId);
        if (auto node = owner ? owner->dataAs<WorkflowNode>() : nullptr)
            slot->setOwner(node);
    }
}

void CustomPolicy::restoreFragment(const DiagramFragment& fragment)
{
    _model.restoreFragment(fragment);
    for (const auto& component : fragment.components) {
        if (auto node = component->dataAs<WorkflowNode>())
            _adopt(node);
    }
}

namespace {

constexpr const char* kCopyKind = "tarnis.nodes";

// Every "id" value in the tree, so that a copy can be given fresh ones.
void collectIds(const Value& value, std::unordered_map<std::string, std::string>& fresh)
{
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it.key() == "id" && it.value().is_string())
                fresh.emplace(it.value().get<std::string>(), genGUIDStr());
            else
                collectIds(it.value(), fresh);
        }
    } else if (value.is_array()) {
        for (const auto& item : value)
            collectIds(item, fresh);
    }
}

// Renames ids wherever a text value is one, so that references among the copies follow them.
void renameIds(Value& value, const std::unordered_map<std::string, std::string>& fresh)
{
    if (value.is_string()) {
        auto found = fresh.find(value.get_ref<const std::string&>());
        if (found != fresh.end())
            value = found->second;
    } else if (value.is_structured()) {
        for (auto& item : value)
            renameIds(item, fresh);
    }
}

Value pointJson(DiagramPoint p) { return Value::array({p.x, p.y}); }

DiagramPoint pointFrom(const Value& value)
{
    if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number())
        throw Failure("剪贴板内容不是节点");
    return {value[0].get<double>(), value[1].get<double>()};
}

} // namespace

std::string CustomPolicy::copyNodes(const std::vector<std::string>& nodeIds) const
{
    Value nodes = Value::array();
    std::unordered_set<std::string> ports;
    for (const auto& id : nodeIds) {
        auto component = _model.findComponent(id);
        auto node = component ? component->dataAs<WorkflowNode>() : nullptr;
        if (!node || node->type() == WorkflowNodeType::start)
            continue;
        Value entry = Value::object();
        entry["position"] = pointJson(component->position);
        entry["node"] = node->toJson();
        nodes.push_back(std::move(entry));
        for (const auto& child : component->childrenIds)
            ports.insert(child);
    }
    Value links = Value::array();
    for (const auto& [id, link] : _model.linkMap()) {
        if (!ports.contains(link->sourceComponentId) || !ports.contains(link->targetComponentId))
            continue;
        Value points = Value::array();
        for (const auto& point : link->points)
            points.push_back(pointJson(point));
        links.push_back(Value{{"source", link->sourceComponentId}, {"target", link->targetComponentId},
            {"points", std::move(points)}});
    }
    return Value{{"kind", kCopyKind}, {"nodes", std::move(nodes)}, {"links", std::move(links)}}.dump();
}

std::vector<std::string> CustomPolicy::pasteNodes(const std::string& text, DiagramPoint offset)
{
    Value copy = Value::parse(text, nullptr, false);
    if (copy.is_discarded() || !copy.is_object() || copy.value("kind", "") != kCopyKind
        || !copy.contains("nodes") || !copy["nodes"].is_array())
        throw Failure("剪贴板内容不是节点");
    std::unordered_map<std::string, std::string> fresh;
    collectIds(copy["nodes"], fresh);
    renameIds(copy, fresh);
    // Read everything first, so that a bad entry places nothing.
    std::vector<std::pair<WorkflowNodePtr, DiagramPoint>> nodes;
    for (const auto& entry : copy["nodes"]) {
        if (!entry.is_object() || !entry.contains("node"))
            throw Failure("剪贴板内容不是节点");
        auto node = std::dynamic_pointer_cast<WorkflowNode>(SerDes::deserialize<BaseObject>(entry["node"]));
        if (!node)
            throw Failure("剪贴板内容不是节点");
        node->buildRuntimeContext();
        nodes.emplace_back(node, pointFrom(entry.value("position", Value())) + offset);
    }
    std::vector<std::string> placed;
    for (const auto& [node, position] : nodes)
        placed.push_back(addNode(node, position));
    if (copy.contains("links") && copy["links"].is_array()) {
        for (const auto& link : copy["links"]) {
            if (!link.is_object() || !link.value("source", Value()).is_string()
                || !link.value("target", Value()).is_string())
                continue;
            const std::string source = link["source"].get<std::string>();
            const std::string target = link["target"].get<std::string>();
            if (!_model.hasComponent(source) || !_model.hasComponent(target) || !connectPorts(source, target))
                continue;
            const auto& points = link.value("points", Value());
            if (points.is_array() && points.size() > 2) {
                std::vector<DiagramPoint> shifted;
                for (const auto& point : points)
                    shifted.push_back(pointFrom(point) + offset);
                // connectPorts appended the link: it is the last one.
                _model.setLinkPoints(std::prev(_model.linkMap().end())->first, std::move(shifted));
            }
        }
    }
    return placed;
}

} // namespace tarnis
