#include "editors/WorkflowNodeEditorFactory.h"

#include "editors/DataNodeEditors.h"
#include "editors/FlowNodeEditors.h"
#include "editors/PluginNodeEditors.h"
#include "workflow/element/WorkflowNode.h"

namespace tarnis {

namespace {

template <class T, class... Args>
std::unique_ptr<WorkflowNodeEditor> make(Args&&... args)
{
    return std::make_unique<T>(std::forward<Args>(args)...);
}

} // namespace

std::unique_ptr<WorkflowNodeEditor> WorkflowNodeEditorFactory::getEditor(QWidget* context,
    std::shared_ptr<WorkflowNode> node, WorkflowNodeEditor::ChangeCallback onChange, WorkflowContext* workflowContext)
{
    switch (node->type()) {
    case WorkflowNodeType::start:
        return std::make_unique<WorkflowNodeStartEditor>(context, std::move(node), std::move(onChange), workflowContext);
    case WorkflowNodeType::end:
        return std::make_unique<WorkflowNodeEndEditor>(context, std::move(node), std::move(onChange), workflowContext);
    case WorkflowNodeType::plugin:
        return make<WorkflowNodeEditorPlugin>(context, std::move(node), std::move(onChange), workflowContext);
    case WorkflowNodeType::ifCondition:
        return make<WorkflowNodeEditorCondition>(context, std::move(node), std::move(onChange), workflowContext);
    case WorkflowNodeType::table:
        return make<WorkflowNodeEditorTable>(context, std::move(node), std::move(onChange), workflowContext);
    case WorkflowNodeType::browser:
        return make<WorkflowNodeEditorBrowser>(context, std::move(node), std::move(onChange), workflowContext);
    case WorkflowNodeType::llm:
        return make<WorkflowNodeEditorLLM>(context, std::move(node), std::move(onChange), workflowContext);
    case WorkflowNodeType::objectMerge:
        return make<WorkflowNodeEditorObjectMerge>(context, std::move(node), std::move(onChange), workflowContext);
    case WorkflowNodeType::varOperation:
        return make<WorkflowNodeEditorVar>(context, std::move(node), std::move(onChange), workflowContext);
    case WorkflowNodeType::userInput:
        return make<WorkflowNodeEditorInput>(context, std::move(node), std::move(onChange), workflowContext);
    case WorkflowNodeType::regex:
        return make<WorkflowNodeEditorRegex>(context, std::move(node), std::move(onChange), workflowContext);
    case WorkflowNodeType::strConcatenation:
        return make<WorkflowNodeEditorStrConcat>(context, std::move(node), std::move(onChange), workflowContext);
    case WorkflowNodeType::numOperation:
        return make<WorkflowNodeEditorOperation>(context, std::move(node), std::move(onChange), workflowContext);
    case WorkflowNodeType::waiting:
        return make<WorkflowNodeEditorWaiting>(context, std::move(node), std::move(onChange), workflowContext);
    }
    return make<WorkflowNodeEditor>(context, std::move(node), std::move(onChange), workflowContext);
}

} // namespace tarnis
