#pragma once

#include "json/Value.h"
#include "workflow/types/WorkflowNodeType.h"

#include <memory>
#include <span>

namespace tarnis {

class WorkflowNode;

// One node kind: how it is stored, named, created and read back. The ui has its own row per kind (icon, editor,
// card), keyed by `type` (editors/WorkflowNodeEditorFactory.cpp).
struct NodeKind {
    WorkflowNodeType type;
    const char* value; // the stored "type" field
    const char* label; // a new node's default name and the text of the node-type menu
    const char* typeKey; // the type key of the class that implements the kind
    bool addable; // offered by the add menu; the begin node comes with every workflow
    std::shared_ptr<WorkflowNode> (*make)(); // a node with the kind's defaults
    std::shared_ptr<WorkflowNode> (*fromJson)(const Value& map); // the class's reader, for the type registry
};

// Every kind, in the order of the add menu.
std::span<const NodeKind> nodeKinds();
const NodeKind& nodeKind(WorkflowNodeType type);

} // namespace tarnis
