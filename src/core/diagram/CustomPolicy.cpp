/*
 * Edits a workflow diagram by putting nodes, their slot ports and the links between them into the
 * model, and keeps them in step as nodes change. A node's component carries the node's id and a
 * port the slot's id, so model, selection and graph queries name things alike. Nodes report back
 * by two routes, change events into onNodeChanged and actions into doNodeAction, and both are
 * hooked up when nodes are added, loaded or restored. Copies travel as JSON text, which readCopy
 * checks and renames before placeCopy changes the model.
 */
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

CustomPolicy::CustomPolicy(DiagramModel& model)
    : _model(model)
    , _graph(model)
{
}

CustomPolicy::~CustomPolicy() = default;

void CustomPolicy::_listenTo(const WorkflowNodePtr& node)
{
    // A node can come by more than once, for instance when a fragment is restored, and a second
    // registration would handle each event twice.
    if (node->isBeingListenedBy(this))
        return;
    // The listener holds the token weakly, so once the token is gone an event is dropped before
    // the captured policy is used.
    std::weak_ptr<int> alive = _listenerToken;
    node->addChangeListener(this, [this, alive](const NodeChangeEvent& event) {
        if (!alive.expired())
            onNodeChanged(event);
    });
}

// Hooks up a node whose component and ports are already in the model. Repeating it is harmless:
// the listener is added once and the handler is replaced.
void CustomPolicy::_adopt(const WorkflowNodePtr& node)
{
    _listenTo(node);
    node->actionHandler = [this](NodeAction action, const std::string& nodeId) { doNodeAction(action, nodeId); };
}

// The order matters: the component must exist before ports can be attached to it, and the ports
// before resetSizeOfNode, which skips slots that have none. The new node ends up selected, which
// also raises the update callback.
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

// An existing start node stays where it is. A new one goes to the origin and, through addNode,
// becomes the selection.
void CustomPolicy::ensureStartNodePosition()
{
    if (startNode())
        return;
    auto begin = WorkflowNode::newNode(WorkflowNodeType::start);
    begin->buildRuntimeContext();
    addNode(begin, DiagramPoint{0, 0});
}

// The port has no position yet; resetSizeOfNode gives it one after it is attached to its node.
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
    // Ports are stacked one above the body, so that the half of a port that overlaps the node is
    // not covered by it.
    const std::int64_t z = _model.raiseToTop(nodeComponentId);
    // A start node gets no input port and an end node no output ports, whatever slots they hold.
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

// Serves both the first build and slots added later, so it raises the node with its existing ports
// again and puts the new port above the level returned.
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

// Fits the body to the node's current height and then moves the ports to its edges. It has to run
// again after slots come or go, because both the height and the port positions depend on them.
void CustomPolicy::resetSizeOfNode(const WorkflowNode& node)
{
    if (!_model.hasComponent(node.id))
        return;
    const double height = node.componentHeight();
    _model.resize(node.id, {kNodeWidth, height});
    // Read after the resize, so that the ports are placed by the new height.
    const DiagramComponent& body = _model.componentById(node.id);
    const double x = body.position.x;
    const double y = body.position.y;
    const double w = body.size.width;
    const double h = body.size.height;
    const double half = kPortSize / 2;
    // A slot may be null or have no port, such as the input of a start node, and is then passed
    // over.
    auto place = [&](const NodeSlotPtr& slot, DiagramPoint at) {
        if (slot && _model.hasComponent(slot->id))
            _model.placeAt(slot->id, at);
    };
    // Subtracting half a port centres it on the left edge: with y = 50 and h = 100 its middle lies
    // at 100.
    place(node.inSlot, {x - half, y + h / 2 - half});
    const bool condition = node.type() == WorkflowNodeType::ifCondition;
    for (std::size_t i = 0; i < node.outSlots.size(); ++i) {
        // Condition branches have fixed rows measured from the top of the node: with y = 0 the
        // ports start at 54, 94, 134. Other nodes have their output halfway down the right edge.
        const double top = condition ? y + 40.0 * static_cast<double>(i) + 54 : y + h / 2 - half;
        place(node.outSlots[i], {x + w - half, top});
    }
    if (condition) {
        const auto all = node.allOutSlots();
        // allOutSlots holds more than outSlots just when there is an else slot, which is its last
        // entry.
        if (all.size() > node.outSlots.size()) {
            const std::size_t branches = node.outSlots.size();
            // The else port takes the row after the last branch: with y = 0 and two branches that
            // is 40 * 2 + 54 = 134. Without branches it sits halfway down.
            const double top = branches >= 1 ? y + 40.0 * static_cast<double>(branches) + 54 : y + h / 2 - half;
            place(all.back(), {x + w - half, top});
        }
    }
}

void CustomPolicy::onNodeChanged(const NodeChangeEvent& event)
{
    if (!event.node)
        return;
    // shared_from_this needs the node to be owned by a shared_ptr already.
    WorkflowNodePtr node = event.node->shared_from_this();
    // Null when the changed property is not a slot; adding or removing such a property leaves the
    // ports alone.
    auto slot = std::dynamic_pointer_cast<NodeSlot>(event.property);
    switch (event.type) {
    case NodeChangeEventType::propertyAdded:
        // A node may gain slots before it is on the diagram; addNode then builds their ports in
        // one go.
        if (slot && _model.hasComponent(node->id)) {
            buildNodeSlotComponent(node, slot);
            resetSizeOfNode(*node);
        }
        break;
    case NodeChangeEventType::beforePropertyRemove:
        // Deletes the port alone; the remaining ports are moved up and the body refitted when
        // propertyRemoved arrives.
        if (slot)
            _model.deleteWithDescendants(slot->id);
        break;
    case NodeChangeEventType::propertyRemoved:
        resetSizeOfNode(*node);
        break;
    case NodeChangeEventType::executionStateChanged:
    case NodeChangeEventType::uiChanged:
        // These changes affect looks alone, so the ports and the size are left as they are.
        _model.repaintComponent(node->id);
        break;
    }
}

// The order of the arguments counts: a must be an output port and b an input port. Ports of the
// same node are refused, which keeps a node from being linked to itself.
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

// Refuses a missing target, a port linked to itself and a link that exists already, and returns
// false for them. The kinds of the ports are not looked at here; canConnect answers that without
// changing the model.
bool CustomPolicy::connectPorts(const std::string& sourceId, const std::optional<std::string>& targetId)
{
    if (!targetId || sourceId == *targetId)
        return false;
    const DiagramComponent& source = _model.componentById(sourceId);
    for (const auto& connection : source.connections) {
        // Only outgoing entries count, so a connection running the other way does not block this
        // one.
        if (connection.direction == DiagramConnectionDirection::outgoing && connection.otherComponentId == *targetId)
            return false;
    }
    _model.addLinkBetween(sourceId, *targetId, DiagramLinkStyle::standard(), MyLinkData{});
    return true;
}

bool CustomPolicy::canConnect(const std::string& sourceId, const std::string& targetId) const
{
    auto source = _model.findComponent(sourceId);
    auto target = _model.findComponent(targetId);
    if (!source || !target || !isConnectionAllow(*source, *target))
        return false;
    return std::none_of(source->connections.begin(), source->connections.end(), [&](const auto& connection) {
        return connection.direction == DiagramConnectionDirection::outgoing && connection.otherComponentId == targetId;
    });
}

// This and the following queries go unchanged to _graph, which is built over the same model that
// is edited here.
std::vector<std::string> CustomPolicy::getTargetSlotIds(const std::vector<std::string>& portIds) const
{
    return _graph.getTargetSlotIds(portIds);
}

void CustomPolicy::getTargetNodesWithSlots(const std::vector<std::string>& portIds, NodeSet& result) const
{
    _graph.getTargetNodesWithSlots(portIds, result);
}

void CustomPolicy::getNextEffectiveNodes(const std::string& nodeId, NodeSet& result) const
{
    _graph.getNextEffectiveNodes(nodeId, result);
}

std::vector<std::string> CustomPolicy::getPredecessorNodeIds(const std::string& nodeId) const
{
    return _graph.getPredecessorNodeIds(nodeId);
}

std::vector<std::pair<std::string, std::string>> CustomPolicy::getPredecessorNodeNames(
    const std::string& nodeId) const
{
    return _graph.getPredecessorNodeNames(nodeId);
}

WorkflowNodePtr CustomPolicy::getNodeWithId(const std::string& id) const
{
    return _graph.getNodeWithId(id);
}

WorkflowNodePtr CustomPolicy::startNode() const
{
    return _graph.startNode();
}

// Null when nothing is selected, when the selected component has gone from the model, or when it
// is not a node.
WorkflowNodePtr CustomPolicy::selectedNode() const
{
    if (!_selectedComponentId)
        return nullptr;
    auto component = _model.findComponent(*_selectedComponentId);
    return component ? component->dataAs<WorkflowNode>() : nullptr;
}

void CustomPolicy::setSelectedComponentId(std::optional<std::string> id)
{
    // The old highlight goes first, so selecting the same id again leaves it highlighted. The
    // callback comes last and sees the new selection.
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
    // An id with no component, or one whose data is not a workflow element, is ignored, so a
    // selection may outlive its component.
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
        // Cleared while the component still exists, so that its highlight can be taken off. For a
        // selected node the update callback therefore runs twice, before and after the deletion.
        if (_selectedComponentId == nodeId)
            setSelectedComponentId(std::nullopt);
        _model.deleteWithDescendants(nodeId);
        raiseUpdateState();
        break;
    case NodeAction::pluginDetail:
        // Here and in the cases below, a callback is optional and runs only if the id still leads
        // to a node.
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
    case NodeAction::runTo:
        if (runToNodeCallback) {
            if (auto node = getNodeWithId(nodeId))
                runToNodeCallback(node);
        }
        break;
    case NodeAction::setBreakpoint:
    case NodeAction::clearBreakpoint:
        if (auto node = getNodeWithId(nodeId)) {
            node->breakpoint = action == NodeAction::setBreakpoint;
            // The event comes back through onNodeChanged, which repaints the node.
            node->notifyChangeEvent(NodeChangeEventType::uiChanged);
        }
        break;
    }
}

void CustomPolicy::clearExecutionResult()
{
    _graph.clearExecutionResult();
}

std::string CustomPolicy::serialize()
{
    return _graph.serialize();
}

// Nodes can be bound and hooked up only once fromDocument has put them into the model, so
// buildRuntimeContext comes last.
void CustomPolicy::deserialize(const std::string& text)
{
    clearAll();
    _model.fromDocument(text);
    buildRuntimeContext();
}

void CustomPolicy::clearAll()
{
    // Reset directly rather than through setSelectedComponentId: the components are about to go,
    // so no highlight is removed and the update callback is not raised. Observers hear of it once,
    // from the model, when all is empty.
    _selectedComponentId.reset();
    _addingNode.reset();
    _model.clearModel();
    _model.viewState = DiagramViewState{};
    _model.changed.notify();
}

// Ports are not built here, unlike in addNode; the nodes are only bound and given their listener
// and action handler.
void CustomPolicy::buildRuntimeContext()
{
    _graph.bindRuntime();
    for (const auto& [id, component] : _model.componentMap()) {
        if (auto node = component->dataAs<WorkflowNode>())
            _adopt(node);
    }
}

void CustomPolicy::restoreFragment(const DiagramFragment& fragment)
{
    _model.restoreFragment(fragment);
    // Only the nodes of the fragment need hooking up; the rest of the model already is.
    for (const auto& component : fragment.components) {
        if (auto node = component->dataAs<WorkflowNode>())
            _adopt(node);
    }
}

namespace {

// copyNodes writes this mark and readCopy demands it, so changing it makes copies taken earlier
// unreadable.
constexpr const char* kCopyKind = "tarnis.nodes";

// Every "id" value in the tree, so that a copy can be given fresh ones.
void collectIds(const Value& value, std::unordered_map<std::string, std::string>& fresh)
{
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            // An id met twice keeps its first replacement, because emplace does not overwrite.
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
        // Only a whole text value matches, never a part of one or a key. With "a" mapped to "g1",
        // {"id": "a", "next": "a"} gets "g1" twice, while "see a" stays.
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
    // Anything but an array of exactly two numbers is refused, including the null that stands in
    // for a missing position.
    if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number())
        throw Failure("剪贴板内容不是节点");
    return {value[0].get<double>(), value[1].get<double>()};
}

} // namespace

// Unknown ids and components that are not nodes are skipped. So is the start node, so a copy made
// here cannot bring in a second one.
std::string CustomPolicy::copyNodes(const std::vector<std::string>& nodeIds) const
{
    Value nodes = Value::array();
    // Holds the ports of the copied nodes. A link is copied only if both its ends are among them:
    // of A to B to C, copying A and B keeps just A to B.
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
    // The whole text is read before anything is placed, so a refused copy leaves the diagram as it
    // was.
    return placeCopy(readCopy(text, offset));
}

NodeCopy CustomPolicy::readCopy(const std::string& text, DiagramPoint offset)
{
    // With exceptions turned off, broken JSON gives a discarded value, which the next check
    // refuses along with text of another kind.
    Value copy = Value::parse(text, nullptr, false);
    if (copy.is_discarded() || !copy.is_object() || copy.value("kind", "") != kCopyKind
        || !copy.contains("nodes") || !copy["nodes"].is_array())
        throw Failure("剪贴板内容不是节点");
    std::unordered_map<std::string, std::string> fresh;
    // Ids are gathered from the nodes alone but renamed in the whole copy, so link ends follow
    // their ports. All must be gathered before renaming starts, as a reference can precede the id
    // it names. Fresh ids let the same text be pasted repeatedly.
    collectIds(copy["nodes"], fresh);
    renameIds(copy, fresh);
    NodeCopy read;
    for (const auto& entry : copy["nodes"]) {
        if (!entry.is_object() || !entry.contains("node"))
            throw Failure("剪贴板内容不是节点");
        auto node = std::dynamic_pointer_cast<WorkflowNode>(SerDes::deserialize<BaseObject>(entry["node"]));
        if (!node)
            throw Failure("剪贴板内容不是节点");
        node->buildRuntimeContext();
        // The offset moves nodes and link points alike, so bends keep their place relative to the
        // nodes: with an offset of (20, 20), a node at [100, 40] lands at (120, 60) and a bend at
        // [150, 90] at (170, 110).
        read.nodes.emplace_back(node, pointFrom(entry.value("position", Value())) + offset);
    }
    if (copy.contains("links") && copy["links"].is_array()) {
        for (const auto& link : copy["links"]) {
            // A link without text for both ends is skipped, whereas an unusable node refuses the
            // whole copy.
            if (!link.is_object() || !link.value("source", Value()).is_string()
                || !link.value("target", Value()).is_string())
                continue;
            NodeCopy::Link entry{link["source"].get<std::string>(), link["target"].get<std::string>(), {}};
            const auto& points = link.value("points", Value());
            // With two points or fewer none are kept, and placeCopy leaves the link as
            // connectPorts made it.
            if (points.is_array() && points.size() > 2) {
                for (const auto& point : points)
                    entry.points.push_back(pointFrom(point) + offset);
            }
            read.links.push_back(std::move(entry));
        }
    }
    return read;
}

// Nodes go in first, since links need their ports in the model. Each addNode moves the selection,
// so the last node ends up selected. The returned ids follow the order of the copy.
std::vector<std::string> CustomPolicy::placeCopy(const NodeCopy& copy)
{
    std::vector<std::string> placed;
    for (const auto& [node, position] : copy.nodes)
        placed.push_back(addNode(node, position));
    for (const auto& link : copy.links) {
        // The ends are checked first because connectPorts looks up its source without testing that
        // it exists. A link that cannot be made is skipped and the others still go in.
        if (!_model.hasComponent(link.source) || !_model.hasComponent(link.target)
            || !connectPorts(link.source, link.target))
            continue;
        // connectPorts appended the link: it is the last one.
        if (!link.points.empty())
            _model.setLinkPoints(std::prev(_model.linkMap().end())->first, link.points);
    }
    return placed;
}

} // namespace tarnis
