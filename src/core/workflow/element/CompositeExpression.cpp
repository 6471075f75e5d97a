/*
 * Joins comparisons with one logical operator, evaluates them in list order and links them to
 * their parent. NodeSlot sets the slot and then calls buildRuntimeContext; after that a comparison
 * can climb to its node, and removing one can reach the node's operand parameters.
 */
#include "workflow/element/CompositeExpression.h"

#include "common/Failure.h"
#include "json/JsonReaders.h"
#include "workflow/element/NodeSlot.h"

#include <algorithm>

namespace tarnis {

CompositeExpression::CompositeExpression(LogicOperator logicalOperator, std::vector<ComparisonExpressionPtr> expressions)
    : expressions(std::move(expressions))
    , logicalOperator(logicalOperator)
{
}

Value CompositeExpression::toJson() const
{
    Value list = Value::array();
    for (const auto& comparison : expressions)
        list.push_back(comparison->toJson());
    Value map = Value::object();
    map["expressions"] = std::move(list);
    map["logicalOperator"] = LogicOperators::value(logicalOperator);
    return map;
}

std::shared_ptr<CompositeExpression> CompositeExpression::fromJson(const Value& map)
{
    auto comparisons = parseMapList<ComparisonExpression>(field(map, "expressions"), ComparisonExpression::fromJson);
    const Value& op = field(map, "logicalOperator");
    if (!op.is_string())
        throw TypeFailure("条件表达式缺少文本字段 \"logicalOperator\"");
    return std::make_shared<CompositeExpression>(
        LogicOperators::fromValue(op.get_ref<const std::string&>()), std::move(comparisons));
}

bool CompositeExpression::evaluate(const WorkflowNode& node) const
{
    if (expressions.empty())
        return true;
    bool result = expressions.front()->evaluate(node);
    const bool isAnd = logicalOperator == LogicOperator::andOp;
    for (std::size_t i = 1; i < expressions.size(); ++i) {
        // Evaluated before the decision is checked, so a failing second comparison fails the whole expression.
        const bool value = expressions[i]->evaluate(node);
        result = isAnd ? (result && value) : (result || value);
        // The result is settled once it differs from isAnd: false settles an "and", true settles
        // an "or". For an "or" over false, true and a third comparison, the result after i = 1 is
        // true while isAnd is false, so the third is never evaluated.
        if (result != isAnd)
            return result;
    }
    return result;
}

void CompositeExpression::removeComparison(const ComparisonExpressionPtr& comparison)
{
    if (expressions.size() <= 1)
        return;
    auto it = std::find(expressions.begin(), expressions.end(), comparison);
    if (it == expressions.end())
        return;
    // The slot is told first, while the comparison is still listed, because it needs the two
    // operand ids.
    if (auto owner = slot())
        owner->onBeforeRemovingComparison(*comparison);
    // A change to the list during the call to the slot would invalidate the earlier iterator, so
    // the position is looked up again.
    expressions.erase(std::find(expressions.begin(), expressions.end(), comparison));
}

void CompositeExpression::buildRuntimeContext()
{
    // This gives null when no shared_ptr owns the expression, where shared_from_this would throw;
    // the comparisons then have no parent.
    const auto self = weak_from_this().lock();
    for (const auto& comparison : expressions)
        comparison->setExpression(self);
}

} // namespace tarnis
