#include "engine/WorkflowEngine.h"

#include "common/Failure.h"
#include "diagram/WorkflowGraph.h"
#include "engine/RunLog.h"
#include "task/WorkflowContext.h"
#include "task/WorkflowTask.h"
#include "workflow/element/WorkflowNode.h"

#include <QElapsedTimer>
#include <qcoro/qcorotimer.h>

#include <chrono>

namespace tarnis {

namespace {

// About one frame: the user interface stays fluid while compute-only nodes run back to back.
constexpr qint64 kYieldIntervalMs = 15;

} // namespace

namespace EngineStates {

const char* value(EngineState state)
{
    switch (state) {
    case EngineState::stopped:
        return "stopped";
    case EngineState::running:
        return "running";
    case EngineState::pause:
        return "pause";
    }
    return "stopped";
}

const char* label(EngineState state)
{
    switch (state) {
    case EngineState::stopped:
        return "停止";
    case EngineState::running:
        return "运行";
    case EngineState::pause:
        return "暂停";
    }
    return "停止";
}

} // namespace EngineStates

WorkflowEngine::WorkflowEngine(
    WorkflowGraph& graph, std::shared_ptr<WorkflowTask> task, std::shared_ptr<Workflow> workflow)
    : _graph(graph)
    , _task(std::move(task))
    , _workflow(std::move(workflow))
{
}

WorkflowEngine::~WorkflowEngine() = default;

WorkflowContext& WorkflowEngine::workflowContext()
{
    if (!_context)
        _context = std::make_unique<WorkflowContext>(_task, _graph);
    return *_context;
}

void WorkflowEngine::addNodesToQueue(const std::vector<WorkflowNodePtr>& nodes)
{
    _queue.insert(_queue.end(), nodes.begin(), nodes.end());
}

void WorkflowEngine::_changeState(EngineState state)
{
    _state = state;
    if (state == EngineState::stopped)
        stopRequested = false;
    stateChanged.notify(state);
}

WorkflowNodePtr WorkflowEngine::failedNode() const
{
    if (_state != EngineState::pause || _queue.empty())
        return nullptr;
    return _queue.front();
}

QCoro::Task<bool> WorkflowEngine::execute(bool resume)
{
    WorkflowContext& context = workflowContext();
    try {
        if (!resume) {
            context.clearExecutionResult();
            auto begin = context.startNode();
            if (!begin)
                throw Failure("缺少开始节点");
            _queue.clear();
            _queue.push_back(std::move(begin));
            _pass = 0;
        }
        _changeState(EngineState::running);
        if (!nodeRan.empty())
            _logSecrets = runLogSecrets();
        // Nodes that finish without waiting would keep the event loop from running for the whole run: the stop
        // button, repaints and queued node events would all wait. Hand control back every few milliseconds.
        QElapsedTimer sinceYield;
        sinceYield.start();
        NodeSet next;
        while (!_queue.empty() && !stopRequested) {
            next.clear();
            // A resumed pass keeps its number: it is the pass that paused.
            if (!resume || _pass == 0)
                ++_pass;
            resume = false;
            // The pass runs over a snapshot: nodes run asynchronously and the queue may be looked at meanwhile.
            const std::vector<WorkflowNodePtr> pass = _queue;
            std::size_t executed = 0;
            bool failed = false;
            for (const auto& node : pass) {
                if (sinceYield.elapsed() >= kYieldIntervalMs) {
                    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                    sinceYield.restart();
                }
                if (stopRequested)
                    break;
                const auto startedAt = std::chrono::system_clock::now();
                QElapsedTimer took;
                took.start();
                const bool ok = co_await node->execute(context);
                if (!nodeRan.empty())
                    nodeRan.notify(recordNodeRun(*node, context, _pass, startedAt,
                        std::chrono::microseconds(took.nsecsElapsed() / 1000), _logSecrets));
                if (!ok) {
                    // Paused, not stopped: a pending stop request survives until the next run sees it.
                    _state = EngineState::pause;
                    stateChanged.notify(_state);
                    failed = true;
                    break;
                }
                ++executed;
                _graph.getNextEffectiveNodes(node->id, next);
            }
            // Executed nodes are the front of the queue, in order.
            _queue.erase(_queue.begin(), _queue.begin() + static_cast<std::ptrdiff_t>(executed));
            if (failed)
                co_return false;
            _queue.insert(_queue.end(), next.items().begin(), next.items().end());
        }
        _changeState(EngineState::stopped);
        co_return true;
    } catch (...) {
        _changeState(EngineState::stopped);
        throw;
    }
}

bool WorkflowEngine::saveWorkflow()
{
    _workflow->jsonContent = _graph.serialize();
    return _task->save();
}

} // namespace tarnis
