/*
 * Holds a slot of a node, decides whether its condition matches, and reads and writes it as JSON.
 * Of the two readers, fromElement takes only the exact form the writer makes, straight from
 * simdjson, and returns null for other forms, while fromJson reads a Value, fills in defaults and
 * reports errors. Both end in create, which links the expression back to the slot. Removing a
 * comparison relies on that link, while evaluation, snapshots and operand removal need the owner
 * node.
 */
#include "workflow/element/NodeSlot.h"

#include "common/Failure.h"
#include "json/JsonReaders.h"
#include "json/JsonText.h"
#include "serialization/ElementFields.h"
#include "workflow/element/ComparisonExpression.h"
#include "workflow/element/WorkflowNode.h"
#include "workflow/element/WorkflowRunContext.h"

#include <simdjson.h>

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
    // Linking uses weak_from_this, which yields nothing until a shared_ptr owns the slot, so it
    // cannot happen in the constructor.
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

void NodeSlot::writeJson(JsonTextWriter& out) const
{
    // The next piece starts with a comma and the last one closes the brace, so writeElementFields
    // has to leave the object open. A key added here also belongs in toJson and in fromElement,
    // which refuses keys it does not know.
    writeElementFields(out, kTypeKey);
    out.raw(",\"nodeId\":");
    out.string(nodeId);
    out.raw(isInput ? ",\"isInput\":true,\"expression\":" : ",\"isInput\":false,\"expression\":");
    if (expression)
        out.value(expression->toJson());
    else
        out.raw("null");
    out.raw("}");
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
    // The text of the note dereferences options.id, so the id has to be checked before this call.
    options.expression = parseMapNoted<CompositeExpressionPtr>(field(map, "expression"), nullptr,
        CompositeExpression::fromJson, [&] { return "插槽 " + *options.id + " 的条件表达式"; }, "已去掉");
    options.isInput = checkBool(field(map, "isInput"), false);
    return create(nodeId.get<std::string>(), std::move(options));
}

namespace {

// A slot's expression in the form `toJson` writes it, read as CompositeExpression::fromJson reads it; false for any
// other form or for what that reader would fail on (the slot is then read from a Value, where that is noted).
bool expressionOf(const simdjson::dom::element& value, CompositeExpressionPtr& out)
{
    namespace read = element_fields;
    static constexpr std::array<std::string_view, 2> kKeys = {"expressions", "logicalOperator"};
    static constexpr std::array<std::string_view, 4> kComparisonKeys = {"typeKey", "left", "operator", "right"};
    std::array<read::element, 2> at;
    simdjson::dom::array list;
    std::string_view logical;
    if (!read::match(value, kKeys, at) || at[0].get_array().get(list) != simdjson::SUCCESS
        || !read::text(at[1], logical))
        return false;
    // Filled locally so that out stays untouched when a later comparison is refused; a partly read
    // condition never gets out.
    std::vector<ComparisonExpressionPtr> comparisons;
    comparisons.reserve(list.size());
    for (const auto entry : list) {
        std::array<read::element, 4> fields;
        std::string_view typeKey;
        std::optional<std::string> left;
        std::optional<std::string> op;
        std::optional<std::string> right;
        // The operator may come out empty, but a comparison without a left or right id is refused,
        // just as ComparisonExpression::fromJson fails on it.
        if (!read::match(entry, kComparisonKeys, fields) || !read::text(fields[0], typeKey)
            || !read::optionalText(fields[1], left) || !left || !read::optionalText(fields[2], op)
            || !read::optionalText(fields[3], right) || !right)
            return false;
        comparisons.push_back(
            std::make_shared<ComparisonExpression>(std::move(*left), std::move(op), std::move(*right)));
    }
    try {
        out = std::make_shared<CompositeExpression>(LogicOperators::fromValue(logical), std::move(comparisons));
    } catch (const std::exception&) {
        return false; // an operator of no name fails there
    }
    return true;
}

} // namespace

BaseObjectPtr NodeSlot::fromElement(const simdjson::dom::element& map)
{
    simdjson::dom::object object;
    if (map.get_object().get(object) != simdjson::SUCCESS)
        return nullptr;
    std::string_view typeKey;
    std::string_view id;
    std::string_view elementType;
    std::string_view nodeId;
    bool isInput = false;
    simdjson::dom::element expression;
    // Each key owns one bit, so take catches a repeated key and the mask after the loop catches a
    // missing one. A second "id" finds bit 2 already set and the slot is refused.
    unsigned seen = 0;
    enum : unsigned { kType = 1, kId = 2, kElement = 4, kNode = 8, kInput = 16, kExpression = 32 };
    // Each key once and nothing else: a repeated or unknown key is read from a Value.
    const auto take = [&](unsigned bit) {
        const bool fresh = (seen & bit) == 0;
        seen |= bit;
        return fresh;
    };
    for (const auto field : object) {
        // This stays false when no branch matches, which is how an unknown key leads to refusal.
        bool ok = false;
        if (field.key == "typeKey")
            ok = take(kType) && field.value.get_string().get(typeKey) == simdjson::SUCCESS;
        else if (field.key == "id")
            ok = take(kId) && field.value.get_string().get(id) == simdjson::SUCCESS;
        else if (field.key == "elementType")
            ok = take(kElement) && field.value.get_string().get(elementType) == simdjson::SUCCESS;
        else if (field.key == "nodeId")
            ok = take(kNode) && field.value.get_string().get(nodeId) == simdjson::SUCCESS;
        else if (field.key == "isInput")
            ok = take(kInput) && field.value.get_bool().get(isInput) == simdjson::SUCCESS;
        else if (field.key == "expression") {
            // The value's type is left open here because null is allowed as well as an object;
            // both are handled after the loop.
            ok = take(kExpression);
            expression = field.value;
        }
        if (!ok)
            return nullptr;
    }
    // All six bits add up to 63. Without "isInput" only 47 is reached and the slot is refused,
    // although fromJson would assume false for it.
    if (seen != (kType | kId | kElement | kNode | kInput | kExpression) || typeKey != kTypeKey
        || (elementType != "slot" && elementType != "node") || isNullText(id))
        return nullptr; // a text "null" reads as nothing there
    SlotOptions options;
    // Null means a slot without a condition. Any other expression that cannot be read refuses the
    // whole slot, so that fromJson can note the reason.
    if (!expression.is_null() && !expressionOf(expression, options.expression))
        return nullptr;
    // The views point into memory of the simdjson parser, so the slot needs its own copies to
    // outlive the parsed document.
    options.id = std::string(id);
    options.elementType = ElementTypes::fromValue(elementType);
    options.isInput = isInput;
    return create(std::string(nodeId), std::move(options));
}

bool NodeSlot::evaluate()
{
    if (!expression) {
        // A slot without a condition matches unconditionally and needs no owner node.
        matched = true;
        return matched;
    }
    const auto node = owner();
    if (!node)
        throw Failure("参数丢失"); // without its node the operands cannot be found
    // The result is stored because WorkflowNode::evaluateOutSlots ignores the return value. If a
    // comparison throws, matched keeps its earlier value and the exception fails the node's run.
    matched = expression->evaluate(*node);
    return matched;
}

void NodeSlot::buildRuntimeContext()
{
    if (!expression)
        return;
    // The slot link and the links set by the next call together form the path that
    // ComparisonExpression::fixOperator climbs.
    expression->setSlot(weak_from_this().lock());
    expression->buildRuntimeContext();
}

std::string NodeSlot::snapshot() const
{
    return snapshot(WorkflowRunContext::current());
}

std::string NodeSlot::snapshot(WorkflowRunContext* context) const
{
    std::string text;
    appendSnapshot(text, context);
    return text;
}

void NodeSlot::appendSnapshot(std::string& out, WorkflowRunContext* context) const
{
    if (!expression || expression->expressions.empty())
        return;
    const auto node = owner();
    if (!node)
        return;
    // Only the left operand of the first comparison stands for the branch: with conditions on
    // parameters A and B, in that order, the text shows A. If that parameter is gone, nothing is
    // appended.
    if (const WorkflowParam* param = node->findInputParam(expression->expressions.front()->left))
        appendParamDisplayValue(out, *param, context);
}

void NodeSlot::onBeforeRemovingComparison(const ComparisonExpression& comparison)
{
    const auto node = owner();
    if (!node)
        return;
    // The operands live in the node and are tied to the comparison only by id, so they would stay
    // behind as unused inputs. The right one goes too, even when the operator looks at the left
    // alone.
    node->removeInputParamById(comparison.left);
    node->removeInputParamById(comparison.right);
}

} // namespace tarnis
