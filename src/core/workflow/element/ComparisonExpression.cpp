/*
 * Evaluates one condition between two input parameters of a node and converts it to and from JSON.
 * evaluate looks up both operands by id and hands their runtime values to compare, which picks a
 * comparer by the left operand's type; that comparer converts the right value to what it needs.
 * Operators are stored as text and turned into enum values only while comparing. fixOperator
 * climbs from the comparison to its node instead, so the links to the composite expression and the
 * slot must be set before it can change anything.
 */
#include "workflow/element/ComparisonExpression.h"

#include "common/Failure.h"
#include "json/JsonReaders.h"
#include "common/NumberText.h"
#include "workflow/element/CompositeExpression.h"
#include "workflow/element/NodeSlot.h"
#include "workflow/element/WorkflowNode.h"
#include "workflow/types/CompareOperators.h"

namespace tarnis {

namespace {

std::string operatorText(const std::optional<std::string>& op)
{
    return op ? *op : "null";
}

// The same without a copy, for looking the operator up.
std::string_view operatorName(const std::optional<std::string>& op)
{
    // The view points into the string held by op, so it must not outlive it.
    return op ? std::string_view(*op) : std::string_view("null");
}

bool isEmptyValue(const Value& a)
{
    return a.is_null() || (a.is_string() ? a.get_ref<const std::string&>().empty() : textOf(a).empty());
}

bool compareNumbers(const std::optional<std::string>& op, const Value& a, const Value& b)
{
    // Emptiness is settled before any conversion, so these two operators never raise the
    // missing-operand errors below and never look at b.
    if (op == "isEmpty")
        return isEmptyValue(a);
    if (op == "isNotEmpty")
        return !isEmptyValue(a);
    // Both sides become doubles, so the text "10" and the number 9 compare as 10.0 and 9.0 and
    // greaterThan holds.
    auto number = [](const Value& v) { return v.is_number() ? std::optional(v.get<double>()) : parseDecimalText(textOf(v)); };
    const auto x = number(a);
    if (!x)
        throw Exception("缺少左运算数据: " + textOf(a));
    const auto y = number(b);
    if (!y)
        throw Exception("缺少右运算数据: " + textOf(b));
    switch (CompareOperators::numFromValue(operatorName(op))) {
    case NumCompareOperator::equal:
        return *x == *y;
    case NumCompareOperator::notEqual:
        return *x != *y;
    case NumCompareOperator::lessThan:
        return *x < *y;
    case NumCompareOperator::lessThanOrEqual:
        return *x <= *y;
    case NumCompareOperator::greaterThan:
        return *x > *y;
    case NumCompareOperator::greaterThanOrEqual:
        return *x >= *y;
    // An enum value without a case makes the condition false, whereas compareStrings throws at
    // this point.
    default:
        return false;
    }
}

bool compareStrings(const std::optional<std::string>& op, const Value& a, const Value& b)
{
    if (op == "isEmpty")
        return isEmptyValue(a);
    if (op == "isNotEmpty")
        return !isEmptyValue(a);
    // A null left value satisfies none of the remaining operators, not even notEqual or
    // notContains.
    if (a.is_null())
        return false;
    const std::string s = textOf(a);
    // A null right value becomes an empty text. That text is found at position 0 of every string,
    // so contains, startsWith and endsWith then hold and notContains does not.
    const std::string t = b.is_null() ? std::string() : textOf(b);
    // These are lambdas so that the length is counted and t parsed only for the length operators.
    // A t that is no integer gives the limit 0: for s "abc" and t "x", lengthGreaterThan tests 3 >
    // 0 and holds.
    auto length = [&] { return static_cast<std::int64_t>(utf16Length(s)); };
    auto limit = [&] { return parseIntText(t).value_or(0); };
    switch (CompareOperators::stringFromValue(operatorName(op))) {
    case StringOperator::equal:
        return s == t;
    case StringOperator::notEqual:
        return s != t;
    case StringOperator::contains:
        return s.find(t) != std::string::npos;
    case StringOperator::notContains:
        return s.find(t) == std::string::npos;
    case StringOperator::startsWith:
        return s.starts_with(t);
    case StringOperator::endsWith:
        return s.ends_with(t);
    case StringOperator::lengthLessThan:
        return length() < limit();
    case StringOperator::lengthLessThanOrEqual:
        return length() <= limit();
    case StringOperator::lengthGreaterThan:
        return length() > limit();
    case StringOperator::lengthGreaterThanOrEqual:
        return length() >= limit();
    default:
        throw Exception("未知的操作符: " + operatorText(op));
    }
}

bool compareArrays(const std::optional<std::string>& op, const Value& a, const Value& b)
{
    // The two emptiness tests are not opposites for every value: null is empty, but a number or a
    // text is neither empty nor not empty here.
    if (op == "isEmpty")
        return a.is_null() || (a.is_array() && a.empty());
    if (op == "isNotEmpty")
        return a.is_array() && !a.empty();
    // Null reaches this check too, so a length operator on a missing array is an error and not a
    // comparison with length 0.
    if (!a.is_array())
        throw Exception("数据格式错误: " + textOf(a) + " 不是有效的数组");
    // The right operand is a length, given as a number or as text. With three elements in a and
    // the text "2" in b, lengthGreaterThan tests 3 > 2.
    const auto n = b.is_number() ? int64Of(b) : parseIntText(textOf(b));
    if (!n)
        throw Exception("数据格式错误: " + textOf(b) + " 不是有效的长度数值");
    const auto size = static_cast<std::int64_t>(a.size());
    switch (CompareOperators::arrayFromValue(operatorName(op))) {
    case ArrayOperator::lengthEquals:
        return size == *n;
    case ArrayOperator::lengthLessThan:
        return size < *n;
    case ArrayOperator::lengthLessThanOrEqual:
        return size <= *n;
    case ArrayOperator::lengthGreaterThan:
        return size > *n;
    case ArrayOperator::lengthGreaterThanOrEqual:
        return size >= *n;
    default:
        return false;
    }
}

bool compareObject(const std::optional<std::string>& op, const Value& a)
{
    if (op == "isEmpty")
        return isEmptyValue(a);
    if (op == "isNotEmpty")
        return !isEmptyValue(a);
    // An absent operator also ends here and appears as null in the message.
    throw Exception("未知的操作符: " + operatorText(op));
}

bool compareBoolean(const std::optional<std::string>& op, const Value& a)
{
    // A value that is no boolean fails both tests: null and the text "true" satisfy neither isTrue
    // nor isFalse.
    if (op == "isTrue")
        return a.is_boolean() && a.get<bool>();
    if (op == "isFalse")
        return a.is_boolean() && !a.get<bool>();
    throw Exception("未知的操作符: " + operatorText(op));
}

std::string requiredText(const Value& map, const char* key)
{
    auto text = checkString(field(map, key));
    if (!text)
        throw TypeFailure(std::string("比较表达式缺少字段 \"") + key + "\"");
    // *text is part of a local optional, which a plain return would copy, so the move has to be
    // spelled out.
    return std::move(*text);
}

} // namespace

ComparisonExpression::ComparisonExpression(std::string left, std::optional<std::string> operatorValue, std::string right)
    : left(std::move(left))
    , operatorValue(std::move(operatorValue))
    , right(std::move(right))
{
}

Value ComparisonExpression::toJson() const
{
    Value map = BaseObject::toJson();
    map["left"] = left;
    // The key is written even without an operator, because the direct reader in NodeSlot.cpp
    // matches it as one of four keys.
    map["operator"] = operatorValue.value_or("");
    map["right"] = right;
    return map;
}

std::shared_ptr<ComparisonExpression> ComparisonExpression::fromJson(const Value& map)
{
    std::string leftId = requiredText(map, "left");
    std::string rightId = requiredText(map, "right");
    return std::make_shared<ComparisonExpression>(
        std::move(leftId), checkString(field(map, "operator")), std::move(rightId));
}

bool ComparisonExpression::evaluate(const WorkflowNode& node) const
{
    const WorkflowParam* l = node.findInputParam(left);
    const WorkflowParam* r = node.findInputParam(right);
    // Both operands must exist whatever the operator is, so even isEmpty fails once the right
    // parameter is gone.
    if (!l || !r)
        throw Failure("参数丢失");
    return compare(l->valueType, operatorValue, l->runtimeValue, r->runtimeValue);
}

bool ComparisonExpression::compare(
    DataType leftType, const std::optional<std::string>& operatorValue, const Value& a, const Value& b)
{
    // The right operand's own type plays no part: under a string on the left, a number on the
    // right is compared by its text.
    switch (leftType) {
    case DataType::typeInteger:
    case DataType::typeNumber:
        return compareNumbers(operatorValue, a, b);
    case DataType::typeString:
        return compareStrings(operatorValue, a, b);
    case DataType::typeObject:
        return compareObject(operatorValue, a);
    case DataType::typeBoolean:
        return compareBoolean(operatorValue, a);
    default:
        if (DataTypes::isArray(leftType))
            return compareArrays(operatorValue, a, b);
        return false;
    }
}

bool ComparisonExpression::needRightParam() const
{
    // An absent operator equals none of these names and therefore counts as needing the right
    // operand.
    return !(operatorValue == "isEmpty" || operatorValue == "isNotEmpty" || operatorValue == "isTrue"
        || operatorValue == "isFalse");
}

bool ComparisonExpression::isNullChecking() const
{
    return operatorValue == "isEmpty" || operatorValue == "isNotEmpty";
}

void ComparisonExpression::fixOperator()
{
    // Any missing link on the way up leaves the operator as it is.
    // CompositeExpression::buildRuntimeContext sets the first link and
    // NodeSlot::buildRuntimeContext the second.
    const auto composite = expression();
    const auto slot = composite ? composite->slot() : nullptr;
    const auto node = slot ? slot->owner() : nullptr;
    if (!node)
        return;
    const auto leftParam = node->inputParamFromId(left);
    if (!leftParam)
        return;
    // An operator that still fits the type is kept; an absent one receives the default as well.
    if (!operatorValue || !CompareOperators::fits(leftParam->valueType, *operatorValue))
        operatorValue = CompareOperators::defaultFor(leftParam->valueType);
}

} // namespace tarnis
