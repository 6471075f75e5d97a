/*
 * Holds the open task, the engine of its open workflow and the canvas model, and connects them to
 * the screen by signals. Opening a workflow goes through resetCurrentWorkflow, which tears down
 * the old engine, loads the document into the one shared diagram and builds a new engine with its
 * listeners. Canvas edits live only in that diagram until _storeDiagram writes them into the
 * workflow, so saving does this first. Unsaved changes are found by comparing the present texts
 * with those taken by _snapshotSaved. Runs are coroutines that hold the engine and diagram
 * themselves, since this object may be destroyed or open another workflow while they are
 * suspended.
 */
#include "forms/TaskEditorLogic.h"

#include "browser/BrowserPanelLogic.h"
#include "common/Failure.h"
#include "files/FileIO.h"
#include "common/Guid.h"
#include "dataset/DataRecord.h"
#include "dataset/DualSyncTable.h"
#include "diagram/DiagramContext.h"
#include "engine/RunHistory.h"
#include "engine/WorkflowEngine.h"
#include "engine/WorkflowLoader.h"
#include "node/WorkflowNodeCondition.h"
#include "node/WorkflowNodePlugin.h"
#include "plugin/WorkflowPluginManager.h"
#include "task/Workflow.h"
#include "task/WorkflowContext.h"
#include "task/WorkflowTask.h"
#include "task/WorkflowTaskManager.h"
#include "workflow/element/WorkflowNode.h"
#include "workflow/element/WorkflowRunContext.h"

#include <QPointer>

#include <algorithm>

namespace tarnis {

TaskEditorLogic::TaskEditorLogic(QObject* parent)
    : QObject(parent)
    , _diagram(std::make_shared<DiagramContext>())
    , _browser(new BrowserPanelLogic(this))
{
    connect(_browser, &BrowserPanelLogic::changed, this, &TaskEditorLogic::panelsChanged);
}

// The order matters: the context is unregistered while the engine that supplies it is still held,
// and the recorder built on the engine goes before the engine is let go.
TaskEditorLogic::~TaskEditorLogic()
{
    unRegWorkflowContext();
    if (_task)
        _task->changed.remove(_taskListener);
    _history.reset();
    if (_engine) {
        // A run still going stops before its next node; it holds the engine and the canvas model until then.
        _engine->stopRequested = true;
        _engine->stateChanged.remove(_engineListener);
    }
    // A suspended run can keep the diagram alive after this object, so the callbacks that lead
    // back here are taken out of it.
    MyPolicySet& graph = _diagram->policySet;
    graph.updateCallback = nullptr;
    graph.nodeDetailCallback = nullptr;
    graph.runNodeCallback = nullptr;
    graph.runToNodeCallback = nullptr;
    graph.updateNodeCallback = nullptr;
}

MyPolicySet& TaskEditorLogic::policy() const
{
    return _diagram->policySet;
}

WorkflowContext* TaskEditorLogic::workflowContext() const
{
    return _engine ? &_engine->workflowContext() : nullptr;
}

std::shared_ptr<Workflow> TaskEditorLogic::currentWorkflow() const
{
    return _engine ? _engine->workflow() : nullptr;
}

// Replaces the task and opens its first workflow. The listener is removed from the old task before
// the pointer is replaced, as its handle belongs to that task. The pointer must not be null,
// because it is used without a check. An empty task opens nothing here, and whatever engine was
// open before stays as it was.
void TaskEditorLogic::bindTask(std::shared_ptr<WorkflowTask> task)
{
    if (_task)
        _task->changed.remove(_taskListener);
    _task = std::move(task);
    QPointer<TaskEditorLogic> self(this);
    // The task notifies changes of its tables and their records.
    _taskListener = _task->changed.add([self] {
        if (self)
            Q_EMIT self->tablesChanged();
    });
    Q_EMIT workflowsChanged();
    Q_EMIT tablesChanged();
    if (!_task->workflows().empty()) {
        try {
            resetCurrentWorkflow(_task->workflows().front());
        } catch (const std::exception&) {
            // The first workflow could not be read: the screen opens with none.
        }
    }
}

// Closes the open workflow and opens the given one; null leaves an empty canvas. The context is
// unregistered first because that needs the old engine. A document that fails to load gives the
// same empty state as null, signal included, and then the exception is passed on. Unsaved canvas
// edits are not stored here, so a caller that wants them must save before.
bool TaskEditorLogic::resetCurrentWorkflow(std::shared_ptr<Workflow> workflow)
{
    unRegWorkflowContext();
    if (_engine) {
        // The old engine may live on in a suspended run. Without its listener it can no longer
        // announce its state as that of the new workflow.
        _engine->stateChanged.remove(_engineListener);
        _engine->stopRequested = true;
    }
    // Dropped before the new document is read: if reading fails, the canvas is already empty, and no save may
    // write that into the workflow that was open.
    _history.reset();
    _engine.reset();
    _runState = {false, false};
    // Nothing stays selected, whatever opens.
    policy().setSelectedComponentId(std::nullopt);
    if (!workflow) {
        policy().clearAll();
        _snapshotSaved();
        Q_EMIT openWorkflowChanged();
        return true;
    }
    try {
        _engine = std::make_shared<WorkflowEngine>(loadWorkflowDiagram(*_diagram, _task, *workflow), _task, workflow);
    } catch (...) {
        policy().clearAll();
        _snapshotSaved();
        Q_EMIT openWorkflowChanged();
        throw;
    }
    _history = std::make_unique<RunHistoryRecorder>(*_engine, "app");
    QPointer<TaskEditorLogic> self(this);
    _engineListener = _engine->stateChanged.add([self](EngineState) {
        if (self)
            self->_announceRunState();
    });
    // The policy set belongs to the diagram, which outlives the single workflow, so each opening
    // overwrites the callbacks of the one before. Those that need this object hold a guarded
    // pointer and do nothing once it is gone.
    MyPolicySet& graph = policy();
    graph.updateCallback = [self] {
        if (self)
            self->onUpdate();
    };
    graph.nodeDetailCallback = [self](const WorkflowNodePtr& node) {
        if (self)
            self->onNodeDetail(node);
    };
    graph.updateNodeCallback = [](const WorkflowNodePtr& node) {
        if (auto plugin = std::dynamic_pointer_cast<WorkflowNodePlugin>(node))
            plugin->refreshMethod();
    };
    graph.runNodeCallback = [self](const WorkflowNodePtr& node) {
        if (self)
            QCoro::connect(self->runSingle(node), self.data(), [] {});
    };
    graph.runToNodeCallback = [self](const WorkflowNodePtr& node) {
        if (!self)
            return;
        // The coroutine takes its values as parameters, which are copied into its frame. Captures
        // would belong to the lambda object, which is destroyed when this callback returns, while
        // the coroutine may still be suspended.
        auto guarded = [](QPointer<TaskEditorLogic> self, WorkflowNodePtr node) -> QCoro::Task<> {
            try {
                co_await self->runTo(node);
            } catch (const std::exception& error) {
                if (self)
                    Q_EMIT self->runFailed(QString::fromStdString(failureText(error)));
            }
        };
        QCoro::connect(guarded(self, node), self.data(), [] {});
    };
    regWorkflowContext();
    // Taken from the model as loaded, not from the stored text, so a difference that comes merely
    // from reading and writing the document does not count as an edit.
    _snapshotSaved();
    Q_EMIT openWorkflowChanged();
    return true;
}

// The task is changed first, so that front() below is a workflow that remains. Removing the last
// one leaves the canvas empty.
void TaskEditorLogic::removeCurrentWorkflow()
{
    auto workflow = currentWorkflow();
    if (!workflow)
        return;
    _task->removeWorkflow(workflow);
    Q_EMIT workflowsChanged();
    resetCurrentWorkflow(_task->workflows().empty() ? nullptr : _task->workflows().front());
}

void TaskEditorLogic::addWorkflow(const std::string& name)
{
    auto workflow = _task->newWorkflow();
    workflow->name = name;
    Q_EMIT workflowsChanged();
    // Opened before saving, because a save writes the canvas into whichever workflow is open and
    // does nothing without an engine.
    resetCurrentWorkflow(workflow);
    if (!save())
        throw Failure("保存任务失败");
}

void TaskEditorLogic::renameCurrentWorkflow(const std::string& name)
{
    if (auto workflow = currentWorkflow()) {
        workflow->name = name;
        Q_EMIT workflowsChanged();
    }
}

// Runs the workflow from its start, or from where it paused when resume is true. The local copies
// keep engine and diagram alive across the suspension, even if another workflow is opened
// meanwhile. An earlier stop request is cleared, as the flag stays set on the engine. The state is
// announced on failure too, before the exception goes on to the caller.
QCoro::Task<> TaskEditorLogic::run(bool resume)
{
    if (!_engine)
        co_return;
    setWebViewVisible(true);
    auto engine = _engine;
    auto diagram = _diagram;
    QPointer<TaskEditorLogic> self(this);
    engine->stopRequested = false;
    try {
        co_await engine->execute(resume);
    } catch (...) {
        if (self)
            self->_announceRunState();
        throw;
    }
    if (self)
        self->_announceRunState();
}

// Reached from the engine's listener and again at the end of a run, so the same state can arrive
// twice. Going from idle to running changes the pair from false, false to true, false and emits
// once; a repeated call finds the pair equal and returns.
void TaskEditorLogic::_announceRunState()
{
    const std::pair<bool, bool> state {isRunning(), canResumeRun()};
    if (state == _runState)
        return;
    _runState = state;
    Q_EMIT runStateChanged();
}

// Keeps engine and diagram alive as run does, but leaves the browser panel as it is.
QCoro::Task<> TaskEditorLogic::step()
{
    if (!_engine)
        co_return;
    auto engine = _engine;
    auto diagram = _diagram;
    QPointer<TaskEditorLogic> self(this);
    try {
        co_await engine->step();
    } catch (...) {
        if (self)
            self->_announceRunState();
        throw;
    }
    if (self)
        self->_announceRunState();
}

// Does nothing while the engine is running, so a second request from the canvas cannot start a run
// inside the first. Otherwise it behaves like run, with the given node's id as the target.
QCoro::Task<> TaskEditorLogic::runTo(std::shared_ptr<WorkflowNode> node)
{
    if (!_engine || isRunning())
        co_return;
    setWebViewVisible(true);
    auto engine = _engine;
    auto diagram = _diagram;
    QPointer<TaskEditorLogic> self(this);
    engine->stopRequested = false;
    try {
        co_await engine->runTo(node->id);
    } catch (...) {
        if (self)
            self->_announceRunState();
        throw;
    }
    if (self)
        self->_announceRunState();
}

QCoro::Task<> TaskEditorLogic::runSingle(std::shared_ptr<WorkflowNode> node)
{
    if (!_engine)
        co_return;
    // The single-node run keeps the engine and the model alive until it ends; a failure shows on the node.
    auto engine = _engine;
    auto diagram = _diagram;
    // Copied out of the recorder, which is destroyed when another workflow is opened. The copy
    // lives in the coroutine's frame, so the pointer passed below holds until the run ends. It is
    // null when no inputs are recorded for the node.
    std::optional<std::vector<std::pair<std::string, Value>>> last;
    if (_history) {
        if (const auto* inputs = _history->lastInputs(node->id))
            last = *inputs;
    }
    QPointer<TaskEditorLogic> self(this);
    co_await engine->runSingle(std::move(node), last ? &*last : nullptr);
    // The run panel lists the run it made.
    if (self)
        self->_announceRunState();
}

void TaskEditorLogic::requestStop()
{
    if (_engine)
        _engine->stopRequested = true;
}

bool TaskEditorLogic::save()
{
    return _save(false);
}

bool TaskEditorLogic::overwrite()
{
    return _save(true);
}

// Returns true without writing when no workflow is open, so true does not prove that a file was
// written. The canvas has to be stored before the task is saved, or the file would get the old
// document. When the save reports false, the snapshot is not renewed and the edits still count as
// unsaved.
bool TaskEditorLogic::_save(bool overwriteChanges)
{
    if (!_engine)
        return true;
    policy().clearExecutionResult();
    _storeDiagram();
    const bool saved = _task->save(overwriteChanges ? IfFileChanged::overwrite : IfFileChanged::fail);
    if (saved)
        _snapshotSaved();
    return saved;
}

// Changes only the workflow object in memory; writing the file is up to the caller.
void TaskEditorLogic::_storeDiagram()
{
    if (auto workflow = currentWorkflow())
        workflow->jsonContent = policy().serialize();
}

namespace {

// The task as its file holds it now.
WorkflowTaskPtr readAnew(const WorkflowTask& task)
{
    const std::string path = task.filePath();
    // Taken before the file is read: a change made in between shows at the next save.
    const auto stamp = readFileStamp(path);
    if (!stamp)
        throw Failure("任务文件已不存在: " + task.id + ".tsk");
    auto fresh = WorkflowTaskManager::readTaskFile(path);
    fresh->rememberFile(*stamp);
    fresh->listenAllTable();
    return fresh;
}

} // namespace

// bindTask opens the first workflow, and then the one wanted is opened if the task has it and it
// is not open already. An unknown id therefore leaves the first. The id is used because the new
// task holds other workflow objects than the old one.
void TaskEditorLogic::_rebind(std::shared_ptr<WorkflowTask> task, const std::string& workflowId)
{
    bindTask(std::move(task));
    if (auto workflow = _task->workflowById(workflowId); workflow && workflow != currentWorkflow())
        resetCurrentWorkflow(workflow);
    _snapshotSaved();
}

// Drops the screen's edits in favour of the file. Reading comes before any change, so a missing or
// unreadable file throws with the task, the list and the canvas still as they were. The list entry
// is found by comparing pointers, which requires _task to be still the old object.
void TaskEditorLogic::reloadFromFile()
{
    const auto workflow = currentWorkflow();
    auto fresh = readAnew(*_task);
    auto& tasks = WorkflowTaskManager::instance().tasks;
    std::replace(tasks.begin(), tasks.end(), _task, fresh);
    _rebind(std::move(fresh), workflow ? workflow->id : std::string());
}

void TaskEditorLogic::saveAsCopy()
{
    const auto workflow = currentWorkflow();
    // Puts the canvas into the task first, so that the copy made from its JSON contains the latest
    // edits.
    _storeDiagram();
    // Going through JSON gives a separate object that shares nothing with the task. It gets its
    // own id before it is saved, and it is saved before the task list is touched.
    auto copy = WorkflowTask::fromJson(_task->toJson());
    copy->id = genGUIDStr();
    copy->name = _task->name.value_or("") + "（副本）";
    copy->save();
    copy->listenAllTable();
    // The task itself keeps what the other program wrote; its object holds the screen's edits, so it is read anew.
    auto& tasks = WorkflowTaskManager::instance().tasks;
    WorkflowTaskPtr original;
    try {
        original = readAnew(*_task);
    } catch (const std::exception&) {
        // Removed or unreadable now: the list drops it, the copy stays.
    }
    // The old object in the list gives way to the one read anew, or is erased if reading failed.
    // If it was not in the list, only the copy is added. The search needs _task unchanged, so the
    // rebinding to the copy comes last.
    const auto at = std::find(tasks.begin(), tasks.end(), _task);
    if (at != tasks.end() && original)
        *at = original;
    else if (at != tasks.end())
        tasks.erase(at);
    tasks.push_back(copy);
    _rebind(std::move(copy), workflow ? workflow->id : std::string());
}

// Records what counts as saved. Canvas and task are kept as separate texts, because edits on the
// canvas do not show in the task until they are stored there.
void TaskEditorLogic::_snapshotSaved()
{
    _savedDocument = _engine ? _diagram->model.toDocument() : std::string();
    _savedTask = _task ? _task->toJson().dump() : std::string();
}

// Compares contents instead of tracking edits, so a change that is taken back counts as none. Each
// call serializes the task, and the model too while a workflow is open, so its cost grows with
// their size.
bool TaskEditorLogic::hasUnsavedChanges() const
{
    if (!_task)
        return false;
    if (_engine && _diagram->model.toDocument() != _savedDocument)
        return true;
    return _task->toJson().dump() != _savedTask;
}

void TaskEditorLogic::unselectNode()
{
    policy().setSelectedComponentId(std::nullopt);
}

void TaskEditorLogic::regWorkflowContext()
{
    if (_engine)
        WorkflowRunContext::registerCurrent(&_engine->workflowContext());
}

// Has to run before _engine is reset or replaced: the context is reached through the engine, and
// without one this does nothing.
void TaskEditorLogic::unRegWorkflowContext()
{
    if (_engine)
        WorkflowRunContext::unregisterCurrent(&_engine->workflowContext());
}

// The wish for the property panel follows the selection at each canvas update, so it replaces
// whatever setPropertyPanelWanted set before.
void TaskEditorLogic::onUpdate()
{
    _propertyPanelWanted = policy().selectedComponentId().has_value();
    Q_EMIT selectionChanged();
}

void TaskEditorLogic::onNodeDetail(const std::shared_ptr<WorkflowNode>& node)
{
    // Only checks that the node's plugin is known; nothing is shown.
    if (auto plugin = std::dynamic_pointer_cast<WorkflowNodePlugin>(node); plugin && plugin->pluginId)
        (void)WorkflowPluginManager::instance().getPlugin(*plugin->pluginId);
}

// The node is only created and prepared here; it reaches the canvas policy through
// startAddingNode.
std::shared_ptr<WorkflowNode> TaskEditorLogic::createNode(WorkflowNodeType type)
{
    auto node = WorkflowNode::newNode(type);
    if (type == WorkflowNodeType::ifCondition)
        node->name = "条件分支";
    node->buildRuntimeContext();
    return node;
}

void TaskEditorLogic::startAddingNode(std::shared_ptr<WorkflowNode> node)
{
    policy().setAddingNode(std::move(node));
    if (!save())
        throw Failure("保存任务失败");
}

// Saves the task directly and not through save(), so canvas edits not yet stored in the workflow
// stay out of the file.
void TaskEditorLogic::clearTable(const std::shared_ptr<DualSyncTable>& table)
{
    table->clearRecords();
    if (!_task->save())
        throw Failure("保存任务失败");
    Q_EMIT tablesChanged();
}

// Changes one side of the record, the cloud value or the local one, and does not save the task.
void TaskEditorLogic::setRecordValue(const std::shared_ptr<DualSyncTable>&, const std::shared_ptr<DataRecord>& record,
    const std::string& field, const std::string& value, bool cloud)
{
    if (cloud)
        record->setCloudFieldValue(field, value);
    else
        record->setLocalFieldValue(field, value);
    Q_EMIT tablesChanged();
}

bool TaskEditorLogic::workflowIsReady() const
{
    return _engine && _engine->workflow();
}

std::shared_ptr<WorkflowNode> TaskEditorLogic::selectedNode() const
{
    return _engine ? policy().selectedNode() : nullptr;
}

bool TaskEditorLogic::isNodeCanEdit() const
{
    auto node = selectedNode();
    return node && node->type() != WorkflowNodeType::start && node->type() != WorkflowNodeType::end;
}

// Needs both the wish and a selected node, so a wish left over from before shows nothing when no
// workflow is open.
bool TaskEditorLogic::isPropertyPanelVisible() const
{
    return _propertyPanelWanted && selectedNode();
}

void TaskEditorLogic::setPropertyPanelWanted(bool wanted)
{
    if (_propertyPanelWanted == wanted)
        return;
    _propertyPanelWanted = wanted;
    Q_EMIT panelsChanged();
}

bool TaskEditorLogic::datasetWindowVisible() const
{
    return _datasetWindowVisible && workflowIsReady();
}

// Compares and stores the wish, not what is visible. Set to true with no workflow open, it is
// kept, and datasetWindowVisible starts to return true once one is open.
void TaskEditorLogic::setDatasetWindowVisible(bool visible)
{
    if (_datasetWindowVisible == visible)
        return;
    _datasetWindowVisible = visible;
    Q_EMIT panelsChanged();
}

bool TaskEditorLogic::webViewVisible() const
{
    return _browser->webViewVisible() && workflowIsReady();
}

void TaskEditorLogic::setWebViewVisible(bool visible)
{
    _browser->setWebViewVisible(visible);
}

// True only in the engine's pause state, so it is false while running and without an engine.
bool TaskEditorLogic::canResumeRun() const
{
    return _engine && _engine->state() == EngineState::pause;
}

bool TaskEditorLogic::isRunning() const
{
    return _engine && _engine->state() == EngineState::running;
}

} // namespace tarnis
