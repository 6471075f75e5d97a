// The workflow graph read straight from a document, with no designer on top: what the engine walks.
#include "core/engine/EngineFixture.h"

#include "common/Failure.h"
#include "diagram/WorkflowGraph.h"
#include "node/WorkflowNodeStringConcatenation.h"

using namespace tarnis;
using test::EngineFixture;

namespace {

using Ids = std::vector<std::string>;

// Only the node's id is used, so a node object of the designer can be passed to ask about its
// counterpart in a loaded graph. Each call starts with an empty set, which keeps results from
// piling up.
Ids successors(const WorkflowGraph& graph, const WorkflowNodePtr& node)
{
    NodeSet next;
    graph.getNextEffectiveNodes(node->id, next);
    Ids result;
    for (const auto& each : next.items())
        result.push_back(each->id);
    return result;
}

// A graph of its own, loaded from the document that the designer wrote.
struct LoadedGraph {
    // Must stay ahead of graph: members are initialised in the order of declaration, and graph is
    // built from this model.
    DiagramModel model;
    WorkflowGraph graph{model};

    explicit LoadedGraph(const std::string& document) { graph.load(document); }
};

// The document without the components of the nodes (and their ports), links left as they are.
std::string withoutNodes(const std::string& document, const std::vector<WorkflowNodePtr>& nodes)
{
    // Collects body and port ids alike, because ports are components of their own in the document.
    // A node may have no in slot, hence the check.
    std::set<std::string> gone;
    for (const auto& node : nodes) {
        gone.insert(node->id);
        for (const auto& slot : node->allOutSlots())
            gone.insert(slot->id);
        if (node->inSlot)
            gone.insert(node->inSlot->id);
    }
    Value json = Value::parse(document);
    Value kept = Value::array();
    for (const auto& component : json["components"]) {
        if (!gone.contains(component["id"].get<std::string>()))
            kept.push_back(component);
    }
    json["components"] = std::move(kept);
    return json.dump();
}

} // namespace

TEST(WorkflowGraph, loadedDocument_answersSuccessorsPredecessorsStartAndLinks)
{
    EngineFixture f;
    auto a = f.add<WorkflowNodeStringConcatenation>("a");
    auto b = f.add<WorkflowNodeStringConcatenation>("b");
    auto c = f.add<WorkflowNodeStringConcatenation>("c");
    f.link(f.begin(), a);
    f.link(a, b);
    f.link(a, c);
    f.link(b, c);
    // The document is a snapshot taken after all links are made; later changes in the fixture
    // would not show in the loaded graph.
    LoadedGraph loaded(f.graph().serialize());
    const WorkflowGraph& graph = loaded.graph;

    ASSERT_NE(graph.startNode(), nullptr);
    EXPECT_EQ(graph.startNode()->id, f.begin()->id);
    EXPECT_NE(graph.startNode(), f.begin()) << "its own nodes, read from the document";
    EXPECT_EQ(successors(graph, f.begin()), (Ids{a->id}));
    EXPECT_EQ(successors(graph, a), (Ids{b->id, c->id}));
    EXPECT_EQ(successors(graph, c), Ids{});
    // C's first link comes from a, so a and begin behind it precede b. The only predecessor of b
    // is a, which is already listed.
    EXPECT_EQ(graph.getPredecessorNodeIds(c->id), (Ids{a->id, f.begin()->id, b->id})) << "depth first";
    EXPECT_EQ(graph.getPredecessorNodeIds(f.begin()->id), Ids{});
    // Links in both directions count: a has one coming in and two going out, while c has two
    // coming in.
    EXPECT_EQ(graph.linksOfNode(a->id).size(), 3u);
    EXPECT_EQ(graph.linksOfNode(c->id).size(), 2u);
    // Unknown ids are not an error: links come back empty and the node as null.
    EXPECT_EQ(graph.linksOfNode("nobody"), Ids{});
    EXPECT_EQ(graph.getNodeWithId("nobody"), nullptr);
    EXPECT_EQ(graph.getNodeWithId(b->id)->name, "b");
    // Slots of the loaded nodes know their node again.
    EXPECT_EQ(graph.getNodeWithId(b->id)->outSlots.at(0)->owner(), graph.getNodeWithId(b->id));

    LoadedGraph empty(R"({"components":[],"links":[]})");
    EXPECT_EQ(empty.graph.startNode(), nullptr);
}

TEST(WorkflowGraph, linksToOrFromMissingNodes_areIgnoredAndAMissingPortFails)
{
    EngineFixture f;
    auto a = f.add<WorkflowNodeStringConcatenation>("a");
    auto gone = f.add<WorkflowNodeStringConcatenation>("gone");
    auto source = f.add<WorkflowNodeStringConcatenation>("source");
    auto b = f.add<WorkflowNodeStringConcatenation>("b");
    f.link(f.begin(), a);
    f.link(a, gone);
    f.link(a, b);
    f.link(source, b);
    // Removes one node behind a link from a and one in front of a link into b, so both search
    // directions meet a link with a missing end.
    LoadedGraph loaded(withoutNodes(f.graph().serialize(), {gone, source}));
    ASSERT_EQ(loaded.model.linkMap().size(), 4u) << "the links to the missing nodes are still there";

    EXPECT_EQ(successors(loaded.graph, a), (Ids{b->id})) << "a link to a missing node leads nowhere";
    // The link from the missing source is skipped, and the walk goes on through a to begin.
    EXPECT_EQ(loaded.graph.getPredecessorNodeIds(b->id), (Ids{a->id, f.begin()->id}));
    EXPECT_EQ(loaded.graph.getNodeWithId(gone->id), nullptr);

    // A matching slot whose port is missing is a broken graph: the engine stops on it.
    loaded.model.deleteComponent(a->outSlots.at(0)->id);
    try {
        successors(loaded.graph, a);
        FAIL() << "no error for a missing port";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.text(), "未找到连接源组件");
    }
}

TEST(WorkflowGraph, cycle_nodeIsItsOwnPredecessorAndWalksEnd)
{
    EngineFixture f;
    auto a = f.add<WorkflowNodeStringConcatenation>("a");
    auto b = f.add<WorkflowNodeStringConcatenation>("b");
    auto c = f.add<WorkflowNodeStringConcatenation>("c");
    f.link(f.begin(), a);
    f.link(a, b);
    f.link(b, a);
    f.link(b, c);
    LoadedGraph loaded(f.graph().serialize());

    // Behind a lie begin, by the first link, and b, by the second. The walk from b comes back to
    // a, which is listed once and not followed again; that is what ends it.
    EXPECT_EQ(loaded.graph.getPredecessorNodeIds(a->id), (Ids{f.begin()->id, b->id, a->id}));
    // From c the walk meets b, then a, then begin; b turns up again behind a but is already known.
    EXPECT_EQ(loaded.graph.getPredecessorNodeIds(c->id), (Ids{b->id, a->id, f.begin()->id}));
    EXPECT_EQ(successors(loaded.graph, b), (Ids{a->id, c->id}));
    EXPECT_EQ(successors(loaded.graph, a), (Ids{b->id}));
}

TEST(WorkflowGraph, engineRunsOnAGraphWithoutDesigner)
{
    EngineFixture f;
    auto count = f.counter();
    f.link(f.begin(), count);
    auto task = std::make_shared<WorkflowTask>();
    auto workflow = task->newWorkflow();
    LoadedGraph loaded(f.graph().serialize());
    // The engine gets the loaded graph, so the nodes that run are the loaded ones. The graph is
    // declared before the engine and therefore outlives it.
    WorkflowEngine engine(loaded.graph, task, workflow);
    // Both runs take place while this context is registered as the current one, and the same
    // context is unregistered afterwards.
    WorkflowRunContext::registerCurrent(&engine.workflowContext());
    EXPECT_TRUE(test::runTask(engine.execute(false)));
    EXPECT_TRUE(test::runTask(engine.execute(false)));
    WorkflowRunContext::unregisterCurrent(&engine.workflowContext());
    // The loaded node has the same id as the designer's, so one id serves to look into both
    // contexts: the engine's holds 2.0 after two runs, the fixture's holds nothing.
    const Value* stored = engine.workflowContext().getNodeOutputData(count->id);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ((*stored)["output"], 2.0) << "the output store lives with the context, across runs";
    EXPECT_EQ(f.context().getNodeOutputData(count->id), nullptr) << "the designer's nodes did not run";
}
