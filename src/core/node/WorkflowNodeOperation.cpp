/*
 * Computes one of four arithmetic operations on two inputs and publishes the number. runStep finds
 * the operands among the input sub-parameters and passes their values to calculate, which does the
 * parsing, the type choice and the error checks without touching the node. The operator is saved
 * by its text from kRows, so those texts are part of the stored format.
 */
#include "node/WorkflowNodeOperation.h"

#include "common/SameText.h"
#include "json/JsonReaders.h"
#include "json/JsonText.h"
#include "common/NumberText.h"
#include "workflow/param/WorkflowValueConfigUserInput.h"
#include "workflow/types/EnumTable.h"

namespace tarnis {

namespace {

constexpr EnumRow<NumOperator> kRows[] = {
    {NumOperator::plus, "plus", "加"},
    {NumOperator::minus, "minus", "减"},
    {NumOperator::times, "times", "乘"},
    {NumOperator::division, "division", "除"},
};

WorkflowParamPtr operandParam(const char* name)
{
    return std::make_shared<WorkflowParam>(
        name, DataType::typeNumber, ParamOptions {.valueConfig = std::make_shared<WorkflowValueConfigUserInput>()});
}

std::optional<Value> operand(const Value& value)
{
    if (value.is_number())
        return value;
    if (!value.is_string())
        return std::nullopt;
    const auto& text = value.get_ref<const std::string&>();
    // Whole numbers are tried first so that "3" stays an integer; "2.5" is left to the decimal
    // parser below.
    if (auto integer = parseIntText(text))
        return Value(*integer);
    if (auto decimal = parseDecimalText(text))
        return Value(*decimal);
    return std::nullopt;
}

// Integer arithmetic wraps around at 64 bits instead of overflowing.
std::int64_t wrap(std::uint64_t bits)
{
    // Callers compute on unsigned values, where overflow is defined: 9223372036854775807 + 1 comes
    // back as -9223372036854775808.
    return static_cast<std::int64_t>(bits);
}

} // namespace

namespace NumOperators {

const char* value(NumOperator op)
{
    return enumRowOf(kRows, op).value;
}

const char* label(NumOperator op)
{
    return enumRowOf(kRows, op).label;
}

NumOperator fromValue(std::string_view text)
{
    return enumFromValue(kRows, text);
}

} // namespace NumOperators

WorkflowNodeOperation::WorkflowNodeOperation(NodeParts parts)
    : WorkflowNode(WorkflowNodeType::numOperation, std::move(parts))
{
}

Value WorkflowNodeOperation::toJson() const
{
    Value map = WorkflowNode::toJson();
    map["operator"] = NumOperators::value(numOperator);
    return map;
}

void WorkflowNodeOperation::writeJson(JsonTextWriter& out) const
{
    writeNodeJson(out, [&](JsonTextWriter&) {
        out.raw(",\"operator\":");
        out.string(NumOperators::value(numOperator));
    });
}

std::shared_ptr<WorkflowNodeOperation> WorkflowNodeOperation::fromJson(const Value& map)
{
    // The operator is read before the node is made, so an unknown one fails without building
    // anything.
    const auto op = NumOperators::fromValue(checkString(field(map, "operator"), "plus").value());
    auto node = make<WorkflowNodeOperation>(normalNodeFromJson(map));
    node->numOperator = op;
    return node;
}

WorkflowParamPtr WorkflowNodeOperation::left()
{
    return ensureSubParam(inputParam(), "left", [] { return operandParam("left"); });
}

WorkflowParamPtr WorkflowNodeOperation::right()
{
    return ensureSubParam(inputParam(), "right", [] { return operandParam("right"); });
}

void WorkflowNodeOperation::buildDefaultParam()
{
    left();
    right();
}

std::optional<DataType> WorkflowNodeOperation::changeInputParamValueConfig(
    const std::string& paramId, WorkflowValueConfigPtr config)
{
    auto type = WorkflowNode::changeInputParamValueConfig(paramId, std::move(config));
    // Only the left operand drives the output type; a change to the right one leaves it as it is.
    if (type && left()->id == paramId)
        outputParam()->valueType = *type;
    return type;
}

Value WorkflowNodeOperation::calculate(NumOperator op, const Value& left, const Value& right)
{
    try {
        // The left operand is checked first, so its message is the one reported when both are
        // unreadable.
        const auto a = operand(left);
        if (!a)
            throw ArgumentError("左操作数格式错误");
        const auto b = operand(right);
        if (!b)
            throw ArgumentError("右操作数格式错误");
        const auto integerA = int64Of(*a);
        const auto integerB = int64Of(*b);
        // Division is handled before the integer path, so integer operands are not truncated: 7 /
        // 2 gives 3.5 and 6 / 2 gives 3.0. Both operands go through double, so integers beyond
        // 2^53 may be rounded.
        if (op == NumOperator::division) {
            if (b->get<double>() == 0)
                throw ArgumentError("除数不能为0");
            return a->get<double>() / b->get<double>();
        }
        if (integerA && integerB) {
            const auto x = static_cast<std::uint64_t>(*integerA);
            const auto y = static_cast<std::uint64_t>(*integerB);
            switch (op) {
            case NumOperator::plus:
                return wrap(x + y);
            case NumOperator::minus:
                return wrap(x - y);
            default:
                return wrap(x * y);
            }
        }
        // Reached when at least one operand is not a 64-bit integer: 2 + 0.5 is added as doubles
        // and gives 2.5.
        const double x = a->get<double>();
        const double y = b->get<double>();
        switch (op) {
        case NumOperator::plus:
            return x + y;
        case NumOperator::minus:
            return x - y;
        default:
            return x * y;
        }
    } catch (const ArgumentError&) {
        // Passes the messages thrown above through unchanged; other errors get the "计算错误" prefix
        // below.
        throw;
    } catch (const std::exception& error) {
        throw ArgumentError("计算错误: " + failureText(error));
    }
}

} // namespace tarnis

namespace tarnis {

void WorkflowNodeOperation::runStep()
{
    // The operands exist from construction on; reading them here creates nothing.
    static const Value none;
    // The address of none marks an operand not found yet, so the first parameter with each name
    // wins even when its value is null. An operand that stays missing reaches calculate as null
    // and fails there as malformed.
    const Value* a = &none;
    const Value* b = &none;
    for (const auto& operand : inputParam()->subParams()) {
        if (a == &none && sameText(operand->name, "left"))
            a = &operand->runtimeValue;
        else if (b == &none && sameText(operand->name, "right"))
            b = &operand->runtimeValue;
    }
    setOutputData(calculate(numOperator, *a, *b));
}

} // namespace tarnis
