/*
 * Restores, edits and runs the node that picks which branches a run follows. Branches live in
 * outSlots while the else slot is kept apart in _elseSlot, so saving, runtime setup and slot
 * listing each have to handle it explicitly. During a run the frame evaluates the branches first;
 * runStep then writes their snapshots as output text, and runtimeMatchingSlots reads the same
 * matched flags to choose the slots to follow.
 */
#include "node/WorkflowNodeCondition.h"

#include "json/JsonReaders.h"
#include "json/JsonText.h"
#include "workflow/element/WorkflowRunContext.h"
#include "workflow/param/WorkflowValueConfigNoteOutput.h"
#include "workflow/param/WorkflowValueConfigUserInput.h"

namespace tarnis {

namespace {

NodeParts withDefaultName(NodeParts parts)
{
    if (!parts.name)
        parts.name = WorkflowNodeCondition::kDefaultName;
    return parts;
}

} // namespace

// The base class is built first, so id is already set when a fresh else slot takes it.
WorkflowNodeCondition::WorkflowNodeCondition(NodeParts parts, NodeSlotPtr elseSlot)
    : WorkflowNode(WorkflowNodeType::ifCondition, withDefaultName(std::move(parts)))
    , _elseSlot(elseSlot ? std::move(elseSlot) : NodeSlot::create(id, {.isInput = false}))
{
}

Value WorkflowNodeCondition::toJson() const
{
    Value map = WorkflowNode::toJson();
    map["elseSlot"] = _elseSlot->toJson();
    return map;
}

void WorkflowNodeCondition::writeJson(JsonTextWriter& out) const
{
    writeNodeJson(out, [&](JsonTextWriter&) {
        out.raw(",\"elseSlot\":");
        _elseSlot->writeJson(out);
    });
}

std::shared_ptr<WorkflowNodeCondition> WorkflowNodeCondition::fromJson(const Value& map)
{
    // A stored else slot that cannot be read becomes null, and the constructor then makes a fresh
    // one, so the node still loads.
    auto elseSlot = parseMapNoted<NodeSlotPtr>(field(map, "elseSlot"), nullptr, NodeSlot::fromJson,
        [&] { return "条件节点“" + checkString(field(map, "name")).value_or("") + "”的“否则”插槽"; }, "已重建");
    return make<WorkflowNodeCondition>(normalNodeFromJson(map), std::move(elseSlot));
}

void WorkflowNodeCondition::buildDefaultSlots()
{
    if (outSlots.empty())
        newOutSlot();
    if (!inSlot)
        inSlot = NodeSlot::create(id, {.isInput = true});
}

ComparisonExpressionPtr WorkflowNodeCondition::_newComparison()
{
    const auto left = newInputParam(std::make_shared<WorkflowValueConfigNoteOutput>());
    const auto right = newInputParam(std::make_shared<WorkflowValueConfigUserInput>());
    return std::make_shared<ComparisonExpression>(left->id, "equal", right->id);
}

NodeSlotPtr WorkflowNodeCondition::newOutSlot()
{
    auto expression = std::make_shared<CompositeExpression>(
        LogicOperator::andOp, std::vector<ComparisonExpressionPtr> {_newComparison()});
    auto slot = NodeSlot::create(id, {.isInput = false, .expression = std::move(expression)});
    outSlots.push_back(slot);
    // Runs before the event, so listeners get a slot whose runtime context is already built.
    buildRuntimeContext();
    notifyChangeEvent(NodeChangeEventType::propertyAdded, slot);
    return slot;
}

ComparisonExpressionPtr WorkflowNodeCondition::newCompositeComparison(const CompositeExpressionPtr& expression)
{
    auto comparison = _newComparison();
    expression->expressions.push_back(comparison);
    buildRuntimeContext();
    return comparison;
}

std::vector<NodeSlotPtr> WorkflowNodeCondition::allOutSlots() const
{
    // The else slot is appended to a copy. A slot without an expression counts as matching, so an
    // else slot kept in outSlots itself would be followed beside the real branches.
    auto slotList = outSlots;
    slotList.push_back(_elseSlot);
    return slotList;
}

void WorkflowNodeCondition::buildRuntimeContext()
{
    WorkflowNode::buildRuntimeContext();
    _elseSlot->setOwner(weak_from_this().lock());
    _elseSlot->nodeId = id;
    _elseSlot->buildRuntimeContext();
}

void WorkflowNodeCondition::runtimeMatchingSlots(std::vector<const NodeSlot*>& matching) const
{
    // The caller's list may already hold slots, so the else slot is chosen by whether this call
    // added anything, not by whether the list is empty.
    const std::size_t before = matching.size();
    for (const auto& slot : outSlots) {
        if (!slot->expression || slot->matched)
            matching.push_back(slot.get());
    }
    if (matching.size() == before)
        matching.push_back(_elseSlot.get());
}

int WorkflowNodeCondition::componentHeight() const
{
    // Each row takes 40, with 60 more on top: two branches plus else give 3 * 40 + 60 = 180.
    return static_cast<int>(outSlots.size() + 1) * 40 + 40 + 20;
}

} // namespace tarnis

namespace tarnis {

void WorkflowNodeCondition::runStep()
{
    // The frame evaluated the output slots already.
    _elseSlot->evaluate();
    // Source names come from the run's own context, which need not be the one the editor registered.
    WorkflowRunContext* context = runContext();
    // One buffer for every execution on this thread: the output is copied into the store's own text.
    thread_local std::string text;
    text.clear();
    bool any = false;
    for (const auto& slot : outSlots) {
        // The same test as in runtimeMatchingSlots; the two must agree, or the output text would
        // describe other branches than the run follows.
        if (slot->expression && !slot->matched)
            continue;
        if (any)
            text += '\n';
        slot->appendSnapshot(text, context);
        any = true;
    }
    setOutputText(any ? std::string_view(text) : std::string_view("否则分支"));
}

} // namespace tarnis
