/*
 * Reads the diagram model as a workflow: which nodes follow a node, which come before it and which
 * links touch it. Forward queries go from a node's matching slots over the links to target slots,
 * then by the slot's nodeId to the owning node; backward ones index the links by target and walk
 * from input slots. Loading fills the model first and then ties nodes and slots together. Two
 * caches, successors by slot and nodes by id, are emptied once the model's revision has moved on.
 */
#include "diagram/WorkflowGraph.h"

#include "common/Failure.h"
#include "serialization/SerDes.h"
#include "workflow/element/NodeSlot.h"
#include "workflow/element/WorkflowNode.h"
#include "workflow/element/WorkflowRunContext.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace tarnis {

// Keeps insertion order and compares by address, so two node objects with equal ids both stay.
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

void WorkflowGraph::load(const std::string& document)
{
    _model.fromDocument(document);
    bindRuntime();
}

void WorkflowGraph::bindRuntime()
{
    for (const auto& [id, component] : _model.componentMap()) {
        if (auto node = component->dataAs<WorkflowNode>())
            node->buildRuntimeContext();
    }
    // Only slots at the source of a link are looked at here, and an owner already set is kept.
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

std::string WorkflowGraph::serialize()
{
    // Result badges must go before writing, or they would end up in the document; so saving also
    // changes the live model.
    clearExecutionResult();
    return _model.toDocument();
}

void WorkflowGraph::clearExecutionResult()
{
    // Gathered first, because deleting a component while walking the component map would
    // invalidate the loop.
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
        // A badge whose data is no node is still deleted; it just has no result to reset.
        _model.deleteWithDescendants(id);
    }
}

std::vector<std::string> WorkflowGraph::getTargetSlotIds(const std::vector<std::string>& portIds) const
{
    // One missing port fails the whole call, even if the others have links.
    for (const auto& portId : portIds) {
        if (!_model.findComponent(portId))
            throw Failure("未找到连接源组件");
    }
    // The links decide, in their own order: a port's connection list may disagree with them in a stored document.
    return _model.linkTargetsFrom(portIds);
}

// Adds to whatever the result already holds; two links into slots of the same node give that node
// once.
void WorkflowGraph::getTargetNodesWithSlots(const std::vector<std::string>& portIds, NodeSet& result) const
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

void WorkflowGraph::getNextEffectiveNodes(const std::string& nodeId, NodeSet& result) const
{
    auto component = _model.findComponent(nodeId);
    auto node = component ? component->dataAs<WorkflowNode>() : nullptr;
    if (!node)
        return;
    getTargetNodesWithSlots(node->runtimeMatchingSlotIds(), result);
}

void WorkflowGraph::getNextEffectiveNodes(const WorkflowNode& node, NodeSet& result) const
{
    // The scratch list is reused between calls, so leftovers of the previous node must go first.
    _slotScratch.clear();
    node.runtimeMatchingSlots(_slotScratch);
    // Several slots at once merge their links in link order: the general path keeps that order.
    if (_slotScratch.size() != 1) {
        getNextEffectiveNodes(node.id, result);
        return;
    }
    // Kept one ahead of the model's revision, so that the cache starts out stale.
    if (_successorsRevision != _model.revision() + 1) {
        // A cache filled at revision 7 is stamped 8; after one link change the revision is 8, and
        // 8 against 9 empties it.
        _successors.clear();
        _successorsRevision = _model.revision() + 1;
    }
    const NodeSlot* slot = _slotScratch.front();
    auto found = _successors.find(slot);
    if (found == _successors.end()) {
        // Only a node of this model is answered from the cache; anything else goes the way it always did.
        auto component = _model.findComponent(node.id);
        if (!component || component->dataAs<WorkflowNode>().get() != &node) {
            getNextEffectiveNodes(node.id, result);
            return;
        }
        // Collected apart from the caller's result, which may already hold other nodes that must
        // not be cached for this slot.
        NodeSet targets;
        getTargetNodesWithSlots({slot->id}, targets);
        found = _successors.emplace(slot, targets.items()).first;
    }
    for (const auto& target : found->second)
        result.insert(target);
}

std::vector<std::string> WorkflowGraph::getPredecessorNodeIds(const std::string& nodeId) const
{
    // Source node of every link into each input port, in link order; read from the links, not the ports' lists.
    std::unordered_map<std::string, std::vector<std::string>> sourcesByTarget;
    // One pass over the links builds the index, so the walk below needn't scan them again for each
    // node.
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
        // Points into the index or at the shared empty list; neither changes during the walk, so
        // the pointers stay valid.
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
        // The position advances before the push below, which may move the stack and leave the
        // visit reference dangling; the source string lives in the index and survives that.
        const std::string& source = (*visit.sources)[visit.next++];
        // Marking nodes as seen ends cycles. With links A to C, B to C and X to A, in that order,
        // asking for C gives A, X, B.
        if (seen.insert(source).second) {
            found.push_back(source);
            stack.push_back({&sourcesOf(source), 0});
        }
    }
    return found;
}

std::vector<std::pair<std::string, std::string>> WorkflowGraph::getPredecessorNodeNames(
    const std::string& nodeId) const
{
    std::vector<std::pair<std::string, std::string>> names;
    for (const auto& id : getPredecessorNodeIds(nodeId)) {
        auto component = _model.findComponent(id);
        if (!component || !component->isType(DiagramComponent::kNode))
            continue;
        auto node = component->dataAs<WorkflowNode>();
        // Conditions are left out of the list, but nodes before them still appear, since the walk
        // has already passed through them.
        if (!node || node->type() == WorkflowNodeType::ifCondition || !node->hasOutputParam())
            continue;
        names.emplace_back(id, node->name);
    }
    return names;
}

WorkflowNodePtr WorkflowGraph::getNodeWithId(const std::string& id) const
{
    // One ahead of the model's revision, as the successor cache is.
    if (_nodesByIdRevision != _model.revision() + 1) {
        _nodesById.clear();
        _nodesByIdRevision = _model.revision() + 1;
    }
    if (const auto known = _nodesById.find(id); known != _nodesById.end()) {
        // Entries don't keep nodes alive; one that has expired falls through to the model and is
        // stored anew.
        if (auto node = known->second.lock())
            return node;
    }
    auto component = _model.findComponent(id);
    // An unknown id gives null, while a component that holds something other than a node throws.
    if (!component)
        return nullptr;
    auto node = component->dataAs<WorkflowNode>();
    if (!node)
        throw Exception("未找到节点");
    _nodesById[id] = node;
    return node;
}

// The first start node in the model's component order wins; null when there is none.
WorkflowNodePtr WorkflowGraph::startNode() const
{
    for (const auto& [id, component] : _model.componentMap()) {
        auto node = component->dataAs<WorkflowNode>();
        if (node && node->type() == WorkflowNodeType::start)
            return node;
    }
    return nullptr;
}

std::vector<std::string> WorkflowGraph::linksOfNode(const std::string& nodeId) const
{
    auto component = _model.findComponent(nodeId);
    if (!component)
        return {};
    // Links join a node's ports rather than the node, so its direct children are matched; a link
    // between two of them is listed once.
    const std::unordered_set<std::string> ports(component->childrenIds.begin(), component->childrenIds.end());
    std::vector<std::string> links;
    for (const auto& [id, link] : _model.linkMap()) {
        if (ports.contains(link->sourceComponentId) || ports.contains(link->targetComponentId))
            links.push_back(id);
    }
    return links;
}

} // namespace tarnis
