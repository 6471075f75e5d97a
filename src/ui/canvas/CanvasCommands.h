#pragma once

#include "diagram/DiagramModel.h"

#include <QUndoCommand>

namespace tarnis {

class CustomPolicy;

// Puts a piece of the diagram in or takes it out: adding, pasting and deleting nodes and links. The gesture has
// already done the first step when the command is pushed, so the first redo does nothing.
class FragmentCommand final : public QUndoCommand {
public:
    enum class Kind { insert, remove };

    FragmentCommand(CustomPolicy& policy, DiagramFragment fragment, Kind kind, const QString& text);
    void redo() override;
    void undo() override;

private:
    void _put(bool in);

    CustomPolicy& _policy;
    DiagramFragment _fragment;
    Kind _kind;
    bool _done = true;
};

// Moves components with their descendants by a distance in canvas units (a drag, already made).
class MoveCommand final : public QUndoCommand {
public:
    MoveCommand(DiagramModel& model, std::vector<std::string> ids, DiagramPoint delta);
    void redo() override;
    void undo() override;

private:
    void _shift(double sign);

    DiagramModel& _model;
    std::vector<std::string> _ids;
    DiagramPoint _delta;
    bool _done = true;
};

// A link's points before and after a joint was added, moved or removed (already done).
class LinkPointsCommand final : public QUndoCommand {
public:
    LinkPointsCommand(DiagramModel& model, std::string linkId, std::vector<DiagramPoint> before,
        std::vector<DiagramPoint> after, const QString& text);
    void redo() override;
    void undo() override;

private:
    DiagramModel& _model;
    std::string _linkId;
    std::vector<DiagramPoint> _before;
    std::vector<DiagramPoint> _after;
    bool _done = true;
};

} // namespace tarnis
