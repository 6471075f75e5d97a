#pragma once

#include "editors/WorkflowNodeEditor.h"

namespace tarnis {

// Picks the editor of a node by the node's kind.
class WorkflowNodeEditorFactory final {
public:
    static std::unique_ptr<WorkflowNodeEditor> getEditor(QWidget* context, std::shared_ptr<WorkflowNode> node,
        WorkflowNodeEditor::ChangeCallback onChange, WorkflowContext* workflowContext);
};

} // namespace tarnis
