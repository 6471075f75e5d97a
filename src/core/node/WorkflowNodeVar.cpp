/*
 * Copies values between the task's variables and the run. Each sub-parameter of the input names
 * one variable: a read gathers their values into one object and publishes it, a write stores the
 * sub-parameters' values and creates variables that do not exist yet.
 */
#include "node/WorkflowNodeVar.h"

#include "common/BlankText.h"
#include "common/Failure.h"
#include "task/WorkflowContext.h"
#include "task/WorkflowTask.h"

#include "json/JsonReaders.h"
#include "json/JsonText.h"
#include "workflow/types/EnumTable.h"

namespace tarnis {

namespace {

// These codes are what saved nodes contain, so they must stay stable.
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

void WorkflowNodeVar::writeJson(JsonTextWriter& out) const
{
    writeNodeJson(out, [&](JsonTextWriter&) {
        out.raw(",\"operation\":");
        out.integer(VarOperations::code(operation));
    });
}

std::shared_ptr<WorkflowNodeVar> WorkflowNodeVar::fromJson(const Value& map)
{
    // Converted first, so an unknown code fails before a node is made.
    const auto operation = VarOperations::fromValue(checkInt(field(map, "operation"), 0));
    auto node = make<WorkflowNodeVar>(normalNodeFromJson(map));
    node->operation = operation;
    return node;
}

void WorkflowNodeVar::buildDefaultParam()
{
    inputParam()->name = "variables";
}

} // namespace tarnis

namespace tarnis {

namespace {

WorkflowTask& runTask(const WorkflowNode& node)
{
    WorkflowContext* context = WorkflowContext::of(node);
    if (!context || !context->task())
        throw Failure("没有打开的工作流");
    // Hands out a reference without ownership; use it within the step and do not store it.
    return *context->task();
}

} // namespace

void WorkflowNodeVar::runStep()
{
    TaskVariables& variables = runTask(*this).variables();
    if (operation == VarOperation::read) {
        Value map = Value::object();
        for (const auto& param : inputParam()->subParams()) {
            if (isBlankText(param->name))
                throw Failure("参数名必须填写");
            auto variable = variables.variableWithName(param->name);
            // An unknown variable gives null under its name instead of failing. Sub-parameters
            // with the same name share one key.
            map[param->name] = variable ? variable->runtimeValue : Value();
        }
        setOutputData(std::move(map));
        return;
    }
    for (const auto& param : inputParam()->subParams()) {
        // Checked entry by entry, so variables named before a blank entry have already been
        // written when this fails.
        if (isBlankText(param->name))
            throw Failure("参数名必须填写");
        auto variable = variables.variableWithName(param->name);
        if (!variable)
            variable = variables.newVariable(param->name);
        variable->runtimeValue = WorkflowParam::repairStrNull(param->runtimeValue);
        // Set on each write, so the type follows the latest input value and not the one the
        // variable was created with.
        variable->valueType = DataTypes::parseType(param->runtimeValue);
    }
}

} // namespace tarnis
