/*
 * Checks how a node tells its listeners about changes. Sending only queues an event, and the
 * listeners run when the event loop is pumped, so each test sends first, pumps, and then looks at
 * what was recorded. The cases cover the order of delivery, who receives an event when listeners
 * come and go, events sent from within a listener, merging of repeated run state changes, and
 * nodes released before or during delivery.
 */
#include "node/WorkflowNodeCondition.h"
#include "support/TestSupport.h"
#include "workflow/element/WorkflowNode.h"

#include <gtest/gtest.h>

using namespace tarnis;

namespace {

// The property is held by a shared pointer, so a removed slot can still be compared later; the
// node is only compared by address.
struct Recorded {
    WorkflowNode* node;
    NodeChangeEventType type;
    std::shared_ptr<WorkflowElement> property;
};

} // namespace

TEST(NodeChangeEvent, delivery_afterTheSenderReturnsInOrder)
{
    auto node = WorkflowNode::make<WorkflowNodeCondition>();
    std::vector<Recorded> seen;
    // A listener is registered under the address of its owner, so any local variable will do,
    // provided each owner has its own.
    int owner = 0;
    node->addChangeListener(&owner, [&](const NodeChangeEvent& e) { seen.push_back({e.node, e.type, e.property}); });
    EXPECT_TRUE(node->isBeingListenedBy(&owner));

    const auto added = node->newOutSlot();
    node->notifyChangeEvent(NodeChangeEventType::executionStateChanged);
    node->removeOutSlot(added);
    node->notifyChangeEvent(NodeChangeEventType::uiChanged);
    EXPECT_TRUE(seen.empty()); // nothing runs inside the sending code

    test::pumpEvents();
    // Adding a slot sends one event and removing it sends two, before and after the removal. With
    // the two explicit notifications that makes 1 + 1 + 2 + 1 = 5.
    ASSERT_EQ(seen.size(), 5u);
    const std::vector<NodeChangeEventType> order = {NodeChangeEventType::propertyAdded,
        NodeChangeEventType::executionStateChanged, NodeChangeEventType::beforePropertyRemove,
        NodeChangeEventType::propertyRemoved, NodeChangeEventType::uiChanged};
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(seen[i].type, order[i]) << i;
        EXPECT_EQ(seen[i].node, node.get()) << i;
    }
    EXPECT_EQ(seen[0].property, added);
    EXPECT_EQ(seen[2].property, added);
    EXPECT_FALSE(seen[1].property);
    EXPECT_EQ(NodeChangeEventTypes::code(NodeChangeEventType::executionStateChanged), 3);
    EXPECT_STREQ(NodeChangeEventTypes::description(NodeChangeEventType::uiChanged), "UI刷新");
}

TEST(NodeChangeEvent, delivery_onlyToListenersSubscribedWhenSent)
{
    auto node = WorkflowNode::newNode(WorkflowNodeType::waiting);
    node->notifyChangeEvent(NodeChangeEventType::uiChanged); // nobody listens: lost
    int early = 0;
    int late = 0;
    int a = 0;
    int b = 0;
    auto first = node->addChangeListener(&a, [&](const NodeChangeEvent&) { ++early; });
    node->notifyChangeEvent(NodeChangeEventType::uiChanged);
    node->addChangeListener(&b, [&](const NodeChangeEvent&) { ++late; });
    node->notifyChangeEvent(NodeChangeEventType::uiChanged);
    test::pumpEvents();
    // The first listener was there for the second and third events, the other only for the third,
    // although all of them were delivered in one pump.
    EXPECT_EQ(early, 2);
    EXPECT_EQ(late, 1);

    // A cancelled listener gets nothing more, also of events already queued, and its owner no longer listens.
    node->notifyChangeEvent(NodeChangeEventType::uiChanged);
    EXPECT_TRUE(first.isActive());
    // The event sent just above is still queued here, so cancelling must also take effect on
    // delivery, not only on sending. The count of the first listener stays at 2.
    first.cancel();
    EXPECT_FALSE(first.isActive());
    EXPECT_FALSE(node->isBeingListenedBy(&a));
    EXPECT_TRUE(node->isBeingListenedBy(&b));
    test::pumpEvents();
    EXPECT_EQ(early, 2);
    EXPECT_EQ(late, 2);
}

TEST(NodeChangeEvent, eventsSentByAListenerFollowTheCurrentBatch)
{
    auto node = WorkflowNode::newNode(WorkflowNodeType::waiting);
    std::vector<NodeChangeEventType> seen;
    int owner = 0;
    node->addChangeListener(&owner, [&](const NodeChangeEvent& e) {
        seen.push_back(e.type);
        if (e.type == NodeChangeEventType::propertyRemoved)
            node->notifyChangeEvent(NodeChangeEventType::uiChanged);
    });
    node->notifyChangeEvent(NodeChangeEventType::propertyRemoved);
    node->notifyChangeEvent(NodeChangeEventType::executionStateChanged);
    // One pump delivers the batch and queues the event sent by the listener; the second makes sure
    // that one has arrived as well. It comes last even though it was sent before the second event
    // of the batch was handled.
    test::pumpEvents();
    test::pumpEvents();
    EXPECT_EQ(seen, (std::vector<NodeChangeEventType> {NodeChangeEventType::propertyRemoved,
                        NodeChangeEventType::executionStateChanged, NodeChangeEventType::uiChanged}));
}

TEST(NodeChangeEvent, queuedEventsOfADroppedNodeAreDropped)
{
    auto node = WorkflowNode::newNode(WorkflowNodeType::waiting);
    int calls = 0;
    int owner = 0;
    node->addChangeListener(&owner, [&](const NodeChangeEvent&) { ++calls; });
    node->notifyChangeEvent(NodeChangeEventType::uiChanged);
    // This drops the last reference held by the test, so the pending event must not keep the node
    // alive.
    node.reset();
    test::pumpEvents();
    EXPECT_EQ(calls, 0);
}

TEST(NodeChangeEvent, runStateChangesInARowArriveOnceButOtherEventsKeepTheirPlace)
{
    auto node = WorkflowNode::newNode(WorkflowNodeType::waiting);
    std::vector<NodeChangeEventType> seen;
    int owner = 0;
    node->addChangeListener(&owner, [&](const NodeChangeEvent& e) { seen.push_back(e.type); });
    // A node run many times between two turns of the event loop: running, completed, running, completed...
    for (int i = 0; i < 1000; ++i)
        node->notifyChangeEvent(NodeChangeEventType::executionStateChanged);
    node->notifyChangeEvent(NodeChangeEventType::uiChanged);
    node->notifyChangeEvent(NodeChangeEventType::executionStateChanged);
    node->notifyChangeEvent(NodeChangeEventType::executionStateChanged);
    test::pumpEvents();
    // The thousand changes in a row arrive as one. The uiChanged event ends that run, so the two
    // changes after it merge into a new event instead of joining the earlier one.
    EXPECT_EQ(seen,
        (std::vector<NodeChangeEventType> {NodeChangeEventType::executionStateChanged, NodeChangeEventType::uiChanged,
            NodeChangeEventType::executionStateChanged}));

    // A listener that joins between two changes still gets the second.
    seen.clear();
    std::vector<NodeChangeEventType> late;
    int lateOwner = 0;
    node->notifyChangeEvent(NodeChangeEventType::executionStateChanged);
    node->addChangeListener(&lateOwner, [&](const NodeChangeEvent& e) { late.push_back(e.type); });
    node->notifyChangeEvent(NodeChangeEventType::executionStateChanged);
    test::pumpEvents();
    // Both changes have the same type and follow each other, but the listeners differ between
    // them. Merging them would lose the event for the newcomer, so the first listener gets two and
    // the new one gets one.
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(late.size(), 1u);
}

TEST(NodeChangeEvent, aListenerMayDropTheNodeWhileItsBatchIsDelivered)
{
    auto node = WorkflowNode::newNode(WorkflowNodeType::waiting);
    std::weak_ptr<WorkflowNode> watch = node;
    int calls = 0;
    int owner = 0;
    node->addChangeListener(&owner, [&](const NodeChangeEvent& e) {
        ++calls;
        node.reset(); // the canvas deleting the node
        EXPECT_FALSE(e.node->name.empty()); // still alive for the rest of the delivery
    });
    node->notifyChangeEvent(NodeChangeEventType::uiChanged);
    node->notifyChangeEvent(NodeChangeEventType::uiChanged);
    test::pumpEvents();
    // The second event still arrives after the first call released the node, so the batch itself
    // must hold a reference. That reference has to go once delivery ends, which the expired
    // pointer shows.
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(watch.expired());
}
