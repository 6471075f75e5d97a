#pragma once

#include "workflow/element/WorkflowNode.h"

namespace tarnis {

enum class NumOperator {
    plus,
    minus,
    times,
    division,
};

namespace NumOperators {

const char* value(NumOperator op);
const char* label(NumOperator op);
NumOperator fromValue(std::string_view text);

} // namespace NumOperators

// Arithmetic on its "left" and "right" inputs.
class WorkflowNodeOperation final : public WorkflowNode {
public:
    static constexpr const char* kTypeKey = "eeb99ab4-b931-4d89-8b5d-1c5c0b4f2f04";

    explicit WorkflowNodeOperation(NodeParts parts = {});

    std::string typeKey() const override { return kTypeKey; }
    bool stepWaits() const override { return false; }
    void runStep() override;
    Value toJson() const override;
    void writeJson(JsonTextWriter& out) const override;
    // "operator" defaults to plus; a value that names no operator fails.
    static std::shared_ptr<WorkflowNodeOperation> fromJson(const Value& map);

    // The operands (number, typed in), created when missing.
    WorkflowParamPtr left();
    WorkflowParamPtr right();
    void buildDefaultParam() override;

    // Choosing a node output for `left` also gives the output parameter that output's type.
    std::optional<DataType> changeInputParamValueConfig(const std::string& id, WorkflowValueConfigPtr config) override;

    // Integer operands give an integer for plus, minus and times; division and any decimal operand give a decimal.
    // Texts are parsed as numbers. Failures are argument errors.
    static Value calculate(NumOperator op, const Value& left, const Value& right);

    NumOperator numOperator = NumOperator::plus; // stored as "operator"
};

} // namespace tarnis
