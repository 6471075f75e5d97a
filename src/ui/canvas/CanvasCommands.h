#pragma once

#include "diagram/DiagramModel.h"

#include <QUndoCommand>

#include <functional>

namespace tarnis {

class CustomPolicy;
class WorkflowNode;
struct NodeCopy;

// Ids that let the stack merge consecutive commands of a kind.
enum CanvasCommandId { kMoveCommandId = 1, kRenameCommandId = 2 };

// Takes a piece of the diagram out (deleting nodes or links) or puts a kept piece in. It holds the components with
// their node objects, the links and the positions, so that undo restores what was there.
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
};

// Puts something new on the canvas: the first redo makes it (places a node, pastes, joins two ports) and keeps what
// it made; later redos put that back, with the same ids. A first redo that makes nothing leaves the command obsolete,
// and the stack drops it.
class MakeCommand final : public QUndoCommand {
public:
    // Makes the new piece and gives it; an empty fragment when nothing was made.
    using Make = std::function<DiagramFragment(CustomPolicy&)>;

    MakeCommand(CustomPolicy& policy, Make make, const QString& text);
    void redo() override;
    void undo() override;

    static MakeCommand* addNode(CustomPolicy& policy, std::shared_ptr<WorkflowNode> node, DiagramPoint position);
    static MakeCommand* paste(CustomPolicy& policy, NodeCopy copy);
    static MakeCommand* connect(CustomPolicy& policy, std::string sourceId, std::string targetId);

private:
    CustomPolicy& _policy;
    Make _make;
    DiagramFragment _made;
    bool _madeOnce = false;
};

// Puts components with their descendants where they were before or after a move. Consecutive moves of the same
// nodes merge into one step.
class MoveCommand final : public QUndoCommand {
public:
    // Where each moved component (the nodes and all their descendants) stands.
    using Positions = std::vector<std::pair<std::string, DiagramPoint>>;
    static Positions positionsOf(const DiagramModel& model, const std::vector<std::string>& ids);

    // From `before` to where the components stand now (a drag that has moved them on screen).
    MoveCommand(DiagramModel& model, std::vector<std::string> ids, Positions before);
    // By a distance in canvas units from where they stand now.
    MoveCommand(DiagramModel& model, std::vector<std::string> ids, DiagramPoint delta);
    void redo() override;
    void undo() override;
    int id() const override { return kMoveCommandId; }
    bool mergeWith(const QUndoCommand* other) override;

private:
    void _place(const Positions& positions);

    DiagramModel& _model;
    std::vector<std::string> _ids; // sorted, to compare
    Positions _before;
    Positions _after;
};

// A link's points before and after a joint was added, moved or removed.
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
};

// Gives a node a new name. Renames of the same node in a row (typing) merge into one step.
class RenameCommand final : public QUndoCommand {
public:
    RenameCommand(CustomPolicy& policy, std::string nodeId, std::string name);
    void redo() override;
    void undo() override;
    int id() const override { return kRenameCommandId; }
    bool mergeWith(const QUndoCommand* other) override;

private:
    void _name(const std::string& name);

    CustomPolicy& _policy;
    std::string _nodeId;
    std::string _before;
    std::string _after;
};

} // namespace tarnis
