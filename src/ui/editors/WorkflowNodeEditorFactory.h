#pragma once

#include "canvas/NodeCardFace.h"
#include "controls/Icons.h"
#include "editors/WorkflowNodeEditor.h"

#include <span>

namespace tarnis {

enum class WorkflowNodeType;

// The ui of one node kind, beside its core row (node/NodeKinds.cpp): the icon of its card and of the add menu,
// its editor in the property panel, whether its card has the "更多操作" menu, and what the card shows.
struct NodeKindView {
    using EditorMaker = std::unique_ptr<WorkflowNodeEditor> (*)(QWidget* context, std::shared_ptr<WorkflowNode> node,
        WorkflowNodeEditor::ChangeCallback onChange, WorkflowContext* workflowContext);

    WorkflowNodeType type;
    IconKind icon;
    EditorMaker editor;
    bool menu;
    NodeCardFace (*face)(const WorkflowNode& node); // null: the card shows its header alone
};

// Every kind's ui row, in the order of the core table.
std::span<const NodeKindView> nodeKindViews();
// Null for a kind without a row.
const NodeKindView* nodeKindView(WorkflowNodeType type);

// Picks the editor of a node by the node's kind.
class WorkflowNodeEditorFactory final {
public:
    static std::unique_ptr<WorkflowNodeEditor> getEditor(QWidget* context, std::shared_ptr<WorkflowNode> node,
        WorkflowNodeEditor::ChangeCallback onChange, WorkflowContext* workflowContext);
};

} // namespace tarnis
