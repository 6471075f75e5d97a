#pragma once

#include "workflow/element/CompositeExpression.h"
#include "workflow/element/WorkflowElement.h"

#include <memory>
#include <optional>
#include <string>

namespace simdjson::dom {
class element;
} // namespace simdjson::dom

namespace tarnis {

class WorkflowNode;
class WorkflowRunContext;

struct SlotOptions {
    std::optional<std::string> id {};
    ElementType elementType = ElementType::slot;
    bool isInput = true;
    CompositeExpressionPtr expression {};
};

// A connection point of a node. An output slot may carry a condition that decides whether a run follows it.
class NodeSlot final : public WorkflowElement, public std::enable_shared_from_this<NodeSlot> {
public:
    static constexpr const char* kTypeKey = "4c16519c-d0e5-448e-8c5e-1e6023274784";

    NodeSlot(std::string nodeId, SlotOptions options = {});
    // A slot whose expression already points back to it.
    static std::shared_ptr<NodeSlot> create(std::string nodeId, SlotOptions options = {});

    std::string typeKey() const override { return kTypeKey; }
    Value toJson() const override;
    void writeJson(JsonTextWriter& out) const override;
    // "id" and a text "nodeId" are required; an unreadable expression gives none; no "isInput" means output.
    static std::shared_ptr<NodeSlot> fromJson(const Value& map);
    // A slot straight from parsed text in the form `writeJson` writes, expression included, read as `fromJson` reads
    // it; nothing otherwise.
    static BaseObjectPtr fromElement(const simdjson::dom::element& map);

    // Sets `matched`: true without expression, else the expression's value for the owner node.
    bool evaluate();
    // Points the expression back to this slot and its comparisons back to the expression.
    void buildRuntimeContext();
    // The text shown next to the slot on the canvas: the display value of the first comparison's left operand,
    // with node names looked up in `context` (the registered current context when omitted).
    std::string snapshot() const;
    std::string snapshot(WorkflowRunContext* context) const;
    // The same, appended to `out`.
    void appendSnapshot(std::string& out, WorkflowRunContext* context) const;
    // Removes the comparison's two operand parameters from the owner node.
    void onBeforeRemovingComparison(const ComparisonExpression& comparison);

    std::shared_ptr<WorkflowNode> owner() const { return _owner.lock(); }
    void setOwner(const std::shared_ptr<WorkflowNode>& owner) { _owner = owner; }

    std::string nodeId;
    bool isInput;
    CompositeExpressionPtr expression;
    bool matched = true; // result of the latest evaluation; not stored

private:
    std::weak_ptr<WorkflowNode> _owner;
};

using NodeSlotPtr = std::shared_ptr<NodeSlot>;

} // namespace tarnis
