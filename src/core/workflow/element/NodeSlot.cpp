#include "workflow/element/NodeSlot.h"

#include "common/Failure.h"
#include "json/JsonReaders.h"
#include "workflow/element/WorkflowNode.h"
#include "workflow/element/WorkflowRunContext.h"

namespace tarnis {

NodeSlot::NodeSlot(std::string nodeId, SlotOptions options)
    : WorkflowElement(std::move(options.id), options.elementType)
    , nodeId(std::move(nodeId))
    , isInput(options.isInput)
    , expression(std::move(options.expression))
{
}

std::shared_ptr<NodeSlot> NodeSlot::create(std::string nodeId, SlotOptions options)
{
    auto slot = std::make_shared<NodeSlot>(std::move(nodeId), std::move(options));
    slot->buildRuntimeContext();
    return slot;
}

Value NodeSlot::toJson() const
{
    Value map = WorkflowElement::toJson();
    map["nodeId"] = nodeId;
    map["isInput"] = isInput;
    map["expression"] = expression ? expression->toJson() : Value();
    return map;
}

std::shared_ptr<NodeSlot> NodeSlot::fromJson(const Value& map)
{
    SlotOptions options;
    options.id = checkString(field(map, "id"));
    if (!options.id)
        throw TypeFailure("插槽缺少字段 \"id\"");
    options.elementType = ElementTypes::fromValue(checkString(field(map, "elementType"), "slot").value());
    const Value& nodeId = field(map, "nodeId");
    if (!nodeId.is_string())
        throw TypeFailure("插槽缺少文本字段 \"nodeId\"");
    options.expression = parseMapNoted<CompositeExpressionPtr>(field(map, "expression"), nullptr,
        CompositeExpression::fromJson, [&] { return "插槽 " + *options.id + " 的条件表达式"; }, "已去掉");
    options.isInput = checkBool(field(map, "isInput"), false);
    return create(nodeId.get<std::string>(), std::move(options));
}

bool NodeSlot::evaluate()
{
    if (!expression) {
        matched = true;
        return matched;
    }
    const auto node = owner();
    if (!node)
        throw Failure("参数丢失"); // without its node the operands cannot be found
    matched = expression->evaluate(*node);
    return matched;
}

void NodeSlot::buildRuntimeContext()
{
    if (!expression)
        return;
    expression->setSlot(weak_from_this().lock());
    expression->buildRuntimeContext();
}

std::string NodeSlot::snapshot() const
{
    return snapshot(WorkflowRunContext::current());
}

std::string NodeSlot::snapshot(WorkflowRunContext* context) const
{
    if (!expression || expression->expressions.empty())
        return {};
    const auto node = owner();
    if (!node)
        return {};
    const WorkflowParam* param = node->findInputParam(expression->expressions.front()->left);
    if (!param)
        return {};
    return paramDisplayValue(*param, context);
}

void NodeSlot::onBeforeRemovingComparison(const ComparisonExpression& comparison)
{
    const auto node = owner();
    if (!node)
        return;
    node->removeInputParamById(comparison.left);
    node->removeInputParamById(comparison.right);
}

} // namespace tarnis
