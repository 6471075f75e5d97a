/*
 * Edits the canvas graph in memory and tells its listeners. Each relation is kept on both sides: a
 * link is also listed in the connections of its two ends, and a child is named by its parent as
 * well as naming it, so the editing methods change both sides together. Structural edits finish by
 * announcing what changed, while moves recompute the link ends before notifying. For undo, a
 * fragment is captured as clones before a removal and later restored along with the old ordering.
 * Points from the mouse are in screen units and are converted through the view state.
 */
#include "diagram/DiagramModel.h"

#include "common/Failure.h"
#include "common/Guid.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace tarnis {

// The data pointer is copied, not the object behind it, so a clone and its original share one data
// object and an edit to it shows in both. A field added to the class has to be added here by hand.
std::shared_ptr<DiagramComponent> DiagramComponent::clone() const
{
    auto copy = std::make_shared<DiagramComponent>();
    copy->id = id;
    copy->position = position;
    copy->size = size;
    copy->minSize = minSize;
    copy->type = type;
    copy->zOrder = zOrder;
    copy->parentId = parentId;
    copy->childrenIds = childrenIds;
    copy->connections = connections;
    copy->data = data;
    return copy;
}

// Unlike a component's data, the label data here is held by value, so the copy is independent of
// the original.
std::shared_ptr<DiagramLink> DiagramLink::clone() const
{
    auto copy = std::make_shared<DiagramLink>();
    copy->id = id;
    copy->sourceComponentId = sourceComponentId;
    copy->targetComponentId = targetComponentId;
    copy->style = style;
    copy->points = points;
    copy->jointsVisible = jointsVisible;
    copy->data = data;
    return copy;
}

// Observers of the structure hear first, with the kind and id, and then the general observers. The
// model must already be in its final state when this is called, because listeners may read it at
// once.
void DiagramModel::_announce(DiagramChange::Kind kind, const std::string& id)
{
    structureChanged.notify(DiagramChange{kind, id});
    changed.notify();
}

// Lists the distinct targets of the given sources in link order. With links A to X, B to Y and A
// to Y at positions 0, 1 and 2, asking for A and B collects positions 0, 2 and 1, sorts them and
// gives X, Y.
std::vector<std::string> DiagramModel::linkTargetsFrom(const std::vector<std::string>& sourceIds) const
{
    // The table is rebuilt on demand, even though the method is const. It stores each link's
    // position in the model, so it goes stale when links are reordered as well as when they are
    // added or removed.
    if (!_linkTargetsValid) {
        _linkTargets.clear();
        std::size_t position = 0;
        for (const auto& [id, link] : _links)
            _linkTargets[link->sourceComponentId].emplace_back(position++, link->targetComponentId);
        _linkTargetsValid = true;
    }
    std::vector<std::pair<std::size_t, std::string>> found;
    for (const auto& sourceId : sourceIds) {
        auto entry = _linkTargets.find(sourceId);
        if (entry != _linkTargets.end())
            found.insert(found.end(), entry->second.begin(), entry->second.end());
    }
    // The entries of one source were stored in rising position already; only a mix of several
    // sources needs sorting.
    if (sourceIds.size() > 1)
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> targets;
    // The first occurrence of a target decides its place. Moving the text is fine because found
    // holds copies, so the table keeps its own strings.
    for (auto& [position, target] : found) {
        if (std::find(targets.begin(), targets.end(), target) == targets.end())
            targets.push_back(std::move(target));
    }
    return targets;
}

// Stores the component under its own id, which the caller must have set, and takes its connections
// and parent as they are. The id is copied before the pointer is moved, as it is still needed for
// the announcement and the result.
std::string DiagramModel::putComponent(DiagramComponentPtr component)
{
    const std::string id = component->id;
    _components.put(id, std::move(component));
    ++_revision;
    _announce(DiagramChange::Kind::componentAdded, id);
    return id;
}

// For callers that need the component to exist: an unknown id throws. The reference is to the
// model's own object, so it should not be kept beyond that component's removal.
DiagramComponent& DiagramModel::componentById(const std::string& id) const
{
    auto component = _components.get(id);
    if (!component)
        throw Failure("未找到组件: " + id);
    return *component;
}

DiagramLink& DiagramModel::linkById(const std::string& id) const
{
    auto link = _links.get(id);
    if (!link)
        throw Failure("未找到连线: " + id);
    return *link;
}

// Clears both sides of the relation. A parent that no longer exists is tolerated, and no listener
// is told, so the caller has to notify.
void DiagramModel::_detachFromParent(DiagramComponent& child)
{
    if (!child.parentId)
        return;
    if (auto parent = _components.get(*child.parentId))
        std::erase(parent->childrenIds, child.id);
    child.parentId.reset();
}

// Removes one component and its links but keeps its children, which become roots. An unknown id
// does nothing, which lets removeFragment run over components that have already gone.
void DiagramModel::deleteComponent(const std::string& id)
{
    auto component = _components.get(id);
    if (!component)
        return;
    _detachFromParent(*component);
    for (const auto& childId : component->childrenIds) {
        if (auto child = _components.get(childId))
            child->parentId.reset();
    }
    component->childrenIds.clear();
    // deleteLink edits the connection list, so walk a copy.
    const auto connections = component->connections;
    // The links go while the component is still in the map, so listeners hear of each removed link
    // before the removed component. A link from a component to itself is listed twice here; the
    // second deleteLink finds nothing and returns.
    for (const auto& connection : connections)
        deleteLink(connection.connectionId);
    _components.erase(id);
    ++_revision;
    _announce(DiagramChange::Kind::componentRemoved, id);
}

// Gives the id itself and everything below it, parents before children. If A has children B and C,
// and B has D, the result is A, B, D, C. Ids without a component are included too, so callers
// check that each exists.
std::vector<std::string> DiagramModel::_descendantsDepthFirst(const std::string& id) const
{
    std::vector<std::string> collected;
    std::vector<std::string> stack{id};
    while (!stack.empty()) {
        const std::string current = stack.back();
        stack.pop_back();
        if (std::find(collected.begin(), collected.end(), current) != collected.end())
            continue; // guards against a malformed document whose parents form a cycle
        collected.push_back(current);
        if (auto component = _components.get(current)) {
            // Pushed in reverse because the stack hands back the last entry first; this way the
            // children come out in their listed order.
            for (auto it = component->childrenIds.rbegin(); it != component->childrenIds.rend(); ++it)
                stack.push_back(*it);
        }
    }
    return collected;
}

void DiagramModel::deleteWithDescendants(const std::string& id)
{
    const auto ids = _descendantsDepthFirst(id);
    // Backwards, so children go before their parents: D goes before B, and A comes last. The ids
    // were gathered beforehand because each deletion edits the child lists the walk depends on.
    for (auto it = ids.rbegin(); it != ids.rend(); ++it)
        deleteComponent(*it);
}

// Empties both maps and sends a single reset without an id, so listeners are not told of each
// removed item. The view state is left as it is.
void DiagramModel::clearModel()
{
    _links.clear();
    _linksChanged();
    _components.clear();
    _announce(DiagramChange::Kind::reset, {});
}

// Finds where the line from the component's centre towards the target crosses its border. For a
// box at (0, 0) of 100 by 50 and the target (100, 75), the offsets are 0.5 and 1 in units of the
// size; scaling the larger to 1 gives (0.5, 1), which is the point (75, 50) on the bottom edge.
DiagramPoint DiagramModel::attachmentPoint(const DiagramComponent& component, DiagramPoint target)
{
    const DiagramSize& s = component.size;
    const DiagramPoint d = target - component.centre();
    // Dividing by the size makes wide and tall boxes comparable, so the larger share tells which
    // side is hit. A side of length zero counts as no offset, which avoids a division by zero.
    const double a = s.width != 0 ? d.x / s.width : 0;
    const double b = s.height != 0 ? d.y / s.height : 0;
    double x = 0;
    double y = 0;
    if (a == 0 && b == 0) {
        x = 0;
        y = 0; // facing its own centre: attach at the centre rather than dividing by zero
    } else if (std::abs(a) >= std::abs(b)) {
        x = a / std::abs(a);
        y = b / std::abs(a);
    } else {
        x = a / std::abs(b);
        y = b / std::abs(b);
    }
    return {component.position.x + s.width * (x + 1) / 2, component.position.y + s.height * (y + 1) / 2};
}

std::string DiagramModel::addLinkBetween(const std::string& sourceId, const std::string& targetId,
    const DiagramLinkStyle& style, std::optional<MyLinkData> linkData)
{
    // Both ends are looked up before anything is changed, so an unknown id throws with the model
    // untouched.
    DiagramComponent& source = componentById(sourceId);
    DiagramComponent& target = componentById(targetId);
    auto link = std::make_shared<DiagramLink>();
    link->id = genGUIDStr();
    link->sourceComponentId = sourceId;
    link->targetComponentId = targetId;
    link->style = style;
    link->data = std::move(linkData);
    // Each end faces the other's centre. A link from a component to itself has no direction to
    // face, so both points fall on its centre.
    link->points = {attachmentPoint(source, target.centre()), attachmentPoint(target, source.centre())};
    source.connections.push_back({DiagramConnectionDirection::outgoing, link->id, targetId});
    target.connections.push_back({DiagramConnectionDirection::incoming, link->id, sourceId});
    const std::string id = link->id;
    _links.put(id, std::move(link));
    _linksChanged();
    _announce(DiagramChange::Kind::linkAdded, id);
    return id;
}

// Takes the link out of the connection lists of both ends and then out of the model. An unknown id
// does nothing and an end that is missing is skipped, so callers may ask for the same link twice.
void DiagramModel::deleteLink(const std::string& id)
{
    auto link = _links.get(id);
    if (!link)
        return;
    for (const auto& endId : {link->sourceComponentId, link->targetComponentId}) {
        if (auto end = _components.get(endId))
            std::erase_if(end->connections, [&](const DiagramConnection& c) { return c.connectionId == id; });
    }
    _links.erase(id);
    _linksChanged();
    _announce(DiagramChange::Kind::linkRemoved, id);
}

// Moves the child from its present parent to the new one. Naming the child as its own parent just
// detaches it, and so does a parent found to descend from it, since the detaching comes first.
void DiagramModel::attachToParent(const std::string& childId, const std::string& parentId)
{
    DiagramComponent& child = componentById(childId);
    _detachFromParent(child);
    if (childId != parentId) {
        // Refuse a parent that descends from the child: that would close a cycle.
        bool isAncestor = false;
        // Starts above the new parent, because the case of parent and child being the same was
        // handled before. The guard ends the walk even if the stored parents already form a loop.
        std::optional<std::string> cursor = componentById(parentId).parentId;
        for (std::size_t guard = 0; cursor && guard <= _components.size(); ++guard) {
            if (*cursor == childId) {
                isAncestor = true;
                break;
            }
            auto next = _components.get(*cursor);
            cursor = next ? next->parentId : std::nullopt;
        }
        if (!isAncestor) {
            child.parentId = parentId;
            componentById(parentId).childrenIds.push_back(childId);
        }
    }
    changed.notify();
}

std::int64_t DiagramModel::raiseToTop(const std::string& id)
{
    DiagramComponent& component = componentById(id);
    std::int64_t highest = 0;
    bool any = false;
    for (const auto& [key, other] : _components) {
        // The first component sets the value whatever its order is, so negative orders work: with
        // -5 and -2 the result is -1, where starting from 0 would give 1.
        if (!any || other->zOrder > highest)
            highest = other->zOrder;
        any = true;
    }
    // The component itself took part in the search, so raising the one already on top still adds
    // one, for example from 7 to 8.
    component.zOrder = highest + 1;
    _announce(DiagramChange::Kind::orderChanged, id);
    return component.zOrder;
}

// Descendants are drawn above their ancestor by adding their depth: if the component gets 8, its
// children get 9 and their children 10. Siblings share one value.
std::int64_t DiagramModel::raiseToTopWithDescendants(const std::string& id)
{
    const std::int64_t z = raiseToTop(id);
    std::vector<std::pair<std::string, std::int64_t>> stack;
    for (const auto& childId : componentById(id).childrenIds)
        stack.emplace_back(childId, 1);
    std::size_t guard = 0;
    // The guard limits the number of steps by the number of components, so a loop among the child
    // lists cannot keep this running.
    while (!stack.empty() && guard++ <= _components.size()) {
        auto [childId, depth] = stack.back();
        stack.pop_back();
        auto child = _components.get(childId);
        if (!child)
            continue;
        child->zOrder = z + depth;
        for (const auto& grandChild : child->childrenIds)
            stack.emplace_back(grandChild, depth + 1);
    }
    _announce(DiagramChange::Kind::orderChanged, id);
    return z;
}

void DiagramModel::placeAt(const std::string& id, DiagramPoint point)
{
    DiagramComponent& component = componentById(id);
    component.position = point;
    // Has to follow the new position, since the ends are computed from it, and come before the
    // notifications, so that a repaint sees links that meet the component.
    refreshLinkEnds(id);
    component.changed.notify();
    changed.notify();
}

void DiagramModel::resize(const std::string& id, DiagramSize size)
{
    DiagramComponent& component = componentById(id);
    component.size = size;
    component.changed.notify();
    changed.notify();
}

// The delta is in screen units and is divided by the zoom: at scale 2, a drag of 10 moves the
// component by 5. A scale of 0 counts as 1. translateWithDescendants is the counterpart for canvas
// units.
void DiagramModel::shiftBy(const std::string& id, DiagramPoint delta)
{
    DiagramComponent& component = componentById(id);
    const double scale = viewState.scale != 0 ? viewState.scale : 1;
    component.position = component.position + DiagramPoint{delta.x / scale, delta.y / scale};
    refreshLinkEnds(id);
    component.changed.notify();
    changed.notify();
}

void DiagramModel::shiftWithDescendants(const std::string& id, DiagramPoint delta)
{
    for (const auto& each : _descendantsDepthFirst(id)) {
        // shiftBy throws on an unknown id, and the list of descendants can contain ids whose
        // component is gone.
        if (_components.contains(each))
            shiftBy(each, delta);
    }
}

void DiagramModel::repaintComponent(const std::string& id)
{
    if (auto component = _components.get(id))
        component->changed.notify();
}

// Recomputes the first and last point and leaves the joints between them alone. If either
// component is missing, the link stays as it is.
void DiagramModel::_refreshEnds(DiagramLink& link)
{
    auto source = _components.get(link.sourceComponentId);
    auto target = _components.get(link.targetComponentId);
    if (!source || !target)
        return;
    if (link.points.size() < 2)
        link.points.resize(2);
    // With joints, each end faces the joint next to it instead of the far component. With exactly
    // three points both ends face the same one, since index 1 is also the last but one.
    const bool joints = link.points.size() > 2;
    const DiagramPoint sourceFacing = joints ? link.points[1] : target->centre();
    const DiagramPoint targetFacing = joints ? link.points[link.points.size() - 2] : source->centre();
    link.points.front() = attachmentPoint(*source, sourceFacing);
    link.points.back() = attachmentPoint(*target, targetFacing);
    link.changed.notify();
}

void DiagramModel::refreshLinkEnds(const std::string& componentId)
{
    auto component = _components.get(componentId);
    if (!component)
        return;
    for (const auto& connection : component->connections) {
        if (auto link = _links.get(connection.connectionId))
            _refreshEnds(*link);
    }
}

// The reverse of the conversion in jointInsertIndex. With pan 20 and scale 2, screen 120 becomes
// canvas 50, and 50 * 2 + 20 gives 120 again.
DiagramPoint DiagramModel::_toCanvas(DiagramPoint screenPoint) const
{
    const double scale = viewState.scale != 0 ? viewState.scale : 1;
    return {(screenPoint.x - viewState.panOffset.x) / scale, (screenPoint.y - viewState.panOffset.y) / scale};
}

void DiagramModel::insertJoint(const std::string& linkId, DiagramPoint screenPoint, std::size_t index)
{
    DiagramLink& link = linkById(linkId);
    // An index past the end is lowered to the end, as inserting beyond it would be undefined. The
    // values from jointInsertIndex lie between the two end points.
    index = std::min(index, link.points.size());
    link.points.insert(link.points.begin() + static_cast<std::ptrdiff_t>(index), _toCanvas(screenPoint));
    link.changed.notify();
    changed.notify();
}

void DiagramModel::moveJoint(const std::string& linkId, DiagramPoint screenPoint, std::size_t index)
{
    DiagramLink& link = linkById(linkId);
    if (index >= link.points.size())
        return;
    link.points[index] = _toCanvas(screenPoint);
    link.changed.notify();
    changed.notify();
}

void DiagramModel::removeJoint(const std::string& linkId, std::size_t index)
{
    DiagramLink& link = linkById(linkId);
    // The two ends are not joints; a link keeps at least two points.
    if (index >= link.points.size() || link.points.size() <= 2)
        return;
    link.points.erase(link.points.begin() + static_cast<std::ptrdiff_t>(index));
    link.changed.notify();
    changed.notify();
}

// Tells where a new joint belongs for a click near the link, or nothing if the click is too far
// away. The segment between points i and i + 1 gives i + 1, the place between them, and the first
// segment that fits wins.
std::optional<std::size_t> DiagramModel::jointInsertIndex(const std::string& linkId, DiagramPoint screenPoint) const
{
    const DiagramLink& link = linkById(linkId);
    const double scale = viewState.scale;
    // The reach on each side of the line, in screen units: a width of 2 at scale 1 gives 7. It
    // grows with the zoom, as the drawn line does.
    const double halfWidth = (link.style.lineWidth + 5) * scale;
    auto toScreen = [&](DiagramPoint p) {
        return DiagramPoint{p.x * scale + viewState.panOffset.x, p.y * scale + viewState.panOffset.y};
    };
    for (std::size_t i = 0; i + 1 < link.points.size(); ++i) {
        const DiagramPoint a = toScreen(link.points[i]);
        const DiagramPoint b = toScreen(link.points[i + 1]);
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        const double length = std::hypot(dx, dy);
        const double px = screenPoint.x - a.x;
        const double py = screenPoint.y - a.y;
        // Two equal points have no direction to project on, and dividing by the length would fail,
        // so the plain distance to the point is used.
        if (length == 0) {
            if (std::hypot(px, py) <= halfWidth)
                return i + 1;
            continue;
        }
        // Coordinates along and across the segment.
        const double along = (px * dx + py * dy) / length;
        // For a segment from (0, 0) to (100, 0) and a click at (40, 6), along is 40 and across is
        // 6. That lies within the segment and within a reach of 7, so it is a hit.
        const double across = std::abs(px * dy - py * dx) / length;
        if (along >= 0 && along <= length && across <= halfWidth)
            return i + 1;
    }
    return std::nullopt;
}

void DiagramModel::revealJoints(const std::string& linkId)
{
    DiagramLink& link = linkById(linkId);
    link.jointsVisible = true;
    link.changed.notify();
    changed.notify();
}

void DiagramModel::concealAllJoints()
{
    for (auto& [id, link] : _links) {
        // Only links that were showing their joints are repainted; the model's own listeners are
        // told once at the end.
        if (link->jointsVisible) {
            link->jointsVisible = false;
            link->changed.notify();
        }
    }
    changed.notify();
}

// Copies the given components with all below them and each link touching them, including links to
// components outside. Call it before deleting, because the connections and the surrounding order
// are read from the live model.
DiagramFragment DiagramModel::captureWithDescendants(const std::vector<std::string>& rootIds) const
{
    DiagramFragment fragment;
    std::unordered_set<std::string> taken;
    std::unordered_set<std::string> linkIds;
    for (const auto& root : rootIds) {
        for (const auto& id : _descendantsDepthFirst(root)) {
            auto component = _components.get(id);
            // A root may lie below another root in the list, so a component already taken is
            // skipped. The link ids need the same care, since a link between two captured
            // components appears in the connections of both.
            if (!component || !taken.insert(id).second)
                continue;
            fragment.components.push_back(component->clone());
            for (const auto& connection : component->connections) {
                if (linkIds.insert(connection.connectionId).second) {
                    if (auto link = _links.get(connection.connectionId))
                        fragment.links.push_back(link->clone());
                }
            }
        }
    }
    _notePlaces(fragment);
    return fragment;
}

DiagramFragment DiagramModel::captureLinks(const std::vector<std::string>& linkIds) const
{
    DiagramFragment fragment;
    for (const auto& id : linkIds) {
        if (auto link = _links.get(id))
            fragment.links.push_back(link->clone());
    }
    _notePlaces(fragment);
    return fragment;
}

// Records what clones alone cannot tell: the order of the whole model, and the connection and
// child lists of neighbours outside the fragment. The components and links must be filled in
// before this is called, as they decide which neighbours are outside.
void DiagramModel::_notePlaces(DiagramFragment& fragment) const
{
    fragment.componentOrder.reserve(_components.size());
    for (const auto& [id, component] : _components)
        fragment.componentOrder.push_back(id);
    fragment.linkOrder.reserve(_links.size());
    for (const auto& [id, link] : _links)
        fragment.linkOrder.push_back(id);
    std::unordered_set<std::string> inside;
    for (const auto& component : fragment.components)
        inside.insert(component->id);
    auto noteOutside = [&](const std::string& id) {
        if (inside.contains(id) || fragment.outsideConnections.contains(id))
            return;
        if (auto component = _components.get(id))
            fragment.outsideConnections.emplace(id, component->connections);
    };
    for (const auto& link : fragment.links) {
        noteOutside(link->sourceComponentId);
        noteOutside(link->targetComponentId);
    }
    for (const auto& component : fragment.components) {
        if (component->parentId && !inside.contains(*component->parentId)) {
            if (auto parent = _components.get(*component->parentId))
                fragment.outsideChildren.emplace(parent->id, parent->childrenIds);
        }
    }
}

void DiagramModel::_putBackPlaces(const DiagramFragment& fragment)
{
    // A fragment made by hand, with no places noted, stays where it was put (at the end).
    if (!fragment.componentOrder.empty()) {
        _components.reorder(fragment.componentOrder);
        ++_revision;
    }
    if (!fragment.linkOrder.empty()) {
        // Reordering changes the positions that linkTargetsFrom numbers its links by, so this
        // counts as a change of the links.
        _links.reorder(fragment.linkOrder);
        _linksChanged();
    }
    // The noted list first, as far as its entries still exist; anything joined since then keeps its place after.
    auto restoreOrder = [](auto& current, const auto& noted) {
        // Works on a copy, so the fragment can be restored again. With noted a, b, c and current
        // c, a, d, the missing b is dropped to give a, c, and the newer d is added: a, c, d.
        auto ordered = noted;
        std::erase_if(ordered, [&](const auto& entry) {
            return std::find(current.begin(), current.end(), entry) == current.end();
        });
        for (const auto& entry : current) {
            if (std::find(ordered.begin(), ordered.end(), entry) == ordered.end())
                ordered.push_back(entry);
        }
        current = std::move(ordered);
    };
    for (const auto& [id, connections] : fragment.outsideConnections) {
        if (auto component = _components.get(id))
            restoreOrder(component->connections, connections);
    }
    for (const auto& [id, children] : fragment.outsideChildren) {
        if (auto component = _components.get(id))
            restoreOrder(component->childrenIds, children);
    }
}

// Components come first because a link needs both ends, and the order comes last because
// everything must be present to be arranged. Clones are inserted, so later edits to fields such as
// position do not reach the fragment.
void DiagramModel::restoreFragment(const DiagramFragment& fragment)
{
    std::unordered_set<std::string> inside;
    for (const auto& component : fragment.components)
        inside.insert(component->id);
    for (const auto& kept : fragment.components) {
        auto component = kept->clone();
        // A link of the fragment whose other end is gone stays out; so must its connection.
        std::erase_if(component->connections, [&](const DiagramConnection& c) {
            return !inside.contains(c.otherComponentId) && !_components.contains(c.otherComponentId);
        });
        // Only a parent outside the fragment needs repair, because one inside brings its own child
        // list. If the outside parent has gone, the component becomes a root.
        if (component->parentId && !inside.contains(*component->parentId)) {
            if (auto parent = _components.get(*component->parentId)) {
                if (std::find(parent->childrenIds.begin(), parent->childrenIds.end(), component->id)
                    == parent->childrenIds.end())
                    parent->childrenIds.push_back(component->id);
            } else {
                component->parentId.reset();
            }
        }
        putComponent(std::move(component));
    }
    for (const auto& kept : fragment.links) {
        auto source = _components.get(kept->sourceComponentId);
        auto target = _components.get(kept->targetComponentId);
        if (!source || !target || _links.contains(kept->id))
            continue;
        auto link = kept->clone();
        auto join = [&](DiagramComponent& end, DiagramConnectionDirection direction, const std::string& other) {
            const DiagramConnection connection{direction, link->id, other};
            // A restored component usually carries this connection already from its clone, whereas
            // an outside end lost it when the link was deleted. The search keeps it from being
            // listed twice.
            if (std::find(end.connections.begin(), end.connections.end(), connection) == end.connections.end())
                end.connections.push_back(connection);
        };
        join(*source, DiagramConnectionDirection::outgoing, link->targetComponentId);
        join(*target, DiagramConnectionDirection::incoming, link->sourceComponentId);
        const std::string id = link->id;
        _links.put(id, std::move(link));
        _linksChanged();
        // An outside end may have moved since the capture, so the stored end points are computed
        // afresh.
        _refreshEnds(*_links.get(id));
        _announce(DiagramChange::Kind::linkAdded, id);
    }
    _putBackPlaces(fragment);
}

void DiagramModel::removeFragment(const DiagramFragment& fragment)
{
    for (const auto& link : fragment.links)
        deleteLink(link->id);
    // In reverse, because captured components are listed with parents ahead of their children.
    // Links attached to them since the capture are removed by deleteComponent as well.
    for (auto it = fragment.components.rbegin(); it != fragment.components.rend(); ++it)
        deleteComponent((*it)->id);
}

// Takes the distance in canvas units, so the zoom plays no part, and notifies the model's
// listeners once for the whole group.
void DiagramModel::translateWithDescendants(const std::string& id, DiagramPoint canvasDelta)
{
    for (const auto& each : _descendantsDepthFirst(id)) {
        auto component = _components.get(each);
        if (!component)
            continue;
        component->position = component->position + canvasDelta;
        // A link between two moved components is refreshed at each of them. The first time one end
        // is still in its old place; the last refresh sees both in their new places.
        refreshLinkEnds(each);
        component->changed.notify();
    }
    changed.notify();
}

void DiagramModel::setLinkPoints(const std::string& linkId, std::vector<DiagramPoint> points)
{
    DiagramLink& link = linkById(linkId);
    // A link needs its two ends, so a shorter list is ignored. The first and last points given are
    // then recomputed from the components if both exist, which leaves the points between them as
    // the part that is kept.
    if (points.size() < 2)
        return;
    link.points = std::move(points);
    _refreshEnds(link);
    changed.notify();
}

} // namespace tarnis
