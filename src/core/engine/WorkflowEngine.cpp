#include "engine/WorkflowEngine.h"

#include "common/Failure.h"
#include "diagram/WorkflowGraph.h"
#include "engine/RunLog.h"
#include "engine/RunLogWriter.h"
#include "task/WorkflowContext.h"
#include "task/WorkflowTask.h"
#include "workflow/element/WorkflowNode.h"
#include "workflow/param/WorkflowParam.h"
#include "workflow/param/WorkflowValueConfig.h"

#include <QElapsedTimer>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <unordered_map>

namespace tarnis {

namespace {

// About one frame: the user interface stays fluid while compute-only nodes run back to back.
constexpr std::int64_t kYieldIntervalMs = 15;

// Milliseconds of a monotonic clock, read once per node: the coarse clock costs a fraction of the precise one and its
// few milliseconds of grain are plenty for pacing.
std::int64_t paceClockMs()
{
#ifdef CLOCK_MONOTONIC_COARSE
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
#else
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
#endif
}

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
    if (state == EngineState::stopped && _runLog)
        _runLog->publish();
    if (state == EngineState::stopped)
        stopRequested = false;
    stateChanged.notify(state);
}

WorkflowNodePtr WorkflowEngine::failedNode() const
{
    if (_pauseReason != PauseReason::failure)
        return nullptr;
    return nextNode();
}

WorkflowNodePtr WorkflowEngine::nextNode() const
{
    if (_state != EngineState::pause || _queue.empty())
        return nullptr;
    return _queue.front();
}

void WorkflowEngine::_told(NodeRunRecord record)
{
    nodeRan.notify(record);
    if (_runLog)
        _runLog->add(record);
}

PauseReason WorkflowEngine::_pauseBefore(const WorkflowNode& node, bool ranOne) const
{
    if (_target && node.id == *_target)
        return PauseReason::target;
    if (node.breakpoint)
        return PauseReason::breakpoint;
    if (_stepping && ranOne)
        return PauseReason::step;
    return PauseReason::none;
}

QCoro::Task<bool> WorkflowEngine::step()
{
    if (_state != EngineState::pause)
        co_return false;
    _stepping = true;
    co_return co_await execute(true);
}

QCoro::Task<bool> WorkflowEngine::runTo(const std::string& nodeId)
{
    if (_state == EngineState::running)
        co_return false;
    _target = nodeId;
    co_return co_await execute(_state == EngineState::pause);
}

std::vector<std::pair<std::string, Value>> WorkflowEngine::pendingInputs()
{
    std::vector<std::pair<std::string, Value>> inputs;
    const WorkflowNodePtr node = nextNode();
    if (!node || !node->inputParam())
        return inputs;
    // The same resolution the node's run starts with; it runs again then, so nothing is lost by doing it now.
    try {
        node->resolveParamValue(workflowContext(), *node->inputParam());
    } catch (...) {
    }
    for (const auto& input : node->inputParam()->subParams()) {
        if (!input->runtimeValue.is_null())
            inputs.emplace_back(input->name, input->runtimeValue);
    }
    return inputs;
}

QCoro::Task<bool> WorkflowEngine::runSingle(
    WorkflowNodePtr node, const std::vector<std::pair<std::string, Value>>* lastInputs)
{
    WorkflowContext& context = workflowContext();
    std::unordered_map<const WorkflowParam*, Value> pinned;
    if (lastInputs && node->inputParam()) {
        for (const auto& input : node->inputParam()->subParams()) {
            const auto& config = input->valueConfig;
            if (!config || config->valueSource() != WorkflowParamValueSource::fromNodeOutput)
                continue;
            for (const auto& [name, value] : *lastInputs) {
                if (name == input->name)
                    pinned[input.get()] = value;
            }
        }
    }
    context.pinInputs(std::move(pinned));
    const auto startedAt = std::chrono::system_clock::now();
    QElapsedTimer took;
    took.start();
    bool ok = false;
    try {
        ok = co_await node->execute(context);
    } catch (...) {
        context.pinInputs({});
        throw;
    }
    context.pinInputs({});
    if (!singleRan.empty())
        singleRan.notify(
            recordNodeRun(*node, context, 0, startedAt, std::chrono::microseconds(took.nsecsElapsed() / 1000)));
    co_return ok;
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
        _pauseReason = PauseReason::none;
        runStarting.notify(resume);
        _changeState(EngineState::running);
        // Nodes that finish without waiting would keep the event loop from running for the whole run: the stop
        // button, repaints and queued node events would all wait. Hand control back every few milliseconds.
        std::int64_t lastYield = paceClockMs();
        // Records timed by the counter need an anchor in the same writer before them.
        const RunLogWriter* anchored = nullptr;
        // Where the last logged node ended, while nodes follow one another without waiting in between: the next
        // starts there, which saves a reading of the counter per node at the price of the engine's own step
        // between the two (well under a microsecond) counting to the next node.
        std::uint64_t lastEnded = 0;
        if (_runLog) {
            _runLog->anchor();
            anchored = _runLog.get();
        }
        const auto wallOrigin = std::chrono::system_clock::now();
        const auto steadyOrigin = std::chrono::steady_clock::now();
        NodeSet next;
        // The pass runs over a snapshot: nodes run asynchronously and the queue may be looked at meanwhile. The
        // snapshot's buffer serves every pass.
        std::vector<WorkflowNodePtr> pass;
        // The node a resumed run goes on with is not paused before again: the run already stopped there.
        bool ranOne = false;
        bool checkPause = !resume;
        while (!_queue.empty() && !stopRequested) {
            next.clear();
            // A resumed pass keeps its number: it is the pass that paused.
            if (!resume || _pass == 0)
                ++_pass;
            resume = false;
            pass.assign(_queue.begin(), _queue.end());
            std::size_t executed = 0;
            PauseReason paused = PauseReason::none;
            for (const auto& node : pass) {
                if (paceClockMs() - lastYield >= kYieldIntervalMs) {
                    // What the log took meanwhile goes to its writer: a run of compute nodes hands it over this often.
                    if (_runLog) {
                        _runLog->anchor();
                        anchored = _runLog.get();
                        _runLog->publish();
                    }
                    lastEnded = 0;
                    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                    lastYield = paceClockMs();
                }
                if (stopRequested) {
                    if (_logging()) {
                        for (std::size_t i = executed; i < pass.size(); ++i)
                            _told(recordStoppedNode(*pass[i], _pass));
                    }
                    break;
                }
                if (checkPause) {
                    paused = _pauseBefore(*node, ranOne);
                    if (paused != PauseReason::none)
                        break;
                }
                checkPause = true;
                // Only a logged run pays for reading the clocks. Without listeners the log's writer takes the record
                // straight into its batch, timed by the counter, which it turns into time itself.
                const bool logging = _logging();
                const bool ticking = logging && nodeRan.empty() && _runLog.get() == anchored;
                std::chrono::steady_clock::time_point began;
                std::uint64_t beganTicks = 0;
                if (ticking)
                    beganTicks = lastEnded != 0 ? lastEnded : runLogTicks();
                else if (logging)
                    began = std::chrono::steady_clock::now();
                bool ok = false;
                if (node->stepWaits()) {
                    // The log is written before a node that may take long, so a run that dies there keeps it.
                    if (_runLog)
                        _runLog->publish();
                    ok = co_await node->execute(context);
                } else {
                    ok = node->executeNow(context);
                }
                if (ticking) {
                    lastEnded = runLogTicks();
                    _runLog->addNodeRunTicks(*node, context, _pass, beganTicks, lastEnded);
                } else if (logging) {
                    lastEnded = 0;
                    // The wall time of the start follows from the run's origin: one clock read before, one after.
                    const auto ended = std::chrono::steady_clock::now();
                    const auto startedAt = wallOrigin
                        + std::chrono::duration_cast<std::chrono::system_clock::duration>(began - steadyOrigin);
                    const auto duration = std::chrono::duration_cast<std::chrono::microseconds>(ended - began);
                    _told(recordNodeRun(*node, context, _pass, startedAt, duration));
                }
                ranOne = true;
                if (!ok) {
                    paused = PauseReason::failure;
                    break;
                }
                ++executed;
                _graph.getNextEffectiveNodes(*node, next);
            }
            // Executed nodes are the front of the queue, in order.
            _queue.erase(_queue.begin(), _queue.begin() + static_cast<std::ptrdiff_t>(executed));
            if (paused != PauseReason::none) {
                // Paused, not stopped: a pending stop request survives until the next run sees it.
                _pauseReason = paused;
                _stepping = false;
                if (paused == PauseReason::target)
                    _target.reset();
                _state = EngineState::pause;
                if (_runLog)
                    _runLog->publish();
                stateChanged.notify(_state);
                co_return false;
            }
            _queue.insert(_queue.end(), next.items().begin(), next.items().end());
        }
        _stepping = false;
        _target.reset();
        _changeState(EngineState::stopped);
        co_return true;
    } catch (...) {
        _stepping = false;
        _target.reset();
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
