#include "canvas/CanvasCommands.h"

#include "diagram/CustomPolicy.h"

namespace tarnis {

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
        const auto& selected = _policy.selectedComponentId();
        for (const auto& component : _fragment.components) {
            if (selected && *selected == component->id) {
                _policy.setSelectedComponentId(std::nullopt);
                break;
            }
        }
        _policy.model().removeFragment(_fragment);
    }
    _policy.raiseUpdateState();
}

void FragmentCommand::redo()
{
    if (std::exchange(_done, false))
        return;
    _put(_kind == Kind::insert);
}

void FragmentCommand::undo()
{
    _put(_kind != Kind::insert);
}

MoveCommand::MoveCommand(DiagramModel& model, std::vector<std::string> ids, DiagramPoint delta)
    : QUndoCommand(QStringLiteral("移动节点"))
    , _model(model)
    , _ids(std::move(ids))
    , _delta(delta)
{
}

void MoveCommand::_shift(double sign)
{
    for (const auto& id : _ids) {
        if (_model.hasComponent(id))
            _model.translateWithDescendants(id, {_delta.x * sign, _delta.y * sign});
    }
}

void MoveCommand::redo()
{
    if (std::exchange(_done, false))
        return;
    _shift(1);
}

void MoveCommand::undo()
{
    _shift(-1);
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
    if (std::exchange(_done, false))
        return;
    if (_model.findLink(_linkId))
        _model.setLinkPoints(_linkId, _after);
}

void LinkPointsCommand::undo()
{
    if (_model.findLink(_linkId))
        _model.setLinkPoints(_linkId, _before);
}

} // namespace tarnis
