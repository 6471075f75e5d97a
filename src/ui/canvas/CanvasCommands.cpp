/*
 * Undoable edits of the canvas, run by a QUndoStack, which calls redo() once on push and then
 * undo() and redo() in turn. Commands that create or delete keep the piece as a DiagramFragment
 * and put the same components back, so ids held by other commands on the stack stay valid. The
 * move, link and rename commands keep before and after values and look their target up by id each
 * time. The policy and model are held by reference and must outlive the commands.
 */
#include "canvas/CanvasCommands.h"

#include "diagram/CustomPolicy.h"
#include "workflow/element/WorkflowNode.h"

#include <algorithm>

namespace tarnis {

namespace {

// Clears the selection when it falls on a component about to go.
void unselectAmong(CustomPolicy& policy, const DiagramFragment& fragment)
{
    const auto& selected = policy.selectedComponentId();
    if (!selected)
        return;
    for (const auto& component : fragment.components) {
        if (*selected == component->id) {
            // Leave right after clearing: `selected` may refer to the policy's own optional, now
            // empty, and another turn of the loop would dereference it.
            policy.setSelectedComponentId(std::nullopt);
            return;
        }
    }
}

} // namespace

FragmentCommand::FragmentCommand(CustomPolicy& policy, DiagramFragment fragment, Kind kind, const QString& text)
    : QUndoCommand(text)
    , _policy(policy)
    , _fragment(std::move(fragment))
    , _kind(kind)
{
}

void FragmentCommand::_put(bool in)
{
    if (in) {
        _policy.restoreFragment(_fragment);
    } else {
        // Done before the removal, so that the selection does not name a component that is gone.
        unselectAmong(_policy, _fragment);
        _policy.model().removeFragment(_fragment);
    }
    _policy.raiseUpdateState();
}

void FragmentCommand::redo()
{
    _put(_kind == Kind::insert);
}

void FragmentCommand::undo()
{
    _put(_kind != Kind::insert);
}

MakeCommand::MakeCommand(CustomPolicy& policy, Make make, const QString& text)
    : QUndoCommand(text)
    , _policy(policy)
    , _make(std::move(make))
{
}

void MakeCommand::redo()
{
    if (!_madeOnce) {
        _madeOnce = true;
        _made = _make(_policy);
        // Releases what the closure captured; later redos use only `_made`.
        _make = nullptr;
        if (_made.empty())
            setObsolete(true);
        return;
    }
    _policy.restoreFragment(_made);
    _policy.raiseUpdateState();
}

void MakeCommand::undo()
{
    unselectAmong(_policy, _made);
    _policy.model().removeFragment(_made);
    _policy.raiseUpdateState();
}

MakeCommand* MakeCommand::addNode(CustomPolicy& policy, std::shared_ptr<WorkflowNode> node, DiagramPoint position)
{
    return new MakeCommand(
        policy,
        [node = std::move(node), position](CustomPolicy& on) {
            // Captured after placing, so the fragment holds the id the node was given and its
            // descendants.
            const std::string id = on.addNode(node, position);
            return on.model().captureWithDescendants({id});
        },
        QStringLiteral("添加节点"));
}

MakeCommand* MakeCommand::paste(CustomPolicy& policy, NodeCopy copy)
{
    return new MakeCommand(
        policy,
        [copy = std::move(copy)](CustomPolicy& on) {
            return on.model().captureWithDescendants(on.placeCopy(copy));
        },
        QStringLiteral("粘贴节点"));
}

MakeCommand* MakeCommand::connect(CustomPolicy& policy, std::string sourceId, std::string targetId)
{
    return new MakeCommand(
        policy,
        [sourceId = std::move(sourceId), targetId = std::move(targetId)](CustomPolicy& on) {
            if (!on.connectPorts(sourceId, targetId))
                return DiagramFragment{};
            // connectPorts appended the link: it is the last one.
            return on.model().captureLinks({std::prev(on.model().linkMap().end())->first});
        },
        QStringLiteral("添加连线"));
}

MoveCommand::Positions MoveCommand::positionsOf(const DiagramModel& model, const std::vector<std::string>& ids)
{
    Positions positions;
    for (const auto& component : model.captureWithDescendants(ids).components)
        positions.emplace_back(component->id, component->position);
    return positions;
}

// Build this once the drag has ended: `_after` is read from the model here. It reads `_ids`, not
// the moved-from parameter, which relies on `_ids` being declared before it.
MoveCommand::MoveCommand(DiagramModel& model, std::vector<std::string> ids, Positions before)
    : QUndoCommand(QStringLiteral("移动节点"))
    , _model(model)
    , _ids(std::move(ids))
    , _before(std::move(before))
    , _after(positionsOf(model, _ids))
{
    std::sort(_ids.begin(), _ids.end());
}

MoveCommand::MoveCommand(DiagramModel& model, std::vector<std::string> ids, DiagramPoint delta)
    : QUndoCommand(QStringLiteral("移动节点"))
    , _model(model)
    , _ids(std::move(ids))
    , _before(positionsOf(model, _ids))
{
    // A node at (10, 20) moved by (5, 0) gets (15, 20) here; undo restores the stored (10, 20)
    // instead of subtracting.
    for (const auto& [id, position] : _before)
        _after.emplace_back(id, position + delta);
    std::sort(_ids.begin(), _ids.end());
}

void MoveCommand::_place(const Positions& positions)
{
    for (const auto& [id, position] : positions) {
        if (_model.hasComponent(id))
            _model.placeAt(id, position);
    }
}

void MoveCommand::redo()
{
    _place(_after);
}

void MoveCommand::undo()
{
    _place(_before);
}

bool MoveCommand::mergeWith(const QUndoCommand* other)
{
    const auto* next = dynamic_cast<const MoveCommand*>(other);
    // Both lists are sorted, so selecting b then a still merges with a then b.
    if (!next || next->_ids != _ids)
        return false;
    // The stack has already run the newer redo(), so only the end point changes. Moves from 0 to
    // 10 and from 10 to 25 become one from 0 to 25.
    _after = next->_after;
    return true;
}

LinkPointsCommand::LinkPointsCommand(DiagramModel& model, std::string linkId, std::vector<DiagramPoint> before,
    std::vector<DiagramPoint> after, const QString& text)
    : QUndoCommand(text)
    , _model(model)
    , _linkId(std::move(linkId))
    , _before(std::move(before))
    , _after(std::move(after))
{
}

void LinkPointsCommand::redo()
{
    if (_model.findLink(_linkId))
        _model.setLinkPoints(_linkId, _after);
}

void LinkPointsCommand::undo()
{
    if (_model.findLink(_linkId))
        _model.setLinkPoints(_linkId, _before);
}

RenameCommand::RenameCommand(CustomPolicy& policy, std::string nodeId, std::string name)
    : QUndoCommand(QStringLiteral("重命名节点"))
    , _policy(policy)
    , _nodeId(std::move(nodeId))
    , _after(std::move(name))
{
    // With no such node `_before` stays empty, which is harmless because _name() then changes
    // nothing.
    if (auto node = _policy.getNodeWithId(_nodeId))
        _before = node->name;
}

void RenameCommand::_name(const std::string& name)
{
    auto node = _policy.getNodeWithId(_nodeId);
    if (!node)
        return;
    node->name = name;
    // The name is written straight into the node object, so the repaint is requested explicitly.
    _policy.model().repaintComponent(_nodeId);
    _policy.raiseUpdateState();
}

void RenameCommand::redo()
{
    _name(_after);
}

void RenameCommand::undo()
{
    _name(_before);
}

bool RenameCommand::mergeWith(const QUndoCommand* other)
{
    const auto* next = dynamic_cast<const RenameCommand*>(other);
    if (!next || next->_nodeId != _nodeId)
        return false;
    // `_before` stays that of the first rename: A to Ab, then Ab to Abc, undoes to A in one step.
    _after = next->_after;
    // Typed back to where it was: nothing left to undo.
    setObsolete(_after == _before);
    return true;
}

} // namespace tarnis
