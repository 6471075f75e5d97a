/*
 * Drives a designer graph through EngineFixture and checks what placing, linking, deleting, saving
 * and loading nodes do to it. A node lives twice: as an object with slots, and as model components
 * for its body and ports, tied together by equal ids. Tests change one side, such as a slot's
 * matched flag or a new branch, and read the result from the other. Where a branch is added or
 * removed, test::pumpEvents() runs before the model is read or linked. Lists of ids are compared
 * in order, because the order of the links decides the order of successors and predecessors.
 */
#include "core/engine/EngineFixture.h"

#include "common/Failure.h"
#include "node/WorkflowNodeCondition.h"
#include "node/WorkflowNodeEnd.h"
#include "node/WorkflowNodeStringConcatenation.h"

using namespace tarnis;
using test::EngineFixture;

namespace {

// Keeps the order of the set's items, so a comparison with a list checks the order of discovery as
// well as the members.
std::vector<std::string> ids(const NodeSet& set)
{
    std::vector<std::string> result;
    for (const auto& node : set.items())
        result.push_back(node->id);
    return result;
}

// Centre of a port component.
DiagramPoint centreOf(MyPolicySet& graph, const NodeSlotPtr& slot)
{
    // The slot's id is also the id of its port component, so no separate mapping is needed.
    return graph.model().componentById(slot->id).centre();
}

} // namespace

TEST(CustomPolicy, addNode_placesNodeAndPorts)
{
    EngineFixture f;
    auto plain = f.add<WorkflowNodeStringConcatenation>();
    // The body is put at a known corner before the layout, so the port centres can be worked out:
    // x runs from 100 to 100 + 260 = 360, and the middle of the height is 200 + 100 / 2 = 250.
    f.graph().model().placeAt(plain->id, {100.0, 200.0});
    f.graph().resetSizeOfNode(*plain);
    const auto& body = f.graph().model().componentById(plain->id);
    EXPECT_EQ(body.size, (DiagramSize{260, 100}));
    EXPECT_EQ(centreOf(f.graph(), plain->inSlot), (DiagramPoint{100, 250}));
    EXPECT_EQ(centreOf(f.graph(), plain->outSlots[0]), (DiagramPoint{360, 250}));
    // One in port and one out port, both held as children of the body.
    EXPECT_EQ(body.childrenIds.size(), 2u);
    EXPECT_EQ(f.graph().selectedComponentId(), plain->id);
    EXPECT_TRUE(plain->highlighted);

    auto condition = f.add<WorkflowNodeCondition>();
    // On placement the else port comes last; ports of branches added later follow it.
    EXPECT_EQ(f.graph().model().componentById(condition->id).childrenIds.back(), condition->elseSlot()->id);
    const auto added = condition->newOutSlot();
    // The branch was added to the node object; its port component is looked for only after the
    // pending events have run.
    test::pumpEvents();
    EXPECT_EQ(f.graph().model().componentById(condition->id).childrenIds.back(), added->id);
    f.graph().model().placeAt(condition->id, {0.0, 0.0});
    f.graph().resetSizeOfNode(*condition);
    // Three out ports now: two branches and the else slot. Each port beyond the first adds 40 to
    // the height of 100, giving 180, and the centres below stand 40 apart at 60, 100 and 140.
    EXPECT_EQ(f.graph().model().componentById(condition->id).size, (DiagramSize{260, 180}));
    EXPECT_EQ(centreOf(f.graph(), condition->outSlots[0]).y, 60);
    EXPECT_EQ(centreOf(f.graph(), condition->outSlots[1]).y, 100);
    EXPECT_EQ(centreOf(f.graph(), condition->elseSlot()).y, 140);
}

TEST(CustomPolicy, successors_followLinksWithoutRepetition)
{
    EngineFixture f;
    auto a = f.add<WorkflowNodeStringConcatenation>("a");
    auto b = f.add<WorkflowNodeStringConcatenation>("b");
    auto c = f.add<WorkflowNodeStringConcatenation>("c");
    // A diamond: begin leads to a and b, and both lead to c, so c can be reached by two ways.
    f.link(f.begin(), a);
    f.link(f.begin(), b);
    f.link(a, c);
    f.link(b, c);
    NodeSet next;
    f.graph().getNextEffectiveNodes(f.begin()->id, next);
    EXPECT_EQ(ids(next), (std::vector<std::string>{a->id, b->id}));
    // The set is deliberately not cleared: the call adds to what is already there. After a and b
    // it gains c once, and the second call finds c present, which makes 3.
    f.graph().getNextEffectiveNodes(a->id, next);
    f.graph().getNextEffectiveNodes(b->id, next);
    EXPECT_EQ(next.size(), 3u) << "c is reached twice but added once";

    // Refusals are reported by a false result, not by an exception: a link that exists already, a
    // port joined to itself, and no target at all.
    EXPECT_FALSE(f.graph().connectPorts(a->outSlots[0]->id, c->inSlot->id)) << "no duplicate link";
    EXPECT_FALSE(f.graph().connectPorts(a->outSlots[0]->id, a->outSlots[0]->id));
    EXPECT_FALSE(f.graph().connectPorts(a->outSlots[0]->id, std::nullopt));
}

TEST(CustomPolicy, conditionFollowsMatchedBranchesOrElse)
{
    EngineFixture f;
    auto condition = f.add<WorkflowNodeCondition>();
    // The node starts with one branch, so two more make three. The else slot follows them, which
    // is why index 3 in the loop below links the else slot.
    condition->newOutSlot();
    condition->newOutSlot();
    test::pumpEvents();
    std::vector<std::shared_ptr<WorkflowNodeStringConcatenation>> targets;
    for (int i = 0; i < 4; ++i) {
        targets.push_back(f.add<WorkflowNodeStringConcatenation>("t" + std::to_string(i)));
        f.link(condition, targets.back(), static_cast<std::size_t>(i));
    }
    // Branches 0 and 2 match, so both t0 and t2 must follow: the search does not stop at the first
    // match, and the else target t3 stays out.
    condition->outSlots[0]->matched = true;
    condition->outSlots[1]->matched = false;
    condition->outSlots[2]->matched = true;
    NodeSet next;
    f.graph().getNextEffectiveNodes(condition->id, next);
    EXPECT_EQ(ids(next), (std::vector<std::string>{targets[0]->id, targets[2]->id}));
    // With no branch matched, the else slot is the only way on, so t3 alone is expected.
    for (const auto& slot : condition->outSlots)
        slot->matched = false;
    // Needed because the call only adds; t0 and t2 would otherwise still be in the set.
    next.clear();
    f.graph().getNextEffectiveNodes(condition->id, next);
    EXPECT_EQ(ids(next), (std::vector<std::string>{targets[3]->id}));
}

TEST(CustomPolicy, spyPointGivesNoSuccessorAndMissingPortFails)
{
    EngineFixture f;
    auto a = f.add<WorkflowNodeStringConcatenation>();
    auto spy = std::make_shared<DiagramComponent>();
    spy->id = "spy";
    spy->type = DiagramComponent::kSpyPoint;
    spy->size = {12, 12};
    // The data is a plain WorkflowElement, neither a node nor a slot, so a link ending here has no
    // node to lead to.
    spy->data = std::make_shared<WorkflowElement>();
    f.graph().model().putComponent(spy);
    // The link itself is accepted; it just yields no successor, and no failure either.
    EXPECT_TRUE(f.graph().connectPorts(a->outSlots[0]->id, "spy"));
    NodeSet next;
    f.graph().getNextEffectiveNodes(a->id, next);
    EXPECT_TRUE(next.empty());

    // Only the port component goes. The slot stays in the node's outSlots, so the next search asks
    // the model for a component that no longer exists and must fail instead of returning an empty
    // set.
    f.graph().model().deleteComponent(a->outSlots[0]->id);
    try {
        f.graph().getNextEffectiveNodes(a->id, next);
        FAIL();
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.text(), "未找到连接源组件");
    }
}

TEST(CustomPolicy, predecessorsOfLoop)
{
    EngineFixture f;
    auto a = f.add<WorkflowNodeStringConcatenation>("A");
    auto b = f.add<WorkflowNodeCondition>("B");
    // The order of these links matters: A's first incoming link is from begin and its second from
    // B.
    f.link(f.begin(), a);
    f.link(a, b);
    f.link(b, a);
    // begin is found over the first link into A; then B over the loop, and A through B.
    EXPECT_EQ(f.graph().getPredecessorNodeIds(a->id), (std::vector<std::string>{f.begin()->id, b->id, a->id}));

    // Names leave out condition nodes and nodes without an output parameter.
    a->outputParam()->addSubParam(std::make_shared<WorkflowParam>("x", DataType::typeString));
    auto names = f.graph().getPredecessorNodeNames(a->id);
    // Of the three ids found above only A remains. It counts as its own predecessor because the
    // loop leads back to it.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], std::make_pair(a->id, std::string("A")));
}

TEST(CustomPolicy, predecessorsAreDepthFirst)
{
    EngineFixture f;
    auto a = f.add<WorkflowNodeStringConcatenation>("A");
    auto p = f.add<WorkflowNodeStringConcatenation>("P");
    auto q = f.add<WorkflowNodeStringConcatenation>("Q");
    auto r = f.add<WorkflowNodeStringConcatenation>("R");
    // The links are made so that the two kinds of walk differ: breadth first would give P, Q, R,
    // while depth first gives P, R, Q.
    f.link(p, a);
    f.link(q, a);
    f.link(r, p);
    // R lies behind P and is found before Q, the second direct predecessor.
    EXPECT_EQ(f.graph().getPredecessorNodeIds(a->id), (std::vector<std::string>{p->id, r->id, q->id}));
}

TEST(CustomPolicy, successorsFollowLinkOrderNotSlotOrder)
{
    EngineFixture f;
    auto condition = f.add<WorkflowNodeCondition>();
    condition->newOutSlot();
    condition->newOutSlot();
    test::pumpEvents();
    auto first = f.add<WorkflowNodeStringConcatenation>("first");
    auto second = f.add<WorkflowNodeStringConcatenation>("second");
    // The later branch is linked first, so its target comes first.
    f.link(condition, first, 1);
    f.link(condition, second, 0);
    // Both branches match, so both targets are found and only their order is in question. Slot
    // order would put "second" first.
    condition->outSlots[0]->matched = true;
    condition->outSlots[1]->matched = true;
    NodeSet next;
    f.graph().getNextEffectiveNodes(condition->id, next);
    EXPECT_EQ(ids(next), (std::vector<std::string>{first->id, second->id}));
}

TEST(CustomPolicy, linksHoldWhenPortConnectionsDisagree)
{
    EngineFixture f;
    auto a = f.add<WorkflowNodeStringConcatenation>("A");
    auto b = f.add<WorkflowNodeStringConcatenation>("B");
    auto c = f.add<WorkflowNodeStringConcatenation>("C");
    f.link(f.begin(), a);
    f.link(f.begin(), b);
    f.link(a, c);
    f.link(b, c);
    Value document = Value::parse(f.graph().serialize());
    // Empty every connection list: only the links are left to go by.
    for (auto& component : document["components"])
        component["connections"] = Value::array();

    // A separate context, so the answers can come only from the altered document and not from the
    // fixture's graph.
    DiagramContext other;
    other.policySet.deserialize(document.dump());
    NodeSet next;
    other.policySet.getNextEffectiveNodes(f.begin()->id, next);
    EXPECT_EQ(ids(next), (std::vector<std::string>{a->id, b->id}));
    // C's first link comes from A, so A and then begin behind it are found before B. Begin also
    // lies behind B but is not listed again.
    EXPECT_EQ(other.policySet.getPredecessorNodeIds(c->id), (std::vector<std::string>{a->id, f.begin()->id, b->id}));
}

TEST(CustomPolicy, deleteActionRemovesPortsLinksAndSelection)
{
    EngineFixture f;
    auto a = f.add<WorkflowNodeStringConcatenation>();
    auto b = f.add<WorkflowNodeEnd>();
    f.link(f.begin(), a);
    f.link(a, b);
    // Adding a node selects it, so the selection has to be put back on the node about to be
    // deleted; otherwise the check for a cleared selection would not concern it.
    f.graph().setSelectedComponentId(a->id);
    a->actionHandler(NodeAction::deleteNode, a->id);
    EXPECT_FALSE(f.graph().selectedComponentId().has_value());
    EXPECT_FALSE(f.graph().model().hasComponent(a->id));
    EXPECT_FALSE(f.graph().model().hasComponent(a->inSlot->id));
    EXPECT_TRUE(f.graph().model().linkMap().empty());
    // The surviving ports of begin and of b were linked to the deleted node, so their connection
    // lists must be emptied too, not just the link map.
    for (const auto& [id, component] : f.graph().model().componentMap())
        EXPECT_TRUE(component->connections.empty()) << id;
    // An id with no component gives null, whereas an id of a component that is not a node fails,
    // as the next test shows.
    EXPECT_EQ(f.graph().getNodeWithId(a->id), nullptr);
}

TEST(CustomPolicy, getNodeWithIdFailsOnNonNode)
{
    EngineFixture f;
    try {
        // The id exists in the model, but its component holds a slot and not a node.
        f.graph().getNodeWithId(f.begin()->outSlots[0]->id);
        FAIL();
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.text(), "Exception: 未找到节点");
    }
}

TEST(CustomPolicy, serializeDeserializeRestoresGraphAndRuntimeLinks)
{
    EngineFixture f;
    auto condition = f.add<WorkflowNodeCondition>();
    auto end = f.add<WorkflowNodeEnd>();
    f.link(f.begin(), condition);
    f.link(condition, end, 1); // the else slot
    const std::string document = f.graph().serialize();

    DiagramContext other;
    other.policySet.deserialize(document);
    auto loaded = std::dynamic_pointer_cast<WorkflowNodeCondition>(other.policySet.getNodeWithId(condition->id));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->elseSlot()->id, condition->elseSlot()->id);
    // The loaded slot must point back to the loaded node, and the new policy set must listen to
    // that node; both are ties between live objects that loading has to set up again.
    EXPECT_EQ(loaded->elseSlot()->owner(), loaded);
    EXPECT_TRUE(loaded->isBeingListenedBy(&other.policySet));
    NodeSet next;
    // With its only branch unmatched, the loaded condition must go through the else slot, whose
    // link leads to end.
    loaded->outSlots[0]->matched = false;
    other.policySet.getNextEffectiveNodes(loaded->id, next);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next.items()[0]->id, end->id);
    EXPECT_EQ(other.policySet.serialize(), test::asReadBack(document));

    // A document without a begin node loads without one.
    DiagramContext empty;
    empty.policySet.deserialize(R"({"components":[],"links":[]})");
    EXPECT_EQ(empty.policySet.startNode(), nullptr);
}

TEST(CustomPolicy, removedBranchTakesItsPortAndLinks)
{
    EngineFixture f;
    auto condition = f.add<WorkflowNodeCondition>();
    auto branch = condition->newOutSlot();
    test::pumpEvents();
    auto end = f.add<WorkflowNodeEnd>();
    // Index 1 is the added branch here, since the else slot comes after the branches and has moved
    // to index 2.
    f.link(condition, end, 1);
    condition->removeOutSlot(branch);
    test::pumpEvents();
    EXPECT_FALSE(f.graph().model().hasComponent(branch->id));
    EXPECT_TRUE(f.graph().model().linkMap().empty());
    // One branch and the else slot remain: 100 + 40 = 140. The node has shrunk again without a
    // call to resetSizeOfNode in this test.
    EXPECT_EQ(f.graph().model().componentById(condition->id).size.height, 140);
}

// Components' data are cast by remembering each class's answer: every class gets the answer a dynamic_cast gives,
// however the classes come in turn, and the object cast is the one held.
TEST(DiagramComponent, dataAsAnswersAsADynamicCastForEveryClassInAnyOrder)
{
    std::vector<std::shared_ptr<BaseObject>> objects;
    for (const auto type : WorkflowNodeTypes::all()) {
        auto node = WorkflowNode::newNode(type);
        objects.push_back(node);
        // A node without out slots contributes a null, so empty data is cast as well and must give
        // null for each class asked.
        objects.push_back(node->outSlots.empty() ? nullptr : node->outSlots.front());
    }
    objects.push_back(std::make_shared<BaseObject>());
    // The first round meets the classes for the first time; the later rounds ask again when
    // answers may already be remembered, and in between other classes have been asked for.
    for (int round = 0; round < 3; ++round) {
        for (const auto& object : objects) {
            DiagramComponent component;
            component.data = object;
            EXPECT_EQ(component.dataAs<WorkflowNode>().get(), std::dynamic_pointer_cast<WorkflowNode>(object).get());
            EXPECT_EQ(component.dataAs<NodeSlot>().get(), std::dynamic_pointer_cast<NodeSlot>(object).get());
            EXPECT_EQ(component.dataAs<WorkflowElement>().get(),
                std::dynamic_pointer_cast<WorkflowElement>(object).get());
            if (auto node = component.dataAs<WorkflowNode>()) {
                // Equal counts show one shared owner record. A pointer that owned the node
                // separately, or not at all, would report another count.
                EXPECT_EQ(node.use_count(), object.use_count()) << "the cast shares the component's ownership";
            }
        }
    }
}
