#pragma once

#include "workflow/types/DataType.h"

#include <span>
#include <string_view>

// The operator sets of condition comparisons, one per kind of left operand, and the logical operators that join
// comparisons. In every set the stored value equals the member's name.

namespace tarnis {

enum class NumCompareOperator {
    equal,
    notEqual,
    isEmpty,
    isNotEmpty,
    lessThan,
    lessThanOrEqual,
    greaterThan,
    greaterThanOrEqual,
};

enum class StringOperator {
    equal,
    notEqual,
    isEmpty,
    isNotEmpty,
    contains,
    notContains,
    startsWith,
    endsWith,
    lengthLessThan,
    lengthLessThanOrEqual,
    lengthGreaterThan,
    lengthGreaterThanOrEqual,
};

enum class ArrayOperator {
    isEmpty,
    isNotEmpty,
    lengthEquals,
    lengthLessThan,
    lengthLessThanOrEqual,
    lengthGreaterThan,
    lengthGreaterThanOrEqual,
};

enum class ObjectOperator {
    isEmpty,
    isNotEmpty,
};

enum class BoolOperator {
    isTrue,
    isFalse,
};

// "and" and "or" are reserved words here, hence the suffix.
enum class LogicOperator {
    andOp,
    orOp,
};

// One entry of an operator menu: the stored value and the label the condition editor shows.
struct OperatorEntry {
    const char* value;
    const char* label;
};

namespace CompareOperators {

// The operator set for a left operand of this type, in menu order.
std::span<const OperatorEntry> forType(DataType type);
// Whether the text is the value of an operator of that type's set.
bool fits(DataType type, std::string_view op);
// The operator a comparison falls back to when its operator does not fit the left operand's type.
const char* defaultFor(DataType type);

// Each fails with ArgumentError "Unknown value: " + text for a text that names no member of its set.
NumCompareOperator numFromValue(std::string_view text);
StringOperator stringFromValue(std::string_view text);
ArrayOperator arrayFromValue(std::string_view text);

} // namespace CompareOperators

namespace LogicOperators {

const char* value(LogicOperator op);
const char* label(LogicOperator op);
LogicOperator fromValue(std::string_view text);

} // namespace LogicOperators

} // namespace tarnis
