#pragma once

#include "common/Listeners.h"
#include "json/Value.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnis {

struct NodeRunRecord;
class RunLogWriter;
class Workflow;
class WorkflowContext;
class WorkflowGraph;
class WorkflowNode;
class WorkflowTask;
using WorkflowNodePtr = std::shared_ptr<WorkflowNode>;

enum class EngineState { stopped, running, pause };

// Why a run is paused: a node failed, it reached a node with a breakpoint, a single step ended, or it reached the
// node it was told to run to.
enum class PauseReason { none, failure, breakpoint, step, target };

namespace EngineStates {
const char* value(EngineState state);
const char* label(EngineState state);
} // namespace EngineStates

// Runs one workflow of a task on its graph (the live canvas model in the editor), pass by pass from the begin node: each pass runs the queued
// nodes in order, then their successors form the next pass. A failing node pauses the run; `execute(true)`
// continues it from the failed node. The stop request is read before each node and each pass.
class WorkflowEngine final {
public:
    // The graph holds the workflow's diagram, already loaded (see loadWorkflowDiagram); it must outlive the engine.
    WorkflowEngine(WorkflowGraph& graph, std::shared_ptr<WorkflowTask> task, std::shared_ptr<Workflow> workflow);
    ~WorkflowEngine();
    WorkflowEngine(const WorkflowEngine&) = delete;
    WorkflowEngine& operator=(const WorkflowEngine&) = delete;

    WorkflowContext& workflowContext();
    WorkflowGraph& graph() const { return _graph; }

    // True when the run ended or stopped on request, false when it paused on a failed node. Failures outside the
    // nodes' own runs (no begin node, a broken graph) stop the engine and are passed on.
    QCoro::Task<bool> execute(bool resume = false);
    void addNodesToQueue(const std::vector<WorkflowNodePtr>& nodes);
    // Writes the diagram back into the workflow and saves the task.
    bool saveWorkflow();

    EngineState state() const { return _state; }
    bool stopRequested = false;
    const std::vector<WorkflowNodePtr>& queue() const { return _queue; }
    const std::shared_ptr<WorkflowTask>& task() const { return _task; }
    const std::shared_ptr<Workflow>& workflow() const { return _workflow; }
    // The node that failed last, while the engine is paused after a failure.
    WorkflowNodePtr failedNode() const;

    // Debugging. A node whose `breakpoint` flag is set pauses the run before it runs; continuing (execute(true))
    // runs it. While paused, `step` runs the next node and pauses before the one after it; `runTo` runs (a fresh
    // run when not paused) and pauses before that node.
    PauseReason pauseReason() const { return _pauseReason; }
    // The node the run goes on with, while paused.
    WorkflowNodePtr nextNode() const;
    QCoro::Task<bool> step();
    QCoro::Task<bool> runTo(const std::string& nodeId);
    // The values the next node will receive, by input name (resolved now from the outputs stored so far).
    std::vector<std::pair<std::string, Value>> pendingInputs();
    // Runs one node on its own, its inputs taken from the node outputs as stored now; with `lastInputs` the inputs
    // that read other nodes' outputs take those values instead (those of its last execution). Told to `singleRan`
    // with pass 0; not part of a run.
    QCoro::Task<bool> runSingle(WorkflowNodePtr node, const std::vector<std::pair<std::string, Value>>* lastInputs);

    Listeners<EngineState> stateChanged;
    // Told when a run starts (false) or a paused run goes on (true), before its first node.
    Listeners<bool> runStarting;
    // Told after each node ran, with what the run log keeps of it; nothing is gathered while nobody listens and
    // no log is set.
    Listeners<const NodeRunRecord&> nodeRan;
    // Told after a node ran on its own (runSingle).
    Listeners<const NodeRunRecord&> singleRan;
    // The writer that gets every record (after the listeners), or null.
    void setRunLog(std::shared_ptr<RunLogWriter> writer) { _runLog = std::move(writer); }
    const std::shared_ptr<RunLogWriter>& runLog() const { return _runLog; }
    // The number of the pass running now (1 for the begin node's), kept over a resume.
    std::int64_t pass() const { return _pass; }

    void _changeState(EngineState state);

private:
    bool _logging() const { return _runLog || !nodeRan.empty(); }
    void _told(NodeRunRecord record);
    // Whether the run pauses before this node, and why.
    PauseReason _pauseBefore(const WorkflowNode& node, bool ranOne) const;

    WorkflowGraph& _graph;
    std::shared_ptr<WorkflowTask> _task;
    std::shared_ptr<Workflow> _workflow;
    std::unique_ptr<WorkflowContext> _context;
    EngineState _state = EngineState::stopped;
    std::vector<WorkflowNodePtr> _queue;
    std::int64_t _pass = 0;
    std::shared_ptr<RunLogWriter> _runLog;
    PauseReason _pauseReason = PauseReason::none;
    bool _stepping = false;
    std::optional<std::string> _target;
};

} // namespace tarnis
