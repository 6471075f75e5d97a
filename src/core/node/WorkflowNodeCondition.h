#pragma once

#include "workflow/element/WorkflowNode.h"

namespace tarnis {

// Chooses the branches a run follows. Each output slot is a branch whose comparisons name pairs of input
// sub-parameters as operands; the else slot, not one of the output slots, is followed when no branch matches.
class WorkflowNodeCondition final : public WorkflowNode {
public:
    static constexpr const char* kTypeKey = "9e1ebe77-2f68-4f3d-93df-9a74ec63ccb8";
    static constexpr const char* kDefaultName = "条件判断";

    // A fresh else slot is made when none is given.
    explicit WorkflowNodeCondition(NodeParts parts = {}, NodeSlotPtr elseSlot = nullptr);

    std::string typeKey() const override { return kTypeKey; }
    bool stepWaits() const override { return false; }
    void runStep() override;
    Value toJson() const override;
    void writeJson(JsonTextWriter& out) const override;
    static std::shared_ptr<WorkflowNodeCondition> fromJson(const Value& map);

    const NodeSlotPtr& elseSlot() const { return _elseSlot; }

    void buildDefaultSlots() override;
    // Adds a branch with one "equal" comparison between a new node-output operand and a new user-input operand.
    NodeSlotPtr newOutSlot();
    // Adds such a comparison to an existing branch's expression; sends no event.
    ComparisonExpressionPtr newCompositeComparison(const CompositeExpressionPtr& expression);
    // The branches followed by the else slot.
    std::vector<NodeSlotPtr> allOutSlots() const override;
    void buildRuntimeContext() override;
    // The branches that matched in the last evaluation, or the else slot alone.
    void runtimeMatchingSlots(std::vector<const NodeSlot*>& matching) const override;
    // One row per branch and one for the else slot.
    int componentHeight() const override;

private:
    ComparisonExpressionPtr _newComparison();

    NodeSlotPtr _elseSlot;
};

} // namespace tarnis
