#include "editors/WorkflowNodeEditorFactory.h"

#include "workflow/element/WorkflowNode.h"

namespace tarnis {

std::unique_ptr<WorkflowNodeEditor> WorkflowNodeEditorFactory::getEditor(QWidget* context,
    std::shared_ptr<WorkflowNode> node, WorkflowNodeEditor::ChangeCallback onChange, WorkflowContext* workflowContext)
{
    switch (node->type()) {
    case WorkflowNodeType::start:
        return std::make_unique<WorkflowNodeStartEditor>(context, std::move(node), std::move(onChange), workflowContext);
    case WorkflowNodeType::end:
        return std::make_unique<WorkflowNodeEndEditor>(context, std::move(node), std::move(onChange), workflowContext);
    default:
        return std::make_unique<WorkflowNodeEditor>(context, std::move(node), std::move(onChange), workflowContext);
    }
}

} // namespace tarnis
