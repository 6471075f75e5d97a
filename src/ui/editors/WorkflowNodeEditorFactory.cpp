// The table of the node kinds' ui. The canvas's and the icons' questions about kinds (nodeCardFace,
// nodeCardMenu, nodeTypeIcon) are answered here, beside the editors, as the core answers its own from its table of
// kinds.

#include "editors/WorkflowNodeEditorFactory.h"

#include "editors/DataNodeEditors.h"
#include "editors/FlowNodeEditors.h"
#include "editors/PluginNodeEditors.h"
#include "node/WorkflowNodeBrowser.h"
#include "node/WorkflowNodeCondition.h"
#include "node/WorkflowNodePlugin.h"
#include "node/WorkflowNodeTable.h"
#include "workflow/element/NodeSlot.h"
#include "workflow/element/WorkflowNode.h"

namespace tarnis {

namespace {

template <class Editor>
std::unique_ptr<WorkflowNodeEditor> editor(QWidget* context, std::shared_ptr<WorkflowNode> node,
    WorkflowNodeEditor::ChangeCallback onChange, WorkflowContext* workflowContext)
{
    return std::make_unique<Editor>(context, std::move(node), std::move(onChange), workflowContext);
}

// A face read from the kind's own class; a node of another class shows nothing.
template <class Node, NodeCardFace (*read)(const Node&)>
NodeCardFace face(const WorkflowNode& node)
{
    const auto* typed = dynamic_cast<const Node*>(&node);
    return typed ? read(*typed) : NodeCardFace {};
}

NodeCardFace pluginFace(const WorkflowNodePlugin& node)
{
    return {.outdated = node.isPluginMethodOld()};
}

NodeCardFace browserFace(const WorkflowNodeBrowser& node)
{
    return {.text = QString::fromStdString(node.bodyString().value_or("")), .outdated = node.isPluginMethodOld()};
}

NodeCardFace tableFace(const WorkflowNodeTable& node)
{
    return {.text = QString::fromStdString(node.bodyString())};
}

// One row per branch, "如果" first, "否则" last.
NodeCardFace conditionFace(const WorkflowNodeCondition& node)
{
    NodeCardFace shown;
    auto row = [&](const QString& label, const NodeSlotPtr& slot) {
        shown.rows.push_back({label, slot ? std::optional(QString::fromStdString(slot->snapshot())) : std::nullopt});
    };
    for (const auto& slot : node.outSlots)
        row(shown.rows.empty() ? QStringLiteral("如果") : QStringLiteral("否则如果"), slot);
    row(QStringLiteral("否则"), node.elseSlot());
    return shown;
}

using enum WorkflowNodeType;

const NodeKindView kViews[] = {
    {start, IconKind::flag, editor<WorkflowNodeStartEditor>, false, nullptr},
    {end, IconKind::stop, editor<WorkflowNodeEndEditor>, false, nullptr},
    {plugin, IconKind::extension, editor<WorkflowNodeEditorPlugin>, true, face<WorkflowNodePlugin, pluginFace>},
    {browser, IconKind::globe, editor<WorkflowNodeEditorBrowser>, true, face<WorkflowNodeBrowser, browserFace>},
    {table, IconKind::table, editor<WorkflowNodeEditorTable>, true, face<WorkflowNodeTable, tableFace>},
    {varOperation, IconKind::variable, editor<WorkflowNodeEditorVar>, true, nullptr},
    {ifCondition, IconKind::branch, editor<WorkflowNodeEditorCondition>, true,
        face<WorkflowNodeCondition, conditionFace>},
    {objectMerge, IconKind::merge, editor<WorkflowNodeEditorObjectMerge>, true, nullptr},
    {strConcatenation, IconKind::text, editor<WorkflowNodeEditorStrConcat>, true, nullptr},
    {numOperation, IconKind::calculator, editor<WorkflowNodeEditorOperation>, true, nullptr},
    {llm, IconKind::chat, editor<WorkflowNodeEditorLLM>, true, nullptr},
    {userInput, IconKind::person, editor<WorkflowNodeEditorInput>, true, nullptr},
    {regex, IconKind::regex, editor<WorkflowNodeEditorRegex>, true, nullptr},
    {waiting, IconKind::clock, editor<WorkflowNodeEditorWaiting>, true, nullptr},
};

} // namespace

std::span<const NodeKindView> nodeKindViews()
{
    return kViews;
}

const NodeKindView* nodeKindView(WorkflowNodeType type)
{
    for (const auto& view : kViews) {
        if (view.type == type)
            return &view;
    }
    return nullptr;
}

IconKind nodeTypeIcon(WorkflowNodeType type)
{
    const NodeKindView* view = nodeKindView(type);
    return view ? view->icon : IconKind::function;
}

bool nodeCardMenu(WorkflowNodeType type)
{
    const NodeKindView* view = nodeKindView(type);
    return view && view->menu;
}

NodeCardFace nodeCardFace(const WorkflowNode& node)
{
    const NodeKindView* view = nodeKindView(node.type());
    return view && view->face ? view->face(node) : NodeCardFace {};
}

std::unique_ptr<WorkflowNodeEditor> WorkflowNodeEditorFactory::getEditor(QWidget* context,
    std::shared_ptr<WorkflowNode> node, WorkflowNodeEditor::ChangeCallback onChange, WorkflowContext* workflowContext)
{
    const NodeKindView* view = nodeKindView(node->type());
    return (view ? view->editor : editor<WorkflowNodeEditor>)(
        context, std::move(node), std::move(onChange), workflowContext);
}

} // namespace tarnis
