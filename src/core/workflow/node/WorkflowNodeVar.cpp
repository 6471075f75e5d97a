/*
 * A variable node that either reads or writes, with the choice saved as a numeric code next to the
 * common node fields. The row table is the one place that links the enum, the code and the label.
 */
#include "workflow/node/WorkflowNodeVar.h"

#include "common/JsonReaders.h"
#include "workflow/EnumTable.h"

namespace tarnis {

namespace {

constexpr CodedEnumRow<VarOperation> kRows[] = {
    {VarOperation::read, 0, "读取"},
    {VarOperation::write, 1, "写入"},
};

} // namespace

namespace VarOperations {

std::int64_t code(VarOperation operation)
{
    return enumRowOf(kRows, operation).code;
}

const char* label(VarOperation operation)
{
    return enumRowOf(kRows, operation).label;
}

VarOperation fromValue(std::int64_t code)
{
    return enumFromCode(kRows, code);
}

} // namespace VarOperations

WorkflowNodeVar::WorkflowNodeVar(NodeParts parts)
    : WorkflowNode(WorkflowNodeType::varOperation, std::move(parts))
{
}

Value WorkflowNodeVar::toJson() const
{
    Value map = WorkflowNode::toJson();
    map["operation"] = VarOperations::code(operation);
    return map;
}

std::shared_ptr<WorkflowNodeVar> WorkflowNodeVar::fromJson(const Value& map)
{
    // The fallback code 0 means read. It is converted before the node is built, so a failure here
    // costs nothing.
    const auto operation = VarOperations::fromValue(checkInt(field(map, "operation"), 0));
    auto node = make<WorkflowNodeVar>(normalNodeFromJson(map));
    node->operation = operation;
    return node;
}

void WorkflowNodeVar::buildDefaultParam()
{
    // Names the existing input parameter and adds no sub-parameters.
    inputParam()->name = "variables";
}

} // namespace tarnis
