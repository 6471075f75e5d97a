// The table of the node kinds' ui. The canvas's and the icons' questions about kinds (nodeCardFace,
// nodeCardMenu, nodeTypeIcon) are answered here, beside the editors, as the core answers its own from its table of
// kinds.

#include "editors/WorkflowNodeEditorFactory.h"

#include "editors/DataNodeEditors.h"
#include "editors/FlowNodeEditors.h"
#include "editors/NodeCardFaces.h"
#include "editors/PluginNodeEditors.h"
#include "workflow/element/WorkflowNode.h"

namespace tarnis {

namespace {

// Each instantiation is a plain function with the signature of EditorMaker, which lets a table of
// constants hold it as a pointer. An editor class fits if it can be constructed from these four
// arguments, as one that inherits the base constructors can.
template <class Editor>
std::unique_ptr<WorkflowNodeEditor> editor(QWidget* context, std::shared_ptr<WorkflowNode> node,
    WorkflowNodeEditor::ChangeCallback onChange, WorkflowContext* workflowContext)
{
    return std::make_unique<Editor>(context, std::move(node), std::move(onChange), workflowContext);
}

using enum WorkflowNodeType;

// Add a new kind as one row here. The lookup returns the first match, so a second row for the same
// kind would have no effect. Begin and end nodes have neither a card menu nor a face function.
const NodeKindView kViews[] = {
    {start, IconKind::flag, editor<WorkflowNodeStartEditor>, false, nullptr},
    {end, IconKind::stop, editor<WorkflowNodeEndEditor>, false, nullptr},
    {plugin, IconKind::extension, editor<WorkflowNodeEditorPlugin>, true, NodeCardFaces::plugin},
    {browser, IconKind::globe, editor<WorkflowNodeEditorBrowser>, true, NodeCardFaces::browser},
    {table, IconKind::table, editor<WorkflowNodeEditorTable>, true, NodeCardFaces::table},
    {varOperation, IconKind::variable, editor<WorkflowNodeEditorVar>, true, NodeCardFaces::variables},
    {ifCondition, IconKind::branch, editor<WorkflowNodeEditorCondition>, true, NodeCardFaces::condition},
    {objectMerge, IconKind::merge, editor<WorkflowNodeEditorObjectMerge>, true, NodeCardFaces::objectMerge},
    {strConcatenation, IconKind::text, editor<WorkflowNodeEditorStrConcat>, true, NodeCardFaces::concatenation},
    {numOperation, IconKind::calculator, editor<WorkflowNodeEditorOperation>, true, NodeCardFaces::operation},
    {llm, IconKind::chat, editor<WorkflowNodeEditorLLM>, true, NodeCardFaces::llm},
    {userInput, IconKind::person, editor<WorkflowNodeEditorInput>, true, NodeCardFaces::userInput},
    {regex, IconKind::regex, editor<WorkflowNodeEditorRegex>, true, NodeCardFaces::regex},
    {waiting, IconKind::clock, editor<WorkflowNodeEditorWaiting>, true, NodeCardFaces::waiting},
};

} // namespace

// The span points into a static table, so it can be kept for the life of the program.
std::span<const NodeKindView> nodeKindViews()
{
    return kViews;
}

// A linear search; the result points into the static table, and callers must handle null, as the
// functions below do.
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
    // A kind without a row gets the general function icon.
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
    // Both a missing row and a null face function give a default-built face, so callers need no
    // check of their own.
    return view && view->face ? view->face(node) : NodeCardFace {};
}

std::unique_ptr<WorkflowNodeEditor> WorkflowNodeEditorFactory::getEditor(QWidget* context,
    std::shared_ptr<WorkflowNode> node, WorkflowNodeEditor::ChangeCallback onChange, WorkflowContext* workflowContext)
{
    // The kind has to be read before node is moved into the maker below, which leaves the pointer
    // empty. The node must not be null.
    const NodeKindView* view = nodeKindView(node->type());
    // A kind without a row still gets a usable form: the base editor with its input list and
    // output tree.
    return (view ? view->editor : editor<WorkflowNodeEditor>)(
        context, std::move(node), std::move(onChange), workflowContext);
}

} // namespace tarnis
