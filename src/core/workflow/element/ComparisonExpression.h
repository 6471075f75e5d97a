#pragma once

#include "serialization/BaseObject.h"
#include "workflow/types/DataType.h"

#include <memory>
#include <optional>
#include <string>

namespace tarnis {

class CompositeExpression;
class WorkflowNode;

// One comparison of a branch condition. Its operands are not stored here: `left` and `right` are the ids of two
// input sub-parameters of the node that owns the slot, compared by their runtime values after resolution.
// It has no type key of its own and is only read by its own reader.
class ComparisonExpression final : public BaseObject {
public:
    ComparisonExpression(std::string left, std::optional<std::string> operatorValue, std::string right);

    Value toJson() const override;
    // "left" and "right" are required; "operator" may be absent.
    static std::shared_ptr<ComparisonExpression> fromJson(const Value& map);

    // The comparison's value for the owner node; fails with "参数丢失" when an operand parameter is gone.
    bool evaluate(const WorkflowNode& node) const;
    // The comparison of two values by the left operand's type, as `evaluate` does it after finding the operands.
    static bool compare(DataType leftType, const std::optional<std::string>& operatorValue, const Value& a, const Value& b);

    // False for operators that look at the left operand only.
    bool needRightParam() const;
    bool isNullChecking() const;
    // Replaces an operator that does not fit the left operand's current type with that type's default.
    void fixOperator();

    std::shared_ptr<CompositeExpression> expression() const { return _expression.lock(); }
    void setExpression(const std::shared_ptr<CompositeExpression>& expression) { _expression = expression; }

    std::string left;
    std::optional<std::string> operatorValue; // stored as "operator"
    std::string right;

private:
    std::weak_ptr<CompositeExpression> _expression;
};

using ComparisonExpressionPtr = std::shared_ptr<ComparisonExpression>;

} // namespace tarnis
