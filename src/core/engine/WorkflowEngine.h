#pragma once

#include "common/Listeners.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnis {

struct NodeRunRecord;
class Workflow;
class WorkflowContext;
class WorkflowGraph;
class WorkflowNode;
class WorkflowTask;
using WorkflowNodePtr = std::shared_ptr<WorkflowNode>;

enum class EngineState { stopped, running, pause };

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
    // The node that failed last, while the engine is paused.
    WorkflowNodePtr failedNode() const;

    Listeners<EngineState> stateChanged;
    // Told after each node ran, with what the run log keeps of it; nothing is gathered while nobody listens.
    Listeners<const NodeRunRecord&> nodeRan;
    // The number of the pass running now (1 for the begin node's), kept over a resume.
    std::int64_t pass() const { return _pass; }

    void _changeState(EngineState state);

private:
    WorkflowGraph& _graph;
    std::shared_ptr<WorkflowTask> _task;
    std::shared_ptr<Workflow> _workflow;
    std::unique_ptr<WorkflowContext> _context;
    EngineState _state = EngineState::stopped;
    std::vector<WorkflowNodePtr> _queue;
    std::int64_t _pass = 0;
    std::vector<std::optional<std::string>> _logSecrets;
};

} // namespace tarnis
