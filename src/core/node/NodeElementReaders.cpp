// The node kinds read straight from parsed text. Each reader mirrors its kind's fromJson step by step, so that what
// it takes reads exactly as through a Value, notes and errors included; it takes only the form the kind's writeJson
// makes and leaves anything else (other keys, other value types, values fromJson would fail on) to the Value reader.
#include "node/NodeElementReaders.h"

#include "json/JsonReaders.h"
#include "node/WorkflowNodeBegin.h"
#include "node/WorkflowNodeCondition.h"
#include "node/WorkflowNodeEnd.h"
#include "node/WorkflowNodeInput.h"
#include "node/WorkflowNodeObjectMerge.h"
#include "node/WorkflowNodeOperation.h"
#include "node/WorkflowNodeRegex.h"
#include "node/WorkflowNodeStringConcatenation.h"
#include "node/WorkflowNodeVar.h"
#include "node/WorkflowNodeWaiting.h"
#include "serialization/SerDes.h"
#include "workflow/element/NodeElement.h"

namespace tarnis {

namespace {

namespace read = element_fields;
using node_element::element;
using node_element::keysWith;

// The kinds with no keys of their own.
template <class T>
BaseObjectPtr plainKind(const element& map)
{
    static constexpr auto kKeys = keysWith<0>({});
    std::array<element, kKeys.size()> at;
    if (!node_element::match(map, T::kTypeKey, kKeys, at))
        return nullptr;
    return WorkflowNode::make<T>(node_element::parts(at.data()));
}

// The kinds with one optional text of their own, set after the node is made.
template <class T, std::optional<std::string> T::*member>
BaseObjectPtr kindWithText(const element& map, std::string_view key)
{
    const std::array<std::string_view, node_element::kCommon + 1> keys = keysWith<1>({key});
    std::array<element, keys.size()> at;
    std::optional<std::string> text;
    if (!node_element::match(map, T::kTypeKey, keys, at) || !read::optionalText(at.back(), text))
        return nullptr;
    auto node = WorkflowNode::make<T>(node_element::parts(at.data()));
    (*node).*member = std::move(text);
    return node;
}

BaseObjectPtr regex(const element& map)
{
    return kindWithText<WorkflowNodeRegex, &WorkflowNodeRegex::format>(map, "format");
}

BaseObjectPtr concatenation(const element& map)
{
    return kindWithText<WorkflowNodeStringConcatenation, &WorkflowNodeStringConcatenation::pattern>(map, "pattern");
}

BaseObjectPtr operation(const element& map)
{
    static constexpr auto kKeys = keysWith<1>({"operator"});
    std::array<element, kKeys.size()> at;
    std::optional<std::string> text;
    if (!node_element::match(map, WorkflowNodeOperation::kTypeKey, kKeys, at) || !read::optionalText(at.back(), text))
        return nullptr;
    NumOperator op {};
    try {
        op = NumOperators::fromValue(text.value_or("plus"));
    } catch (const std::exception&) {
        return nullptr; // an operator of no name fails there
    }
    auto node = WorkflowNode::make<WorkflowNodeOperation>(node_element::parts(at.data()));
    node->numOperator = op;
    return node;
}

BaseObjectPtr variables(const element& map)
{
    static constexpr auto kKeys = keysWith<1>({"operation"});
    std::array<element, kKeys.size()> at;
    std::int64_t code = 0;
    if (!node_element::match(map, WorkflowNodeVar::kTypeKey, kKeys, at) || !read::integer(at.back(), code))
        return nullptr;
    VarOperation operation {};
    try {
        operation = VarOperations::fromValue(code);
    } catch (const std::exception&) {
        return nullptr;
    }
    auto node = WorkflowNode::make<WorkflowNodeVar>(node_element::parts(at.data()));
    node->operation = operation;
    return node;
}

BaseObjectPtr condition(const element& map)
{
    static constexpr auto kKeys = keysWith<1>({"elseSlot"});
    std::array<element, kKeys.size()> at;
    if (!node_element::match(map, WorkflowNodeCondition::kTypeKey, kKeys, at))
        return nullptr;
    // Its "else" slot is read before the common parts, and noted apart from them.
    auto elseSlot = node_element::slot(at.back(),
        [&] { return "条件节点“" + node_element::nameForNotes(at.data()) + "”的“否则”插槽"; });
    return WorkflowNode::make<WorkflowNodeCondition>(node_element::parts(at.data()), std::move(elseSlot));
}

} // namespace

void registerNodeElementReaders()
{
    SerDes::registerElementReader(WorkflowNodeBegin::kTypeKey, plainKind<WorkflowNodeBegin>);
    SerDes::registerElementReader(WorkflowNodeEnd::kTypeKey, plainKind<WorkflowNodeEnd>);
    SerDes::registerElementReader(WorkflowNodeInput::kTypeKey, plainKind<WorkflowNodeInput>);
    SerDes::registerElementReader(WorkflowNodeObjectMerge::kTypeKey, plainKind<WorkflowNodeObjectMerge>);
    SerDes::registerElementReader(WorkflowNodeWaiting::kTypeKey, plainKind<WorkflowNodeWaiting>);
    SerDes::registerElementReader(WorkflowNodeRegex::kTypeKey, regex);
    SerDes::registerElementReader(WorkflowNodeStringConcatenation::kTypeKey, concatenation);
    SerDes::registerElementReader(WorkflowNodeOperation::kTypeKey, operation);
    SerDes::registerElementReader(WorkflowNodeVar::kTypeKey, variables);
    SerDes::registerElementReader(WorkflowNodeCondition::kTypeKey, condition);
}

} // namespace tarnis
