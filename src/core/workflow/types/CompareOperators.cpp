/*
 * Holds the operator tables for conditions and answers which operators suit a left operand's type.
 * The enum tables serve two uses: their value and label columns are copied at compile time into
 * menu entries, and their member column turns stored text back into an enum. Menu order is
 * therefore the row order of the tables.
 */
#include "workflow/types/CompareOperators.h"

#include "workflow/types/EnumTable.h"

#include <array>

namespace tarnis {

namespace {

constexpr EnumRow<NumCompareOperator> kNum[] = {
    {NumCompareOperator::equal, "equal", "等于"},
    {NumCompareOperator::notEqual, "notEqual", "不等"},
    {NumCompareOperator::isEmpty, "isEmpty", "为空"},
    {NumCompareOperator::isNotEmpty, "isNotEmpty", "不为空"},
    {NumCompareOperator::lessThan, "lessThan", "小于"},
    {NumCompareOperator::lessThanOrEqual, "lessThanOrEqual", "小于等于"},
    {NumCompareOperator::greaterThan, "greaterThan", "大于"},
    {NumCompareOperator::greaterThanOrEqual, "greaterThanOrEqual", "大于等于"},
};

constexpr EnumRow<StringOperator> kString[] = {
    {StringOperator::equal, "equal", "等于"},
    {StringOperator::notEqual, "notEqual", "不等"},
    {StringOperator::isEmpty, "isEmpty", "为空"},
    {StringOperator::isNotEmpty, "isNotEmpty", "不为空"},
    {StringOperator::contains, "contains", "包含"},
    {StringOperator::notContains, "notContains", "不包含"},
    {StringOperator::startsWith, "startsWith", "以...开头"},
    {StringOperator::endsWith, "endsWith", "以...结尾"},
    {StringOperator::lengthLessThan, "lengthLessThan", "长度小于"},
    {StringOperator::lengthLessThanOrEqual, "lengthLessThanOrEqual", "长度小于等于"},
    {StringOperator::lengthGreaterThan, "lengthGreaterThan", "长度大于"},
    {StringOperator::lengthGreaterThanOrEqual, "lengthGreaterThanOrEqual", "长度大于等于"},
};

constexpr EnumRow<ArrayOperator> kArray[] = {
    {ArrayOperator::isEmpty, "isEmpty", "为空"},
    {ArrayOperator::isNotEmpty, "isNotEmpty", "不为空"},
    {ArrayOperator::lengthEquals, "lengthEquals", "长度等于"},
    {ArrayOperator::lengthLessThan, "lengthLessThan", "长度小于"},
    {ArrayOperator::lengthLessThanOrEqual, "lengthLessThanOrEqual", "长度小于等于"},
    {ArrayOperator::lengthGreaterThan, "lengthGreaterThan", "长度大于"},
    {ArrayOperator::lengthGreaterThanOrEqual, "lengthGreaterThanOrEqual", "长度大于等于"},
};

// The stored texts drop the suffix of the member names, so `andOp` is saved as "and".
constexpr EnumRow<LogicOperator> kLogic[] = {
    {LogicOperator::andOp, "and", "且"},
    {LogicOperator::orOp, "or", "或"},
};

// Strips the enum member from each row so that tables of different enums share one entry type.
// Only the pointers to the literals are copied.
template <class E, std::size_t N>
constexpr std::array<OperatorEntry, N> entries(const EnumRow<E> (&rows)[N])
{
    std::array<OperatorEntry, N> result {};
    for (std::size_t i = 0; i < N; ++i)
        result[i] = {rows[i].value, rows[i].label};
    return result;
}

// These arrays have static storage, which `forType` relies on: the spans it returns point into
// them and stay valid after the call.
constexpr auto kNumEntries = entries(kNum);
constexpr auto kStringEntries = entries(kString);
constexpr auto kArrayEntries = entries(kArray);
constexpr OperatorEntry kObjectEntries[] = {{"isEmpty", "为空"}, {"isNotEmpty", "不为空"}};
constexpr OperatorEntry kBoolEntries[] = {{"isTrue", "为真"}, {"isFalse", "为假"}};

} // namespace

namespace CompareOperators {

std::span<const OperatorEntry> forType(DataType type)
{
    switch (type) {
    case DataType::typeInteger:
    case DataType::typeNumber:
        return kNumEntries;
    case DataType::typeString:
        return kStringEntries;
    case DataType::typeObject:
        return kObjectEntries;
    case DataType::typeBoolean:
        return kBoolEntries;
    // The four array types share one set. A value outside the enum gets an empty span, so no
    // operator fits it.
    default:
        if (DataTypes::isArray(type))
            return kArrayEntries;
        return {};
    }
}

// Compares the text's content with each entry of the type's set. "lengthEquals", for instance,
// fits `typeArrayString` but not `typeString`, whose set has no such row.
bool fits(DataType type, std::string_view op)
{
    for (const auto& entry : forType(type)) {
        if (op == entry.value)
            return true;
    }
    return false;
}

// Each result must be a member of the set `forType` gives for the same type, otherwise the
// fallback itself would not fit. Objects and arrays share the last case because both sets contain
// "isNotEmpty".
const char* defaultFor(DataType type)
{
    switch (type) {
    case DataType::typeInteger:
    case DataType::typeNumber:
    case DataType::typeString:
        return "equal";
    case DataType::typeBoolean:
        return "isTrue";
    default:
        return "isNotEmpty";
    }
}

// The three readers accept only their own table: "contains" is read by `stringFromValue` but
// throws here.
NumCompareOperator numFromValue(std::string_view text)
{
    return enumFromValue(kNum, text);
}

StringOperator stringFromValue(std::string_view text)
{
    return enumFromValue(kString, text);
}

ArrayOperator arrayFromValue(std::string_view text)
{
    return enumFromValue(kArray, text);
}

} // namespace CompareOperators

namespace LogicOperators {

// A member without a row would get the first row from `enumRowOf`, here "and", and not a failure.
const char* value(LogicOperator op)
{
    return enumRowOf(kLogic, op).value;
}

const char* label(LogicOperator op)
{
    return enumRowOf(kLogic, op).label;
}

LogicOperator fromValue(std::string_view text)
{
    return enumFromValue(kLogic, text);
}

} // namespace LogicOperators

} // namespace tarnis
