#pragma once

#include "json/Value.h"
#include "workflow/element/ComparisonExpression.h"
#include "workflow/types/CompareOperators.h"

#include <memory>
#include <vector>

namespace tarnis {

class NodeSlot;
class WorkflowNode;

// The branch condition of an output slot: comparisons joined by one logical operator. Stored without a type key.
class CompositeExpression final : public std::enable_shared_from_this<CompositeExpression> {
public:
    explicit CompositeExpression(LogicOperator logicalOperator, std::vector<ComparisonExpressionPtr> expressions = {});
    CompositeExpression(const CompositeExpression&) = delete;
    CompositeExpression& operator=(const CompositeExpression&) = delete;

    Value toJson() const;
    // "logicalOperator" must be a text naming a logical operator; a malformed comparison fails the read.
    static std::shared_ptr<CompositeExpression> fromJson(const Value& map);

    // True without comparisons. The second comparison is always evaluated, even when the first decides.
    bool evaluate(const WorkflowNode& node) const;
    // Removes a comparison and, through the slot, its two operand parameters; a branch keeps its last comparison.
    void removeComparison(const ComparisonExpressionPtr& comparison);
    // Points every comparison back to this expression.
    void buildRuntimeContext();

    std::shared_ptr<NodeSlot> slot() const { return _slot.lock(); }
    void setSlot(const std::shared_ptr<NodeSlot>& slot) { _slot = slot; }

    std::vector<ComparisonExpressionPtr> expressions;
    LogicOperator logicalOperator;

private:
    std::weak_ptr<NodeSlot> _slot;
};

using CompositeExpressionPtr = std::shared_ptr<CompositeExpression>;

} // namespace tarnis
