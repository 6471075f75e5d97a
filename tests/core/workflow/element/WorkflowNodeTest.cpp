/*
 * Checks the parts that workflow nodes share: creating each kind with its defaults, linking slots
 * and expressions to their node, reading and writing JSON, and taking parameter types from another
 * node's output. Nodes find each other through a run context, for which a small map-based one
 * stands in here and registers itself as the current one when constructed. A test that resolves a
 * source node therefore creates the context first and adds the node to it. Exact failure texts and
 * JSON output are compared, so both are part of what is kept.
 */
#include "core/workflow/WorkflowTestSupport.h"
#include "node/WorkflowNodeCondition.h"
#include "node/WorkflowNodeOperation.h"
#include "serialization/SerDes.h"
#include "workflow/element/WorkflowNode.h"
#include "workflow/element/WorkflowRunContext.h"
#include "workflow/param/WorkflowValueConfigNoteOutput.h"
#include "workflow/param/WorkflowValueConfigUserInput.h"

#include <gtest/gtest.h>

#include <map>

using namespace tarnis;
using test::failureOf;

namespace {

// A run context over a fixed set of nodes, registered as the current one for its lifetime.
class NodeMapContext final : public WorkflowRunContext {
public:
    // Registering replaces whichever context was current before. The registration test expects
    // none to be current once its contexts are gone, so they must not outlive their scope.
    NodeMapContext() { registerCurrent(this); }
    // An unknown id gives null instead of a failure; callers turn that into their own message or a
    // placeholder name.
    std::shared_ptr<WorkflowNode> getNodeWithId(const std::string& id) override
    {
        auto it = nodes.find(id);
        return it == nodes.end() ? nullptr : it->second;
    }
    // The node is filed under the id it has at this moment, so an id must be changed before
    // adding, as the display test does. A second node with the same id replaces the first.
    void add(const WorkflowNodePtr& node) { nodes[node->id] = node; }
    std::map<std::string, WorkflowNodePtr> nodes;
};

} // namespace

TEST(WorkflowNode, newNode_everyKindWithItsDefaults)
{
    // Running over the full list of kinds means a newly added one is tested without changes here,
    // and the value printed with each check tells which kind failed.
    for (const auto type : WorkflowNodeTypes::all()) {
        const std::string value = WorkflowNodeTypes::value(type);
        const auto node = WorkflowNode::newNode(type);
        EXPECT_EQ(node->type(), type) << value;
        EXPECT_EQ(node->typeKey(), WorkflowNodeTypes::classTypeKey(type)) << value;
        EXPECT_EQ(node->id.size(), 36u) << value;
        EXPECT_EQ(node->elementType, ElementType::node) << value;
        EXPECT_EQ(node->executionResult, NodeExecutionResult::createReady()) << value;
        // The condition node is the one kind whose default name differs from its label.
        const bool isCondition = type == WorkflowNodeType::ifCondition;
        EXPECT_EQ(node->name, isCondition ? "条件判断" : WorkflowNodeTypes::label(type)) << value;
        EXPECT_EQ(bool(node->inSlot), type != WorkflowNodeType::start) << value;
        // Only the end node has no way out. The condition node also counts one here, because its
        // else slot is kept outside outSlots; allOutSlots is used below so that its owner and node
        // id are checked too.
        EXPECT_EQ(node->outSlots.size(), type == WorkflowNodeType::end ? 0u : 1u) << value;
        for (const auto& slot : node->allOutSlots()) {
            EXPECT_FALSE(slot->isInput) << value;
            EXPECT_EQ(slot->nodeId, node->id) << value;
            EXPECT_EQ(slot->owner(), node) << value;
        }
        if (node->inSlot) {
            EXPECT_TRUE(node->inSlot->isInput) << value;
            EXPECT_EQ(node->inSlot->owner(), node) << value;
        }
    }
}

TEST(WorkflowNode, componentHeight_followsOutputSlots)
{
    auto end = WorkflowNode::newNode(WorkflowNodeType::end);
    // The height is 100 for no slot as well as for one, and each further slot adds 40.
    EXPECT_EQ(end->componentHeight(), 100);
    auto node = WorkflowNode::newNode(WorkflowNodeType::waiting);
    EXPECT_EQ(node->componentHeight(), 100);
    node->outSlots.push_back(NodeSlot::create(node->id, {.isInput = false}));
    node->outSlots.push_back(NodeSlot::create(node->id, {.isInput = false}));
    // Three slots now: 100 + 2 * 40 = 180.
    EXPECT_EQ(node->componentHeight(), 180);
    auto condition = WorkflowNode::make<WorkflowNodeCondition>();
    condition->newOutSlot();
    // The condition node has only two entries in outSlots, but its else slot counts as the third,
    // which gives 180 again.
    EXPECT_EQ(condition->componentHeight(), 180);
}

TEST(WorkflowNode, baseOperations)
{
    auto node = WorkflowNode::newNode(WorkflowNodeType::strConcatenation);
    EXPECT_EQ(node->inputParam()->name, "input");
    EXPECT_EQ(node->inputParam()->valueType, DataType::typeObject);
    EXPECT_EQ(node->outputParam()->name, "output");
    // The output parameter is present from the start; what counts is whether it has anything below
    // it.
    EXPECT_FALSE(node->hasOutputParam());
    node->outputParam()->addSubParam(std::make_shared<WorkflowParam>("x", DataType::typeString));
    EXPECT_TRUE(node->hasOutputParam());
    EXPECT_EQ(node->actions(), (std::vector<NodeAction> {NodeAction::run, NodeAction::runTo, NodeAction::setBreakpoint,
                                   NodeAction::deleteNode}));
    node->breakpoint = true;
    // The breakpoint entry changes its meaning but not its place, so the list keeps its length and
    // order.
    EXPECT_EQ(node->actions()[2], NodeAction::clearBreakpoint) << "a node with a breakpoint offers to clear it";
    node->breakpoint = false;
    EXPECT_STREQ(NodeActions::value(NodeAction::deleteNode), "delete");
    EXPECT_STREQ(NodeActions::label(NodeAction::pluginDetail), "插件详情");

    auto sub = node->newInputParam(std::make_shared<WorkflowValueConfigUserInput>());
    auto deep = std::make_shared<WorkflowParam>("deep", DataType::typeString);
    auto holder = node->newInputParam();
    holder->valueType = DataType::typeObject;
    holder->addSubParam(deep);
    EXPECT_EQ(node->inputParamFromId(node->inputParam()->id), node->inputParam());
    EXPECT_EQ(node->inputParamFromId(sub->id), sub);
    EXPECT_EQ(node->inputParamFromId(deep->id), nullptr); // two levels below is not searched
    // Removal looks no deeper than the direct children, like the lookup above, so this call
    // changes nothing and the holder keeps its child.
    node->removeInputParamById(deep->id);
    EXPECT_EQ(holder->subParams().size(), 1u);
    node->removeInputParamById(sub->id);
    // The input had two children, sub and holder, and only the holder is left.
    EXPECT_EQ(node->inputParam()->subParams().size(), 1u);

    node->outSlots.push_back(NodeSlot::create(node->id, {.isInput = false}));
    // Without a condition to decide between them, both slots are given as matching, in slot order.
    EXPECT_EQ(node->runtimeMatchingSlotIds(), (std::vector<std::string> {node->outSlots[0]->id, node->outSlots[1]->id}));

    node->showHighlight();
    EXPECT_TRUE(node->highlighted);
    node->hideHighlight();
    EXPECT_FALSE(node->highlighted);
    node->executionResult = NodeExecutionResult::createFailed("x");
    EXPECT_TRUE(node->hasError());
    EXPECT_EQ(node->executionResult.message, "x");
    EXPECT_STREQ(NodeExecutionStates::label(NodeExecutionState::completed), "成功完成");
}

TEST(WorkflowNode, buildRuntimeContext_linksSlotsAndExpressions)
{
    auto condition = WorkflowNode::make<WorkflowNodeCondition>();
    // Slots read or made elsewhere carry another node id and no owner until the node links them.
    auto stray = NodeSlot::create("other", {.isInput = false,
        .expression = std::make_shared<CompositeExpression>(LogicOperator::andOp,
            std::vector<ComparisonExpressionPtr> {std::make_shared<ComparisonExpression>("a", "equal", "b")})});
    condition->outSlots.push_back(stray);
    EXPECT_FALSE(stray->owner());
    // The link from expression to slot is made when the slot is created, whereas the link from
    // slot to node has to wait for buildRuntimeContext.
    EXPECT_EQ(stray->expression->slot(), stray);
    // Besides setting the owner, this overwrites the foreign node id "other" and ties each
    // comparison to its expression. Code that adds slots directly to outSlots needs this call
    // before using those links.
    condition->buildRuntimeContext();
    EXPECT_EQ(stray->owner(), condition);
    EXPECT_EQ(stray->nodeId, condition->id);
    EXPECT_EQ(stray->expression->expressions[0]->expression(), stray->expression);
    EXPECT_EQ(condition->elseSlot()->owner(), condition);
}

TEST(WorkflowNode, readers_idAndSlots)
{
    auto json = WorkflowNode::newNode(WorkflowNodeType::waiting)->toJson();
    json.erase("id");
    // The end node accepts a missing id and makes a new one, in contrast to the waiting node
    // below, whose reader fails on the same gap.
    auto lenient = SerDes::deserialize<WorkflowNode>(
        Value::parse(R"({"typeKey":"38e570c0-c66e-49d1-ad9d-75ca0314edbb","type":"end"})"));
    EXPECT_EQ(lenient->id.size(), 36u);
    EXPECT_EQ(lenient->type(), WorkflowNodeType::end);
    EXPECT_EQ(lenient->name, "结束");
    EXPECT_TRUE(lenient->outSlots.empty());
    EXPECT_NE(failureOf([&] { SerDes::deserialize<WorkflowNode>(json); }), "<no failure>"); // a kind needs its id
    EXPECT_NE(failureOf([&] { WorkflowNode::normalNodeFromJson(json); }), "<no failure>");
    // This reader only reports that the id is absent and leaves it to the caller to fail or to
    // create one.
    EXPECT_EQ(WorkflowNode::nodePartsFromJson(json).id, std::nullopt);

    // A slot without "isInput" is an output slot; one without "id" or a text "nodeId" cannot be read.
    auto slot = NodeSlot::fromJson(Value::parse(R"({"id":"s","nodeId":"n"})"));
    EXPECT_FALSE(slot->isInput);
    EXPECT_EQ(slot->elementType, ElementType::slot);
    EXPECT_FALSE(slot->expression);
    EXPECT_NE(failureOf([] { NodeSlot::fromJson(Value::parse(R"({"nodeId":"n"})")); }), "<no failure>");
    EXPECT_NE(failureOf([] { NodeSlot::fromJson(Value::parse(R"({"id":"s","nodeId":5})")); }), "<no failure>");
    // An unreadable expression gives none.
    auto bad = NodeSlot::fromJson(Value::parse(R"({"id":"s","nodeId":"n","expression":{"expressions":[]}})"));
    EXPECT_FALSE(bad->expression);

    // A malformed output slot fails the node; a malformed parameter tree falls back to a new one.
    auto withBadSlot = Value::parse(R"({"typeKey":"7c4acab4-ad0f-42fb-812f-d0191f964518","id":"n","outSlots":[{}]})");
    // The empty map in outSlots has no id, and a slot that cannot be read is not skipped: it makes
    // the whole node unreadable.
    EXPECT_NE(failureOf([&] { SerDes::deserialize<WorkflowNode>(withBadSlot); }), "<no failure>");
    auto withBadParam = Value::parse(R"({"typeKey":"7c4acab4-ad0f-42fb-812f-d0191f964518","id":"n",)"
                                     R"("inputParam":{"typeKey":"66030db8-e14e-4e3c-901a-f628e8f48bea","role":1}})");
    // In contrast to slots, an unreadable input parameter is replaced by a fresh one with the
    // default name, so the node itself still loads.
    auto node = SerDes::deserialize<WorkflowNode>(withBadParam);
    EXPECT_EQ(node->inputParam()->name, "input");
}

TEST(WorkflowNode, json_keysInOrder)
{
    NodeParts parts;
    // Fixed ids replace the generated ones, without which the output could not be compared as
    // text.
    parts.id = "n1";
    parts.name = "末";
    // The slot starts out with the node id "x", but the expected text says "n1", so making the
    // node must link the slots it is given.
    parts.inSlot = NodeSlot::create("x", {.id = "in1"});
    parts.inputParam = std::make_shared<WorkflowParam>("input", DataType::typeObject, ParamOptions {.id = "pi"});
    parts.outputParam = std::make_shared<WorkflowParam>("output", DataType::typeObject, ParamOptions {.id = "po"});
    const auto node = WorkflowNode::make<WorkflowNode>(WorkflowNodeType::end, std::move(parts));
    // Both parameters end in the same text, including the closing brace, so it is written once and
    // inserted twice. A null runtime value appears as the text "null", whereas a null valueConfig
    // is a real JSON null.
    const std::string param = R"("description":"","subParams":[],"runtimeValue":"null","valueConfig":null,"role":0,)"
                              R"("open":true,"defaultValue":"","inputValue":""})";
    EXPECT_EQ(SerDes::serialize(*node).dump(),
        R"({"typeKey":"38e570c0-c66e-49d1-ad9d-75ca0314edbb","id":"n1","elementType":"node","name":"末","type":"end",)"
        R"("inputParam":{"typeKey":"66030db8-e14e-4e3c-901a-f628e8f48bea","id":"pi","name":"input","valueType":"object",)"
            + param
            + R"(,"outputParam":{"typeKey":"66030db8-e14e-4e3c-901a-f628e8f48bea","id":"po","name":"output",)"
              R"("valueType":"object",)"
            + param
            + R"(,"inSlot":{"typeKey":"4c16519c-d0e5-448e-8c5e-1e6023274784","id":"in1","elementType":"slot",)"
              R"("nodeId":"n1","isInput":true,"expression":null},"outSlots":[]})");
}

TEST(WorkflowNode, removeOutSlot_keepsTheLastSlot)
{
    auto node = WorkflowNode::newNode(WorkflowNodeType::regex);
    const auto only = node->outSlots.front();
    // A node must not lose its last slot this way, so the call is ignored without a failure.
    node->removeOutSlot(only);
    EXPECT_EQ(node->outSlots.size(), 1u);
    auto second = NodeSlot::create(node->id, {.isInput = false});
    node->removeOutSlot(second); // not one of the node's slots
    node->outSlots.push_back(second);
    // The same slot can go now that a second one exists, which shows that the rule is about the
    // number left and not about the first slot.
    node->removeOutSlot(only);
    ASSERT_EQ(node->outSlots.size(), 1u);
    EXPECT_EQ(node->outSlots.front(), second);
}

TEST(WorkflowNode, changeInputParamValueConfig_retypesFromTheSourceOutput)
{
    // The calls below pass no context, so the source node is found through the current one; it has
    // to exist before them.
    NodeMapContext context;
    auto source = WorkflowNode::newNode(WorkflowNodeType::userInput);
    auto items = std::make_shared<WorkflowParam>("items", DataType::typeArrayObject);
    items->addSubParam(std::make_shared<WorkflowParam>("price", DataType::typeNumber));
    source->outputParam()->addSubParam(items);
    context.add(source);

    auto node = WorkflowNode::make<WorkflowNodeOperation>();
    const auto left = node->left();
    // The path starts at the source's output, enters items, steps into an element of the list with
    // "[]" and ends at price. The number type found there is returned and given to the operand,
    // and from the left operand it passes on to the node's output.
    auto type = node->changeInputParamValueConfig(
        left->id, std::make_shared<WorkflowValueConfigNoteOutput>(source->id, "output.items.[].price"));
    EXPECT_EQ(type, DataType::typeNumber);
    EXPECT_EQ(left->valueType, DataType::typeNumber);
    EXPECT_EQ(node->outputParam()->valueType, DataType::typeNumber);

    type = node->changeInputParamValueConfig(
        left->id, std::make_shared<WorkflowValueConfigNoteOutput>(source->id, "output.items"));
    EXPECT_EQ(type, DataType::typeArrayObject);
    EXPECT_EQ(node->outputParam()->valueType, DataType::typeArrayObject); // the left operand types the output
    // The right operand takes the string type of the source's value field, but the output keeps
    // the type set by the left one.
    type = node->changeInputParamValueConfig(
        node->right()->id, std::make_shared<WorkflowValueConfigNoteOutput>(source->id, "output.value"));
    EXPECT_EQ(type, DataType::typeString);
    EXPECT_EQ(node->outputParam()->valueType, DataType::typeArrayObject);

    // A typed-in source changes no type.
    auto typed = std::make_shared<WorkflowValueConfigUserInput>();
    // The new source is stored even though no type is returned, and the operand keeps its array
    // type from the earlier choice.
    EXPECT_EQ(node->changeInputParamValueConfig(left->id, typed), std::nullopt);
    EXPECT_EQ(left->valueConfig, typed);
    EXPECT_EQ(left->valueType, DataType::typeArrayObject);

    // The operand is looked up by id, so an unknown id fails even with a source that needs no
    // node.
    EXPECT_EQ(failureOf([&] { node->changeInputParamValueConfig("nope", typed); }), "参数不存在");
    EXPECT_EQ(failureOf([&] {
        node->changeInputParamValueConfig(left->id, std::make_shared<WorkflowValueConfigNoteOutput>("gone", "output"));
    }),
        "未找到节点");
    EXPECT_EQ(failureOf([&] {
        node->changeInputParamValueConfig(
            left->id, std::make_shared<WorkflowValueConfigNoteOutput>(source->id, "output.missing"));
    }),
        "Exception: 未找到参数: missing");
    // A path that ends in "[]" names an element and not a parameter, so it fails. The message
    // quotes the whole path here, while the case above names only the missing step.
    EXPECT_EQ(failureOf([&] {
        node->changeInputParamValueConfig(
            left->id, std::make_shared<WorkflowValueConfigNoteOutput>(source->id, "output.items.[]"));
    }),
        "Exception: 未找到参数: output.items.[]");
}

TEST(WorkflowRunContext, registrationAndDisplayValue)
{
    // These are the three states a source can be in: typed in by the user, a node source with
    // nothing chosen, and a node source that points at the id "n". Only the last has something to
    // display.
    WorkflowParam typed("p", DataType::typeString, {.valueConfig = std::make_shared<WorkflowValueConfigUserInput>()});
    WorkflowParam unchosen("p", DataType::typeString, {.valueConfig = std::make_shared<WorkflowValueConfigNoteOutput>()});
    WorkflowParam chosen(
        "p", DataType::typeString, {.valueConfig = std::make_shared<WorkflowValueConfigNoteOutput>("n", "output.title")});
    EXPECT_EQ(WorkflowRunContext::current(), nullptr);
    // Without a context the node cannot be named, so a placeholder for unnamed stands before the
    // path. The same happens while the node is missing from the context or has an empty name.
    EXPECT_EQ(paramDisplayValue(chosen, nullptr), "未命名.output.title");
    {
        NodeMapContext context;
        EXPECT_EQ(WorkflowRunContext::current(), &context);
        auto node = WorkflowNode::newNode(WorkflowNodeType::waiting);
        node->id = "n";
        node->name = "打开页面";
        EXPECT_EQ(paramDisplayValue(chosen, &context), "未命名.output.title");
        context.add(node);
        EXPECT_EQ(paramDisplayValue(chosen, &context), "打开页面.output.title");
        EXPECT_EQ(paramDisplayValue(typed, &context), "");
        EXPECT_EQ(paramDisplayValue(unchosen, &context), "");
        node->name = "";
        EXPECT_EQ(paramDisplayValue(chosen, &context), "未命名.output.title");

        NodeMapContext other;
        EXPECT_EQ(WorkflowRunContext::current(), &other);
        // Unregistering takes effect only for the context that is current, so an older one going
        // away cannot displace a newer one.
        WorkflowRunContext::unregisterCurrent(&context); // not the current one: no change
        EXPECT_EQ(WorkflowRunContext::current(), &other);
    }
    EXPECT_EQ(WorkflowRunContext::current(), nullptr);
}

TEST(NodeSlot, snapshotAndEvaluate)
{
    NodeMapContext context;
    auto source = WorkflowNode::newNode(WorkflowNodeType::userInput);
    source->name = "输入";
    context.add(source);
    auto condition = WorkflowNode::make<WorkflowNodeCondition>();
    auto slot = condition->outSlots.front();
    auto comparison = slot->expression->expressions.front();
    auto left = condition->inputParamFromId(comparison->left);
    // The snapshot describes the left operand's source, which has not been set yet.
    EXPECT_EQ(slot->snapshot(), ""); // no node chosen yet
    left->valueConfig = std::make_shared<WorkflowValueConfigNoteOutput>(source->id, "output.value");
    EXPECT_EQ(slot->snapshot(), "输入.output.value");
    EXPECT_EQ(condition->elseSlot()->snapshot(), "");

    left->runtimeValue = "x";
    condition->inputParamFromId(comparison->right)->runtimeValue = "y";
    // Nothing has set an operator, so this uses the default comparison, under which "x" and "y" do
    // not match. The else slot is asked afterwards, because its answer depends on the other slots
    // having failed.
    EXPECT_FALSE(slot->evaluate());
    EXPECT_FALSE(slot->matched);
    EXPECT_TRUE(condition->elseSlot()->evaluate());

    // The comparison's left operand gone: the snapshot is empty and evaluation fails.
    condition->removeInputParamById(comparison->left);
    // Displaying tolerates the missing operand and gives an empty text, while evaluating reports
    // it as a failure.
    EXPECT_EQ(slot->snapshot(), "");
    EXPECT_EQ(failureOf([&] { slot->evaluate(); }), "参数丢失");
    // A slot without node shows nothing and cannot be evaluated.
    auto loose = NodeSlot::create("n", {.isInput = false, .expression = slot->expression});
    EXPECT_EQ(loose->snapshot(), "");
    EXPECT_EQ(failureOf([&] { loose->evaluate(); }), "参数丢失");
}
