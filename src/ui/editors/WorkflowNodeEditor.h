#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QMenu;
class QVBoxLayout;

namespace tarnis {

class SearchPopup;

class WorkflowContext;
class WorkflowNode;
class WorkflowParam;
class WorkflowValueConfigNoteOutput;

// A data path chosen in the source menu, split at its first ".".
struct ParamPathParts {
    std::string nodeId;
    std::string paramPath;
    bool operator==(const ParamPathParts&) const = default;
};

// The editor of a node in the task editor's property panel. This class is the default editor (used as it is for
// begin and end nodes) and the base of every kind's editor: redrawing after a change, and choosing the output of
// an upstream node as the source of a parameter's value. A new editor is built each time the panel is drawn.
class WorkflowNodeEditor {
public:
    using ChangeCallback = std::function<void()>;
    // The menu the source menu shows; tests and the panel can watch it open.
    static inline std::function<void(SearchPopup*)> onSourceMenuShown;

    WorkflowNodeEditor(QWidget* context, std::shared_ptr<WorkflowNode> node, ChangeCallback onChange,
        WorkflowContext* workflowContext);
    virtual ~WorkflowNodeEditor();
    WorkflowNodeEditor(const WorkflowNodeEditor&) = delete;
    WorkflowNodeEditor& operator=(const WorkflowNodeEditor&) = delete;

    // The editor's content; the caller owns the widget.
    virtual QWidget* buildEditor();
    // Tells the screen that the node changed.
    void update();

    QWidget* buildInputParamsView();
    QWidget* buildOutputParamsView(const std::shared_ptr<WorkflowParam>& param);
    QWidget* buildParamInputValueBox(const std::shared_ptr<WorkflowParam>& param);
    QWidget* buildParamDatasetValueBox(const std::shared_ptr<WorkflowParam>& param);
    QWidget* buildParamNodeOutputValueBox(const std::shared_ptr<WorkflowParam>& param);

    // Shows the source menu of the predecessors at a global position; the chosen path, or nothing.
    QCoro::Task<std::optional<std::string>> selectParam(QWidget* context, QPoint position);
    static ParamPathParts parseParamPath(const std::string& path);
    // Lets the user choose an upstream output for the edited node: a new node-output source, or null.
    QCoro::Task<std::shared_ptr<WorkflowValueConfigNoteOutput>> requestOutputSourceConfig(QPoint position);
    // Lets the user choose an upstream output of `node` and makes it the parameter's value source.
    QCoro::Task<> doSelectParamValueSource(
        std::shared_ptr<WorkflowNode> node, std::shared_ptr<WorkflowParam> param, QPoint position);

    const std::shared_ptr<WorkflowNode>& nodeEditing() const { return _node; }
    WorkflowContext* workflowContext() const { return _workflowContext; }
    QWidget* context() const { return _context; }
    // Filled just before a source menu shows.
    std::vector<std::pair<std::string, std::string>> predecessorNames;

protected:
    using SourceAction = std::function<QCoro::Task<>(QPoint)>;
    // The value box of a parameter whose source button runs `onSource` and then redraws.
    QWidget* valueBox(const std::shared_ptr<WorkflowParam>& param, bool clearable, SourceAction onSource);
    // The source menu for one input parameter of the edited node, then a redraw.
    SourceAction sourceFor(const std::shared_ptr<WorkflowParam>& param);
    // A caption above a control, optionally with a hint icon carrying a tooltip.
    static QWidget* caption(const QString& text, const QString& tip = {});
    static QWidget* dataTypeDropDown(int width, int menuWidth, int current, std::function<void(int)> onChosen);
    // A whole editor in a column; the caller adds rows to the layout.
    static QWidget* column(QVBoxLayout** layout);

    QPointer<QWidget> _context;
    std::shared_ptr<WorkflowNode> _node;
    ChangeCallback _onChange;
    WorkflowContext* _workflowContext;
    // Expires with the editor, so that a menu answered after the panel was redrawn changes nothing.
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

class WorkflowNodeStartEditor final : public WorkflowNodeEditor {
public:
    using WorkflowNodeEditor::WorkflowNodeEditor;
};

class WorkflowNodeEndEditor final : public WorkflowNodeEditor {
public:
    using WorkflowNodeEditor::WorkflowNodeEditor;
};

} // namespace tarnis
