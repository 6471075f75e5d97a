/*
 * Checks how a condition is decided, from a single comparison up to a group joined by "and" or
 * "or". The static compare works on plain values and is driven by tables of cases, while evaluate
 * first looks up its operands by id in a condition node, so those tests build a real node. Further
 * tests cover repairing an operator after a type change, removing comparisons together with their
 * operands, the JSON form, and the operator menus for each type. Failures are compared by their
 * text, which makes the wording part of what is kept.
 */
#include "core/workflow/WorkflowTestSupport.h"
#include "node/WorkflowNodeCondition.h"
#include "workflow/element/CompositeExpression.h"
#include "workflow/element/NodeSlot.h"

#include <gtest/gtest.h>

using namespace tarnis;
using test::failureOf;

namespace {

// A condition node whose only branch compares its two operands.
struct Branch {
    // The order of these members matters: each initializer uses the ones above it, and members are
    // initialized in the order they are declared. The node comes first because it makes the slot,
    // the slot carries the expression, and the comparison holds the ids by which both operands are
    // found.
    std::shared_ptr<WorkflowNodeCondition> node = WorkflowNode::make<WorkflowNodeCondition>();
    NodeSlotPtr slot = node->outSlots.front();
    CompositeExpressionPtr expression = slot->expression;
    ComparisonExpressionPtr comparison = expression->expressions.front();
    WorkflowParamPtr left = node->inputParamFromId(comparison->left);
    WorkflowParamPtr right = node->inputParamFromId(comparison->right);

    // Only the left operand gets a type, because that alone selects the rules for comparing.
    // Leaving out b stores null on the right, which suits operators that look at one side.
    void set(DataType type, Value a, const char* op, Value b = nullptr)
    {
        left->valueType = type;
        left->runtimeValue = std::move(a);
        right->runtimeValue = std::move(b);
        comparison->operatorValue = op;
    }
};

} // namespace

TEST(ComparisonExpression, compare_byLeftOperandType)
{
    using T = DataType;
    struct Case {
        // The name is printed when a case fails, since all cases share one assertion in a loop.
        const char* name;
        DataType type;
        const char* op;
        Value a;
        Value b;
        bool expected;
    };
    const Value list2 = Value::array({1, 2});
    // Numbers may arrive as text and are compared by value: "3" equals "3.0", " 2.5 " is read
    // despite its spaces, and "1e2" reaches 100. NaN does not equal itself. For strings, a null
    // right side counts as "", while a null left side gives false even for notEqual. Lengths count
    // UTF-16 units, so one emoji has length 2 and exceeds 1. A string length limit that is no
    // number counts as 0, so "" with length 0 is not below "abc". An empty map is not "empty";
    // only null is.
    const std::vector<Case> cases = {
        {"num-equal-text-and-decimal", T::typeInteger, "equal", "3", "3.0", true},
        {"num-isEmpty-zero", T::typeNumber, "isEmpty", 0, nullptr, false},
        {"num-isEmpty-nothing", T::typeNumber, "isEmpty", nullptr, nullptr, true},
        {"num-isEmpty-empty-text", T::typeNumber, "isEmpty", "", nullptr, true},
        {"num-isNotEmpty", T::typeNumber, "isNotEmpty", 0, nullptr, true},
        {"num-less", T::typeNumber, "lessThan", 2, " 2.5 ", true},
        {"num-less-equal", T::typeNumber, "lessThanOrEqual", 2.5, "2.5", true},
        {"num-greater", T::typeInteger, "greaterThan", -1, 0, false},
        {"num-greater-equal", T::typeInteger, "greaterThanOrEqual", "1e2", 100, true},
        {"num-nan-equal", T::typeNumber, "equal", "NaN", "NaN", false},
        {"num-nan-notEqual", T::typeNumber, "notEqual", "NaN", "NaN", true},
        {"str-equal", T::typeString, "equal", "a", "a", true},
        {"str-equal-nothing-right", T::typeString, "equal", "", nullptr, true},
        {"str-nothing-left", T::typeString, "notEqual", nullptr, "x", false},
        {"str-isEmpty", T::typeString, "isEmpty", "", nullptr, true},
        {"str-contains", T::typeString, "contains", "abc", "b", true},
        {"str-notContains", T::typeString, "notContains", "abc", "d", true},
        {"str-startsWith", T::typeString, "startsWith", "abc", "ab", true},
        {"str-endsWith-empty", T::typeString, "endsWith", "abc", "", true},
        {"str-number-left", T::typeString, "equal", 5, "5", true},
        {"str-length-text-limit-is-zero", T::typeString, "lengthLessThan", "", "abc", false},
        {"str-length-utf16", T::typeString, "lengthGreaterThan", "😀", "1", true},
        {"str-length-le", T::typeString, "lengthLessThanOrEqual", "中文", "2", true},
        {"str-length-ge", T::typeString, "lengthGreaterThanOrEqual", "ab", "3", false},
        {"arr-isEmpty-nothing", T::typeArrayString, "isEmpty", nullptr, nullptr, true},
        {"arr-isEmpty-text", T::typeArrayString, "isEmpty", "x", nullptr, false},
        {"arr-isNotEmpty", T::typeArrayObject, "isNotEmpty", list2, nullptr, true},
        {"arr-lengthEquals", T::typeArrayInteger, "lengthEquals", list2, "2", true},
        {"arr-lengthLess", T::typeArrayNumber, "lengthLessThan", list2, 2, false},
        {"arr-lengthGreaterEqual", T::typeArrayNumber, "lengthGreaterThanOrEqual", list2, 2, true},
        {"obj-empty-map-is-not-empty", T::typeObject, "isEmpty", Value::object(), nullptr, false},
        {"obj-isEmpty-nothing", T::typeObject, "isEmpty", nullptr, nullptr, true},
        {"obj-isNotEmpty", T::typeObject, "isNotEmpty", Value::object(), nullptr, true},
        {"bool-isTrue", T::typeBoolean, "isTrue", true, nullptr, true},
        {"bool-isTrue-text", T::typeBoolean, "isTrue", "true", nullptr, false},
        {"bool-isFalse-nothing", T::typeBoolean, "isFalse", nullptr, nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComparisonExpression::compare(c.type, std::string(c.op), c.a, c.b), c.expected) << c.name;
}

TEST(ComparisonExpression, compare_failuresHaveTheirKindsAndTexts)
{
    using T = DataType;
    // The operator is optional here, unlike in the table above, so that a comparison without one
    // can be tried too.
    struct Case {
        const char* name;
        DataType type;
        std::optional<std::string> op;
        Value a;
        Value b;
        const char* failure;
    };
    // Unusable operands and unknown operators fail with different prefixes. Numbers, strings and
    // arrays reject an operator with "Invalid argument(s)", naming a missing one as null, whereas
    // objects and booleans use "Exception". An array length that is no number is an error, unlike
    // the string limit that falls back to 0. Likewise the text "abc" fails as a list under
    // lengthEquals, although isEmpty accepts text and answers false.
    const std::vector<Case> cases = {
        {"num-left", T::typeNumber, "equal", "abc", 1, "Exception: 缺少左运算数据: abc"},
        {"num-left-nothing", T::typeNumber, "lessThan", nullptr, 1, "Exception: 缺少左运算数据: null"},
        {"num-right", T::typeNumber, "equal", 1, "x", "Exception: 缺少右运算数据: x"},
        {"num-operator-of-other-set", T::typeNumber, "contains", 1, 1, "Invalid argument(s): Unknown value: contains"},
        {"num-no-operator", T::typeInteger, std::nullopt, 1, 1, "Invalid argument(s): Unknown value: null"},
        {"str-operator", T::typeString, "isTrue", "a", "a", "Invalid argument(s): Unknown value: isTrue"},
        {"arr-not-a-list", T::typeArrayString, "lengthEquals", "abc", 1, "Exception: 数据格式错误: abc 不是有效的数组"},
        {"arr-bad-length", T::typeArrayString, "lengthEquals", Value::array(), "x",
            "Exception: 数据格式错误: x 不是有效的长度数值"},
        {"arr-operator", T::typeArrayString, "equal", Value::array(), 1, "Invalid argument(s): Unknown value: equal"},
        {"obj-operator", T::typeObject, "equal", Value::object(), nullptr, "Exception: 未知的操作符: equal"},
        {"bool-operator", T::typeBoolean, "equal", true, nullptr, "Exception: 未知的操作符: equal"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureOf([&] { ComparisonExpression::compare(c.type, c.op, c.a, c.b); }), c.failure) << c.name;
}

TEST(ComparisonExpression, evaluate_missingOperandFailsEvenForNullChecks)
{
    Branch branch;
    branch.set(DataType::typeString, "", "isEmpty");
    EXPECT_TRUE(branch.comparison->evaluate(*branch.node));
    // The operator isEmpty ignores the right value, yet the right parameter itself must still
    // exist: evaluation looks up both operands before it considers the operator.
    branch.node->removeInputParamById(branch.comparison->right);
    EXPECT_EQ(failureOf([&] { branch.comparison->evaluate(*branch.node); }), "参数丢失");
}

TEST(ComparisonExpression, operatorPredicates)
{
    // The ids belong to no node, which is enough because both predicates depend on the operator
    // alone.
    ComparisonExpression comparison("l", std::nullopt, "r");
    struct Case {
        std::optional<std::string> op;
        bool needRight;
        bool nullChecking;
    };
    // The checks isTrue and isFalse need no right operand but are not null checks, so the two
    // predicates cannot replace each other. A missing operator counts as one that needs a right
    // operand.
    const std::vector<Case> cases = {{"isEmpty", false, true}, {"isNotEmpty", false, true}, {"isTrue", false, false},
        {"isFalse", false, false}, {"equal", true, false}, {std::nullopt, true, false}};
    for (const auto& c : cases) {
        comparison.operatorValue = c.op;
        EXPECT_EQ(comparison.needRightParam(), c.needRight) << c.op.value_or("nothing");
        EXPECT_EQ(comparison.isNullChecking(), c.nullChecking) << c.op.value_or("nothing");
    }
}

TEST(ComparisonExpression, fixOperator_fitsTheLeftOperandsType)
{
    struct Case {
        DataType type;
        std::optional<std::string> before;
        const char* after;
    };
    // An operator that suits the type is kept, such as lengthEquals for an array. Otherwise the
    // type's default takes its place: equal for numbers and strings, isNotEmpty for objects and
    // arrays, and isTrue for booleans. Missing and empty operators are replaced in the same way.
    const std::vector<Case> cases = {
        {DataType::typeNumber, "contains", "equal"},
        {DataType::typeNumber, "lessThan", "lessThan"},
        {DataType::typeString, std::nullopt, "equal"},
        {DataType::typeString, "endsWith", "endsWith"},
        {DataType::typeObject, "contains", "isNotEmpty"},
        {DataType::typeArrayObject, "equal", "isNotEmpty"},
        {DataType::typeArrayObject, "lengthEquals", "lengthEquals"},
        {DataType::typeBoolean, "isEmpty", "isTrue"},
        {DataType::typeInteger, "", "equal"},
    };
    for (const auto& c : cases) {
        // A new node for every case keeps one repaired operator from leaking into the next.
        Branch branch;
        branch.left->valueType = c.type;
        branch.comparison->operatorValue = c.before;
        branch.comparison->fixOperator();
        EXPECT_EQ(branch.comparison->operatorValue, c.after) << DataTypes::value(c.type);
    }
    // Without a way to its node, or without its left operand, nothing changes.
    ComparisonExpression loose("l", "contains", "r");
    loose.fixOperator();
    EXPECT_EQ(loose.operatorValue, "contains");
    Branch branch;
    branch.node->removeInputParamById(branch.comparison->left);
    // The operator "x" fits no type, so it would surely be replaced if the missing left operand
    // did not stop the repair.
    branch.comparison->operatorValue = "x";
    branch.comparison->fixOperator();
    EXPECT_EQ(branch.comparison->operatorValue, "x");
}

TEST(CompositeExpression, evaluate_combinesAndAlwaysEvaluatesTheSecond)
{
    Branch branch;
    const auto node = branch.node;
    const auto expression = branch.expression;
    // A group without comparisons holds: with "and" it is true.
    EXPECT_TRUE(CompositeExpression(LogicOperator::andOp).evaluate(*node));

    // The left operand is false, so this comparison asks "is it true?" and yields false. The
    // truthy one below reads the same operand with isFalse and yields true.
    branch.set(DataType::typeBoolean, false, "isTrue");
    // Its operand ids exist in no node, so evaluating it raises a failure. That makes it a probe:
    // the failure text appears exactly when this comparison is reached.
    auto failing = std::make_shared<ComparisonExpression>("gone", "isEmpty", "gone");
    auto truthy = std::make_shared<ComparisonExpression>(branch.comparison->left, "isFalse", branch.comparison->right);

    // "and" whose first comparison is already false still evaluates the failing second one.
    expression->logicalOperator = LogicOperator::andOp;
    expression->expressions = {branch.comparison, failing};
    EXPECT_EQ(failureOf([&] { expression->evaluate(*node); }), "参数丢失");
    // "or" whose first comparison is already true likewise.
    expression->logicalOperator = LogicOperator::orOp;
    expression->expressions = {truthy, failing};
    EXPECT_EQ(failureOf([&] { expression->evaluate(*node); }), "参数丢失");
    // Once decided after the second, the third is not evaluated.
    expression->expressions = {truthy, truthy, failing};
    EXPECT_TRUE(expression->evaluate(*node));
    expression->logicalOperator = LogicOperator::andOp;
    // True and then false settles "and" at the second place, so the probe in third place stays
    // untouched and the result is false instead of a failure.
    expression->expressions = {truthy, branch.comparison, failing};
    EXPECT_FALSE(expression->evaluate(*node));
    expression->expressions = {truthy, truthy};
    EXPECT_TRUE(expression->evaluate(*node));
    expression->logicalOperator = LogicOperator::orOp;
    // Nothing settles "or" early here, so all three are used and the result is that of the last.
    expression->expressions = {branch.comparison, branch.comparison, branch.comparison};
    EXPECT_FALSE(expression->evaluate(*node));
}

TEST(CompositeExpression, removeComparison_removesItsOperandsButKeepsTheLast)
{
    auto node = WorkflowNode::make<WorkflowNodeCondition>();
    auto expression = node->outSlots.front()->expression;
    auto first = expression->expressions.front();
    // Each comparison owns two operands under the node's input parameter, so adding a second one
    // takes the count from 2 to 4.
    auto second = node->newCompositeComparison(expression);
    EXPECT_EQ(node->inputParam()->subParams().size(), 4u);

    // Removing a comparison must also remove its two operands, or the node would keep parameters
    // that nothing refers to. The count falls from 4 to 2, and those of the second comparison
    // stay.
    expression->removeComparison(first);
    ASSERT_EQ(expression->expressions.size(), 1u);
    EXPECT_EQ(expression->expressions.front(), second);
    EXPECT_EQ(node->inputParam()->subParams().size(), 2u);
    EXPECT_FALSE(node->inputParamFromId(first->left));
    EXPECT_TRUE(node->inputParamFromId(second->right));

    expression->removeComparison(second); // the last one stays
    EXPECT_EQ(expression->expressions.size(), 1u);
    EXPECT_EQ(node->inputParam()->subParams().size(), 2u);
}

TEST(CompositeExpression, json_roundTripAndStrictReading)
{
    CompositeExpression expression(LogicOperator::orOp,
        {std::make_shared<ComparisonExpression>("a", "equal", "b"),
            std::make_shared<ComparisonExpression>("c", std::nullopt, "d")});
    // The exact text pins the order of the keys and shows that an absent operator is written as an
    // empty string.
    const std::string golden = R"({"expressions":[{"typeKey":"a1fafb8b-18e9-471a-b84d-5866f00a3d1c","left":"a",)"
                               R"("operator":"equal","right":"b"},{"typeKey":"a1fafb8b-18e9-471a-b84d-5866f00a3d1c",)"
                               R"("left":"c","operator":"","right":"d"}],"logicalOperator":"or"})";
    EXPECT_EQ(expression.toJson().dump(), golden);
    auto back = CompositeExpression::fromJson(Value::parse(golden));
    EXPECT_EQ(back->toJson().dump(), golden);
    EXPECT_EQ(back->logicalOperator, LogicOperator::orOp);
    EXPECT_EQ(back->expressions[1]->operatorValue, ""); // written as "", read back as ""

    // A key that is absent leaves the operator unset, while "" is read back as "", so the two
    // states differ in memory although they are written alike. The number 1 as an operand id is
    // accepted and turned into text.
    auto withoutOperator = ComparisonExpression::fromJson(Value::parse(R"({"left":"a","right":1})"));
    EXPECT_FALSE(withoutOperator->operatorValue);
    EXPECT_EQ(withoutOperator->right, "1");

    struct Case {
        const char* name;
        const char* json;
    };
    // Reading is strict about what evaluation cannot do without: both operand ids and a known
    // logical operator. The text "null" counts as a missing id. The check after the loop picks the
    // last entry by its index, so new cases belong at the end.
    const std::vector<Case> failing = {
        {"no-left", R"({"expressions":[{"right":"b"}],"logicalOperator":"and"})"},
        {"null-right", R"({"expressions":[{"left":"a","right":"null"}],"logicalOperator":"and"})"},
        {"no-logic", R"({"expressions":[]})"},
        {"logic-not-text", R"({"expressions":[],"logicalOperator":1})"},
        {"logic-unknown", R"({"expressions":[],"logicalOperator":"xor"})"},
    };
    for (const auto& c : failing)
        EXPECT_NE(failureOf([&] { CompositeExpression::fromJson(Value::parse(c.json)); }), "<no failure>") << c.name;
    EXPECT_EQ(failureOf([&] { CompositeExpression::fromJson(Value::parse(failing[4].json)); }),
        "Invalid argument(s): Unknown value: xor");
}

TEST(CompareOperators, menusPerType)
{
    // The sizes and the positions used below fix the order of each menu, so inserting an operator
    // shifts the labels and fails here.
    EXPECT_EQ(CompareOperators::forType(DataType::typeString).size(), 12u);
    EXPECT_EQ(CompareOperators::forType(DataType::typeInteger).size(), 8u);
    EXPECT_EQ(CompareOperators::forType(DataType::typeArrayString).size(), 7u);
    EXPECT_EQ(CompareOperators::forType(DataType::typeObject).size(), 2u);
    EXPECT_STREQ(CompareOperators::forType(DataType::typeBoolean)[1].label, "为假");
    EXPECT_STREQ(CompareOperators::forType(DataType::typeString)[6].label, "以...开头");
    EXPECT_STREQ(LogicOperators::label(LogicOperator::andOp), "且");
}
