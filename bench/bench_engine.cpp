// Runs a loop workflow on the real engine for a million node executions: begin → counter (operation) → text
// (string concatenation) → condition, whose first branch leads back to the counter while the count is below the
// limit and whose else branch leads to the end. Run with --figures to print one "name: value unit" line per figure,
// or with --plain to run only the loop without the log and print just its executions per second.

#include "BenchSupport.h"
#include "common/HeapSettings.h"
#include "diagram/DiagramContext.h"
#include "engine/RunHistory.h"
#include "engine/RunLog.h"
#include "engine/RunLogCoding.h"
#include "engine/RunLogWriter.h"
#include "engine/WorkflowEngine.h"
#include "engine/WorkflowLoader.h"
#include "node/WorkflowNodeCondition.h"
#include "node/WorkflowNodeEnd.h"
#include "node/WorkflowNodeOperation.h"
#include "node/WorkflowNodeStringConcatenation.h"
#include "registration/SerializerInitializer.h"
#include "task/WorkflowContext.h"
#include "task/WorkflowTask.h"
#include "workflow/element/ComparisonExpression.h"
#include "workflow/element/CompositeExpression.h"
#include "workflow/element/NodeSlot.h"
#include "workflow/param/WorkflowValueConfigNoteOutput.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

using namespace tarnis;

namespace {

using bench::link;
using bench::place;
using bench::statusMb;

// Three nodes per round, plus the begin and end nodes.
constexpr long kRounds = 333'333;
constexpr long kExecutions = 3 * kRounds + 2;

struct LoopWorkflow {
    std::shared_ptr<WorkflowNodeOperation> counter;
    std::shared_ptr<WorkflowNodeStringConcatenation> text;
    std::shared_ptr<WorkflowNodeCondition> condition;
    std::shared_ptr<WorkflowNodeEnd> end;
};

LoopWorkflow buildLoop(MyPolicySet& graph, long rounds)
{
    LoopWorkflow loop;
    // Adds 1 to its own previous output, which starts as the default 0.
    loop.counter = place<WorkflowNodeOperation>(graph, 300);
    loop.counter->left()->valueConfig = std::make_shared<WorkflowValueConfigNoteOutput>(loop.counter->id, "output");
    loop.counter->left()->defaultValue = "0";
    loop.counter->right()->inputValue = "1";

    loop.text = place<WorkflowNodeStringConcatenation>(graph, 600);
    loop.text->pattern = "第 {{n}} 轮";
    auto n = loop.text->newInputParam(std::make_shared<WorkflowValueConfigNoteOutput>(loop.counter->id, "output"));
    n->name = "n";

    loop.condition = place<WorkflowNodeCondition>(graph, 900);
    auto comparison = loop.condition->outSlots[0]->expression->expressions[0];
    comparison->operatorValue = "lessThan";
    auto left = loop.condition->inputParamFromId(comparison->left);
    left->valueType = DataType::typeNumber;
    left->valueConfig = std::make_shared<WorkflowValueConfigNoteOutput>(loop.counter->id, "output");
    auto right = loop.condition->inputParamFromId(comparison->right);
    right->valueType = DataType::typeNumber;
    right->inputValue = std::to_string(rounds);

    loop.end = place<WorkflowNodeEnd>(graph, 1200);
    link(graph, graph.startNode(), loop.counter);
    link(graph, loop.counter, loop.text);
    link(graph, loop.text, loop.condition);
    link(graph, loop.condition, loop.counter, 0);
    link(graph, loop.condition, loop.end, 1);
    return loop;
}

QCoro::Task<> runEngine(WorkflowEngine& engine, bool& ok, QEventLoop& loop)
{
    auto run = engine.execute(false);
    ok = co_await std::move(run);
    loop.quit();
}

// One run of the whole loop on a fresh workflow, with or without the run log (its lines formatted by the log's
// writer and written where nothing keeps them).
struct Outcome {
    bool ok = false;
    double seconds = 0;
    double rssGrowthMb = 0;
    // What one line of the log costs, apart from any thread: taking the record on the engine's path, and
    // formatting it on the writer's.
    double captureNs = 0;
    double formatNs = 0;
};

// This thread's processor time in nanoseconds: the per-line costs do not depend on what else the machine runs.
double threadNs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// Times taking and formatting the records of the loop's three nodes as the run left them, the way the log's writer
// does: taken as bytes on the engine's path, made into lines on the writer's thread.
void timeLogLine(const LoopWorkflow& loop, WorkflowContext& context, Outcome& outcome)
{
    constexpr int kTimes = 100'000;
    constexpr int kPerBatch = 1000;
    const WorkflowNode* nodes[] = {loop.counter.get(), loop.text.get(), loop.condition.get()};
    RunLogEncoder encoder;
    RunLogBytes bytes;
    // As the engine does: one reading of the counter per node.
    double start = threadNs();
    for (int i = 0; i < kTimes; ++i) {
        if (i % kPerBatch == 0) {
            bytes.clear();
            encoder.recheck();
        }
        for (const WorkflowNode* node : nodes) {
            const std::uint64_t now = runLogTicks();
            encoder.addNodeRunTicks(bytes, *node, context, i, now - 100, now);
        }
    }
    outcome.captureNs = (threadNs() - start) / (3.0 * kTimes);
    // One batch as the writer gets it, its nodes described and its time anchored in it.
    RunLogEncoder fresh;
    bytes.clear();
    RunLogEncoder::addAnchor(bytes);
    for (int i = 0; i < kPerBatch; ++i) {
        for (const WorkflowNode* node : nodes) {
            const std::uint64_t now = runLogTicks();
            fresh.addNodeRunTicks(bytes, *node, context, i, now - 100, now);
        }
    }
    RunLogFormatter formatter({});
    std::string text;
    std::vector<RunLogFormatter::Line> lines;
    start = threadNs();
    for (int i = 0; i < kTimes / kPerBatch; ++i) {
        text.clear();
        lines.clear();
        formatter.format(bytes.view(), text, lines);
    }
    outcome.formatNs = (threadNs() - start) / (3.0 * kTimes);
}

Outcome runLoop(bool logged)
{
    DiagramContext diagram;
    auto task = std::make_shared<WorkflowTask>();
    auto workflow = task->newWorkflow();
    WorkflowEngine engine(loadWorkflowDiagram(diagram, task, *workflow), task, workflow);
    WorkflowRunContext::registerCurrent(&engine.workflowContext());
    const LoopWorkflow loop = buildLoop(diagram.policySet, kRounds);
    // The log as `tarnis-run --log` keeps it: through the run history's recorder, without a history file.
    std::unique_ptr<RunHistoryRecorder> recorder;
    if (logged) {
        recorder = std::make_unique<RunHistoryRecorder>(engine, "bench");
        recorder->setWritesHistory(false);
        recorder->addExtraOutput({RunLogWriter::openFile("/dev/null"), true, true, 0});
    }

    Outcome outcome;
    const double rssBefore = statusMb("VmRSS");
    bool ok = false;
    QEventLoop events;
    const auto start = std::chrono::steady_clock::now();
    auto runner = runEngine(engine, ok, events);
    if (!runner.isReady())
        events.exec();
    // The run is done when its log is written: the recorder ends the run's log with the run, waiting for it.
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.rssGrowthMb = statusMb("VmRSS") - rssBefore;
    if (logged)
        timeLogLine(loop, engine.workflowContext(), outcome);
    WorkflowRunContext::unregisterCurrent(&engine.workflowContext());
    const Value* count = engine.workflowContext().getNodeOutputData(loop.counter->id);
    outcome.ok = ok && count && (*count)["output"] == kRounds
        && loop.end->executionResult.state == NodeExecutionState::completed;
    return outcome;
}

} // namespace

int main(int argc, char** argv)
{
    restartWithHeapSettings(argv);
    const bool figures = argc > 1 && std::strcmp(argv[1], "--figures") == 0;
    const bool plainOnly = argc > 1 && std::strcmp(argv[1], "--plain") == 0;
    // The logged loop alone, for profiling what the log costs the engine.
    if (argc > 1 && std::strcmp(argv[1], "--logged") == 0) {
        QCoreApplication app(argc, argv);
        SerializerInitializer::init();
        const Outcome logged = runLoop(true);
        std::printf("engine.logged_executions_per_s: %.0f 1/s\n", static_cast<double>(kExecutions) / logged.seconds);
        return logged.ok ? 0 : 1;
    }
    QCoreApplication app(argc, argv);
    SerializerInitializer::init();

    if (plainOnly) {
        // Alternated with a peer engine's run of the same loop by scripts/bench.sh.
        const Outcome plain = runLoop(false);
        if (!plain.ok) {
            std::fprintf(stderr, "the loop did not run to its end\n");
            return 1;
        }
        std::printf("engine.node_executions_per_s: %.0f 1/s\n", static_cast<double>(kExecutions) / plain.seconds);
        return 0;
    }
    // Best of five each, alternately, so that a busy moment of a shared machine weighs on neither alone: the logged
    // loop keeps two threads busy and is the likelier of the two to meet one.
    Outcome plain;
    Outcome logged;
    for (int round = 0; round < 5; ++round) {
        const Outcome plainRun = runLoop(false);
        const Outcome loggedRun = runLoop(true);
        if (!plainRun.ok || !loggedRun.ok) {
            std::fprintf(stderr, "the loop did not run to its end\n");
            return 1;
        }
        if (round == 0 || plainRun.seconds < plain.seconds)
            plain = plainRun;
        if (round == 0 || loggedRun.seconds < logged.seconds)
            logged = loggedRun;
    }
    std::printf("engine.node_executions_per_s: %.0f 1/s\n", static_cast<double>(kExecutions) / plain.seconds);
    std::printf("engine.logged_vs_plain: %.2f ratio\n", plain.seconds / logged.seconds);
    std::printf("engine.peak_rss_mb: %.1f MB\n", statusMb("VmHWM"));
    std::printf("engine.rss_growth_mb: %.1f MB\n", plain.rssGrowthMb);
    std::printf("engine.logged_rss_growth_mb: %.1f MB\n", logged.rssGrowthMb);
    std::printf("engine.log_capture_ns: %.0f ns\n", logged.captureNs);
    std::printf("engine.log_format_ns: %.0f ns\n", logged.formatNs);
    if (!figures)
        std::printf("(%ld executions in %.3f s; %.3f s with the run log)\n", kExecutions, plain.seconds, logged.seconds);
    return 0;
}
