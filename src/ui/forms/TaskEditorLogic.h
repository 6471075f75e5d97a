#pragma once

#include "workflow/types/WorkflowNodeType.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tarnis {

class BrowserPanelLogic;
class DataRecord;
class DiagramContext;
class DualSyncTable;
class MyPolicySet;
class RunHistoryRecorder;
class Workflow;
class WorkflowContext;
class WorkflowEngine;
class WorkflowNode;
class WorkflowTask;

// Controller of the task editor: the task, the engine of the open workflow on the screen's one canvas model, the
// panels wanted, running and saving. It never touches a widget; its signals say which part of the screen changed.
class TaskEditorLogic final : public QObject {
    Q_OBJECT
public:
    explicit TaskEditorLogic(QObject* parent = nullptr);
    ~TaskEditorLogic() override;

    void bindTask(std::shared_ptr<WorkflowTask> task);
    const std::shared_ptr<WorkflowTask>& task() const { return _task; }
    WorkflowEngine* engine() const { return _engine.get(); }
    std::shared_ptr<Workflow> currentWorkflow() const;
    DiagramContext& diagramContext() const { return *_diagram; }
    MyPolicySet& policy() const;
    BrowserPanelLogic& browser() const { return *_browser; }
    WorkflowContext* workflowContext() const;

    // Opens a workflow, or closes the open one when given null. A document that cannot be read leaves no workflow
    // open and is passed on; the workflow that was open keeps what it had stored.
    bool resetCurrentWorkflow(std::shared_ptr<Workflow> workflow);
    void removeCurrentWorkflow();
    // Creates a workflow with that name, opens it and saves the task.
    void addWorkflow(const std::string& name);
    void renameCurrentWorkflow(const std::string& name);
    // Runs the open workflow (showing the browser panel first); failures outside the nodes are passed on.
    QCoro::Task<> run(bool resume);
    void requestStop();
    // Debugging a paused run: one node, or on until the node (a fresh run when none is paused).
    QCoro::Task<> step();
    QCoro::Task<> runTo(std::shared_ptr<WorkflowNode> node);
    // Runs one node on its own ("独立运行"), with the inputs of its last execution where it has one.
    QCoro::Task<> runSingle(std::shared_ptr<WorkflowNode> node);
    // The open workflow's run history (null with none open).
    RunHistoryRecorder* history() const { return _history.get(); }
    // Writes the open workflow's diagram into it and saves the task; false when the save failed. True with nothing
    // open: there is nothing to save. When another program changed the task file since this task read or wrote it,
    // it writes nothing and throws TaskFileChanged; the screen then asks which of the three below to do.
    bool save();
    // The same, writing over whatever the file holds now.
    bool overwrite();
    // Reads the task anew from its file, in place of this one (in the task list too), dropping the screen's unsaved
    // changes; the workflow that was open opens again if it is still there.
    void reloadFromFile();
    // Keeps both versions: the screen's becomes a new task named "<name>（副本）" with a file of its own, which the
    // screen then edits; the task itself is read anew from its file (or dropped from the list when it is gone).
    void saveAsCopy();
    // Whether the diagram or the task differs from what was last saved or opened.
    bool hasUnsavedChanges() const;
    void unselectNode();
    void regWorkflowContext();
    void unRegWorkflowContext();
    void onUpdate();
    void onNodeDetail(const std::shared_ptr<WorkflowNode>& node);

    // A new node of a kind without a chooser (every kind but plugin, browser and table).
    static std::shared_ptr<WorkflowNode> createNode(WorkflowNodeType type);
    // The node waits to be placed by a click on the canvas; the workflow is saved (the node is not yet in it).
    void startAddingNode(std::shared_ptr<WorkflowNode> node);

    void clearTable(const std::shared_ptr<DualSyncTable>& table);
    void setRecordValue(const std::shared_ptr<DualSyncTable>& table, const std::shared_ptr<DataRecord>& record,
        const std::string& field, const std::string& value, bool cloud);

    bool workflowIsReady() const;
    std::shared_ptr<WorkflowNode> selectedNode() const;
    bool isNodeCanEdit() const;
    bool isPropertyPanelVisible() const;
    void setPropertyPanelWanted(bool wanted);
    bool datasetWindowVisible() const;
    void setDatasetWindowVisible(bool visible);
    bool webViewVisible() const;
    void setWebViewVisible(bool visible);
    bool canResumeRun() const;
    bool isRunning() const;

Q_SIGNALS:
    // Workflows of the task were added, removed or renamed.
    void workflowsChanged();
    // Another workflow, or none, is open: the canvas model was read anew, nothing runs, and nothing is selected
    // (said before, by selectionChanged).
    void openWorkflowChanged();
    // The open workflow started, paused or stopped running (said once per change).
    void runStateChanged();
    // The selected node changed, or the diagram changed around it.
    void selectionChanged();
    // The task's tables or their records changed.
    void tablesChanged();
    // A run started from the canvas (a node's menu) failed outside its nodes; the text tells why.
    void runFailed(const QString& message);
    // Which panels are wanted changed: the property, data table or browser panel.
    void panelsChanged();

private:
    void _snapshotSaved();
    bool _save(bool overwriteChanges);
    // Writes the canvas into the open workflow.
    void _storeDiagram();
    // Binds the task and opens the workflow of that id when it has one.
    void _rebind(std::shared_ptr<WorkflowTask> task, const std::string& workflowId);
    // Says runStateChanged when running or pausing differs from what was last said.
    void _announceRunState();

    std::shared_ptr<WorkflowTask> _task;
    std::shared_ptr<DiagramContext> _diagram;
    std::shared_ptr<WorkflowEngine> _engine;
    // After the engine: it goes first, while the engine is still there.
    std::unique_ptr<RunHistoryRecorder> _history;
    BrowserPanelLogic* _browser;
    bool _datasetWindowVisible = false;
    bool _propertyPanelWanted = true;
    std::uint64_t _taskListener = 0;
    std::uint64_t _engineListener = 0;
    // What runStateChanged last told: running, paused.
    std::pair<bool, bool> _runState {false, false};
    std::string _savedDocument;
    std::string _savedTask;
};

} // namespace tarnis
