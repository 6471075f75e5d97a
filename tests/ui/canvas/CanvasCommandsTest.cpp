// The canvas's undo commands on their own stack: each edit is made by redo, undone and redone to the same document.
#include "canvas/CanvasCommands.h"
#include "core/engine/EngineFixture.h"
#include "node/WorkflowNodeStringConcatenation.h"

#include <QUndoStack>

#include <algorithm>
#include <functional>

using namespace tarnis;

namespace {


// Each Diagram is a fresh engine with three nodes of one type, linked begin to a, a to b and a to
// c. The constructor makes the links directly and not through the stack, so the stack starts empty
// and undoing all of it ends at this linked state.
struct Diagram : test::EngineFixture {
    QUndoStack stack;
    std::shared_ptr<WorkflowNodeStringConcatenation> a = add<WorkflowNodeStringConcatenation>("a");
    std::shared_ptr<WorkflowNodeStringConcatenation> b = add<WorkflowNodeStringConcatenation>("b");
    std::shared_ptr<WorkflowNodeStringConcatenation> c = add<WorkflowNodeStringConcatenation>("c");

    Diagram()
    {
        link(begin(), a);
        // Two links out of one port: their order is the order the successors run in.
        link(a, b);
        link(a, c);
    }
    std::string document() { return diagram.model.toDocument(); }
    // A link names its ends by port id and not by node id, so the search compares with the node's
    // input port. The first match wins and an empty string means no link; a, b and c start with
    // one incoming link each, so the answer is not ambiguous.
    std::string linkInto(const WorkflowNodePtr& node)
    {
        for (const auto& [id, link] : diagram.model.linkMap()) {
            if (link->targetComponentId == node->inSlot->id)
                return id;
        }
        return {};
    }
};

// One edit and what it should leave on the stack. The count is taken after merging, so it can be
// lower than the number of pushes: three moves of the same two nodes still count as 1.
struct Case {
    const char* name;
    std::function<void(Diagram&)> edit; // pushes one or more commands
    int steps; // undo steps the edit leaves on the stack
};

} // namespace

TEST(CanvasCommands, everyCommand_undoneAndRedone_givesBackTheDocument)
{
    const std::vector<Case> cases = {
        {"add a node",
            [](Diagram& d) {
                // The node is made once and handed to the command. Redo has to put back this very
                // node with its ids, since a newly made one would change the text of the document.
                d.stack.push(MakeCommand::addNode(d.graph(), WorkflowNode::make<WorkflowNodeStringConcatenation>(),
                    DiagramPoint{500, 600}));
            },
            1},
        {"connect two ports",
            [](Diagram& d) {
                // b already has a link from a; this adds a second one into the same input port,
                // from a different source.
                d.stack.push(MakeCommand::connect(d.graph(), d.begin()->allOutSlots().at(0)->id, d.b->inSlot->id));
            },
            1},
        {"move a node", [](Diagram& d) { d.stack.push(new MoveCommand(d.diagram.model, {d.a->id}, {35.5, -20})); },
            1},
        {"moves of the same nodes merge",
            [](Diagram& d) {
                d.stack.push(new MoveCommand(d.diagram.model, {d.a->id, d.b->id}, {10, 10}));
                // The ids come in the other order here, so merging has to ask whether the nodes
                // are the same, whatever their order.
                d.stack.push(new MoveCommand(d.diagram.model, {d.b->id, d.a->id}, {-3, 40}));
                d.stack.push(new MoveCommand(d.diagram.model, {d.a->id, d.b->id}, {0.25, 0}));
            },
            1},
        {"moves of other nodes stay apart",
            [](Diagram& d) {
                d.stack.push(new MoveCommand(d.diagram.model, {d.a->id}, {10, 10}));
                // The same move as the line before but for another node, so equal distances alone
                // must not merge the two.
                d.stack.push(new MoveCommand(d.diagram.model, {d.b->id}, {10, 10}));
            },
            2},
        {"delete a linked node",
            [](Diagram& d) {
                // All three links touch a, so undo has to bring back the node, its ports, one
                // incoming link and two outgoing ones. The capture is an argument of the
                // constructor and is thus taken before the push removes anything.
                d.stack.push(new FragmentCommand(d.graph(), d.diagram.model.captureWithDescendants({d.a->id}),
                    FragmentCommand::Kind::remove, QStringLiteral("删除节点")));
            },
            1},
        {"delete a node between others",
            [](Diagram& d) {
                // The link to b comes first among the two out of a's port. Undo must put it back
                // ahead of the link to c; appended at the end it would give a different document.
                d.stack.push(new FragmentCommand(d.graph(), d.diagram.model.captureWithDescendants({d.b->id}),
                    FragmentCommand::Kind::remove, QStringLiteral("删除节点")));
            },
            1},
        {"delete a link",
            [](Diagram& d) {
                d.stack.push(new FragmentCommand(d.graph(), d.diagram.model.captureLinks({d.linkInto(d.b)}),
                    FragmentCommand::Kind::remove, QStringLiteral("删除连线")));
            },
            1},
        {"paste two linked nodes",
            [](Diagram& d) {
                // The copied text is read into nodes before the push, then moved into the command,
                // so the local copy must not be used afterwards.
                NodeCopy copy = CustomPolicy::readCopy(d.graph().copyNodes({d.a->id, d.b->id}), {40, 40});
                d.stack.push(MakeCommand::paste(d.graph(), std::move(copy)));
            },
            1},
        {"rename while typing",
            [](Diagram& d) {
                d.stack.push(new RenameCommand(d.graph(), d.a->id, "x"));
                // Merged with the rename before it, this leaves one step whose undo goes from "xy"
                // straight to "a", without a stop at "x".
                d.stack.push(new RenameCommand(d.graph(), d.a->id, "xy"));
            },
            1},
        {"bend a link",
            [](Diagram& d) {
                const std::string id = d.linkInto(d.b);
                // Plain auto copies the points, so the old list stays as it was after the command
                // has changed the link. The new point goes in at index 1, between the first end
                // and what followed it.
                auto points = d.diagram.model.linkById(id).points;
                auto bent = points;
                bent.insert(bent.begin() + 1, DiagramPoint{700, 700});
                d.stack.push(new LinkPointsCommand(d.diagram.model, id, points, bent, QStringLiteral("弯折连线")));
            },
            1},
    };
    for (const auto& c : cases) {
        // A new diagram for each case keeps the step count and the texts free of the edits made by
        // earlier cases.
        Diagram d;
        const std::string before = d.document();
        c.edit(d);
        const std::string after = d.document();
        EXPECT_NE(after, before) << c.name << ": redo on push made the edit";
        EXPECT_EQ(d.stack.count(), c.steps) << c.name;
        // The second round starts from what redo rebuilt and not from what the edit first made, so
        // state lost in the first redo shows up here.
        for (int round = 0; round < 2; ++round) {
            while (d.stack.canUndo())
                d.stack.undo();
            // The same text: components, links and each port's connections back in their order.
            EXPECT_EQ(d.document(), before) << c.name << ": undo, round " << round;
            while (d.stack.canRedo())
                d.stack.redo();
            EXPECT_EQ(d.document(), after) << c.name << ": redo, round " << round;
        }
    }
}

TEST(CanvasCommands, deleteAndUndo_bringBackTheSameNodeWithItsContentAndSuccessors)
{
    Diagram d;
    // The pattern is set on the node itself, outside the stack and before the capture, so undo has
    // to return it without any command for it.
    d.a->pattern = "|";
    d.graph().setSelectedComponentId(d.a->id);
    d.stack.push(new FragmentCommand(d.graph(), d.diagram.model.captureWithDescendants({d.a->id}),
        FragmentCommand::Kind::remove, QStringLiteral("删除节点")));
    // Pushing onto a QUndoStack calls redo at once, so the node is gone already.
    EXPECT_EQ(d.graph().getNodeWithId(d.a->id), nullptr);
    EXPECT_EQ(d.graph().selectedComponentId(), std::nullopt) << "a deleted node is no longer selected";
    EXPECT_TRUE(d.diagram.model.linkMap().empty());

    d.stack.undo();
    EXPECT_EQ(d.graph().getNodeWithId(d.a->id), d.a) << "the very node object, as the engine and panel know it";
    EXPECT_EQ(d.a->pattern, "|");
    NodeSet next;
    d.graph().getNextEffectiveNodes(d.a->id, next);
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next.items()[0], d.b) << "successors run in the order they had";
    EXPECT_EQ(next.items()[1], d.c);
    // The set is reused; emptying it keeps b and c out of the next count, which should be a alone.
    next.clear();
    d.graph().getNextEffectiveNodes(d.begin()->id, next);
    EXPECT_EQ(next.size(), 1u) << "the link from begin came back too";
}

TEST(CanvasCommands, pasteRedo_putsBackTheSameIds_andABadCopyPushesNothing)
{
    Diagram d;
    NodeCopy copy = CustomPolicy::readCopy(d.graph().copyNodes({d.a->id}), {40, 40});
    // The id has to be read before the copy is moved into the command. It is then the key to check
    // that redo brings back the same node and not another with a new id.
    const std::string pastedId = copy.nodes.at(0).first->id;
    d.stack.push(MakeCommand::paste(d.graph(), std::move(copy)));
    ASSERT_NE(d.graph().getNodeWithId(pastedId), nullptr);
    const DiagramPoint shifted = d.diagram.model.componentById(d.a->id).position + DiagramPoint{40, 40};
    EXPECT_EQ(d.diagram.model.componentById(pastedId).position, shifted);
    d.stack.undo();
    EXPECT_EQ(d.graph().getNodeWithId(pastedId), nullptr);
    d.stack.redo();
    EXPECT_NE(d.graph().getNodeWithId(pastedId), nullptr);

    // Reading fails with an exception before there is a command to push, so the stack is not
    // touched.
    EXPECT_THROW(CustomPolicy::readCopy(R"({"kind":"other"})", {0, 0}), Failure);
    // Joining ports that are already joined makes nothing: the stack keeps no empty step.
    const int steps = d.stack.count();
    // The constructor linked these two ports already. The command finds nothing to do and the
    // count stays at the one paste step.
    d.stack.push(MakeCommand::connect(d.graph(), d.a->allOutSlots().at(0)->id, d.b->inSlot->id));
    EXPECT_EQ(d.stack.count(), steps);
}

TEST(CanvasCommands, renameBackToTheOldName_leavesNoStep)
{
    Diagram d;
    d.stack.push(new RenameCommand(d.graph(), d.a->id, "ab"));
    EXPECT_EQ(d.a->name, "ab");
    // The second rename merges with the first into a step from "a" to "a", which drops off the
    // stack: the count goes 1, then 0.
    d.stack.push(new RenameCommand(d.graph(), d.a->id, "a"));
    EXPECT_EQ(d.a->name, "a");
    EXPECT_EQ(d.stack.count(), 0) << "typing back to the old name undoes nothing";
    d.stack.push(new RenameCommand(d.graph(), d.b->id, "c"));
    // Renames are kept apart by node id, so both undos below are needed to restore both names.
    d.stack.push(new RenameCommand(d.graph(), d.a->id, "d"));
    EXPECT_EQ(d.stack.count(), 2) << "renames of different nodes are separate steps";
    d.stack.undo();
    d.stack.undo();
    EXPECT_EQ(d.a->name, "a");
    EXPECT_EQ(d.b->name, "b");
}
