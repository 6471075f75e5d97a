#pragma once

#include <span>
#include <string_view>

namespace tarnis {

// The node kinds, each with one row in the table of kinds (node/NodeKinds.cpp). New kinds go at the end: the
// table finds its rows by the enumerators' values, from 0 up.
enum class WorkflowNodeType {
    start,
    end,
    plugin,
    browser,
    table,
    varOperation,
    ifCondition,
    objectMerge,
    strConcatenation,
    numOperation,
    llm,
    userInput,
    regex,
    waiting,
};

// Answered from the table of kinds (node/NodeKinds.cpp).
namespace WorkflowNodeTypes {

// The stored value, e.g. "var_operation".
const char* value(WorkflowNodeType type);
// The label: a new node's default name and the text of the node-type menu.
const char* label(WorkflowNodeType type);
// The type key of the class that implements the kind.
const char* classTypeKey(WorkflowNodeType type);
// ArgumentError "Unknown value: " + text for a text that names no kind.
WorkflowNodeType fromValue(std::string_view text);
// Every kind, in declaration order.
std::span<const WorkflowNodeType> all();
// The kinds of the add menu, in its order.
std::span<const WorkflowNodeType> addable();

} // namespace WorkflowNodeTypes

} // namespace tarnis
