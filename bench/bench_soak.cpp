// Soak: a loop workflow of compute-only nodes runs for a million node executions on the real engine, and resident
// memory is compared before and after, once a warm-up run has let the allocator and the caches settle. (After a
// shorter warm-up the heap still took one step of about 1 MB during the first long run and then stayed flat over
// four more million-execution runs: settling, not a leak.) One round:
// counter (operation) → variable write → variable read → text (string concatenation) → regex → object merge →
// table write (upsert on ten keys) → table read → table cursor reset → condition, whose first branch leads back to
// the counter while the count is below the limit and whose else branch leads to the end.
// Run with --figures to print one "name: value unit" line per figure.

#include "BenchSupport.h"
#include "common/HeapSettings.h"
#include "dataset/DataField.h"
#include "dataset/DualSyncTable.h"
#include "diagram/DiagramContext.h"
#include "engine/WorkflowEngine.h"
#include "engine/WorkflowLoader.h"
#include "node/WorkflowNodeCondition.h"
#include "node/WorkflowNodeEnd.h"
#include "node/WorkflowNodeObjectMerge.h"
#include "node/WorkflowNodeOperation.h"
#include "node/WorkflowNodeRegex.h"
#include "node/WorkflowNodeStringConcatenation.h"
#include "node/WorkflowNodeTable.h"
#include "node/WorkflowNodeVar.h"
#include "registration/SerializerInitializer.h"
#include "task/TaskVariables.h"
#include "task/WorkflowContext.h"
#include "task/WorkflowTask.h"
#include "workflow/element/ComparisonExpression.h"
#include "workflow/element/CompositeExpression.h"
#include "workflow/element/NodeSlot.h"
#include "workflow/param/WorkflowValueConfigNoteOutput.h"
#include "workflow/param/WorkflowValueConfigUserInput.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

using namespace tarnis;

namespace {

using bench::link;
using bench::place;
using bench::statusMb;

// Ten nodes per round, plus the begin and end nodes: a million executions.
constexpr long kNodesPerRound = 10;
constexpr long kRounds = 100'000;
constexpr long kWarmUpRounds = 30'000;
constexpr long kTableKeys = 10;

WorkflowValueConfigPtr outputOf(const WorkflowNodePtr& node, const std::string& path)
{
    return std::make_shared<WorkflowValueConfigNoteOutput>(node->id, path);
}

WorkflowParamPtr subParam(WorkflowNode& node, const std::string& name, DataType type, WorkflowValueConfigPtr source)
{
    auto param = node.inputParam()->newSubParam(std::move(source));
    param->name = name;
    param->valueType = type;
    return param;
}

struct SoakWorkflow {
    std::shared_ptr<WorkflowNodeOperation> counter;
    std::shared_ptr<WorkflowNodeTable> reader;
    WorkflowParamPtr limit;
    std::shared_ptr<WorkflowNodeEnd> end;
};

SoakWorkflow buildLoop(MyPolicySet& graph, const DualSyncTable& table)
{
    SoakWorkflow loop;
    // Adds 1 to its own previous output, which starts as the default 0.
    loop.counter = place<WorkflowNodeOperation>(graph, 300);
    loop.counter->left()->valueConfig = outputOf(loop.counter, "output");
    loop.counter->left()->defaultValue = "0";
    loop.counter->right()->inputValue = "1";

    auto write = place<WorkflowNodeVar>(graph, 600);
    write->operation = VarOperation::write;
    subParam(*write, "n", DataType::typeInteger, outputOf(loop.counter, "output"));

    auto read = place<WorkflowNodeVar>(graph, 900);
    subParam(*read, "n", DataType::typeInteger, std::make_shared<WorkflowValueConfigUserInput>());

    auto text = place<WorkflowNodeStringConcatenation>(graph, 1200);
    text->pattern = "第 {{n}} 轮";
    text->newInputParam(outputOf(read, "variables.n"))->name = "n";

    // The last digit of the round: the table's key, so that the table stays at ten records.
    auto regex = place<WorkflowNodeRegex>(graph, 1500);
    regex->source()->valueConfig = outputOf(text, "output");
    regex->regex()->inputValue = "(\\d)\\D*$";
    regex->format = "$1";
    regex->outField()->name = "slot";
    regex->setOutputParamValueType(false, DataType::typeString);

    auto merge = place<WorkflowNodeObjectMerge>(graph, 1800);
    subParam(*merge, "slot", DataType::typeObject, outputOf(regex, "output"));
    subParam(*merge, "text", DataType::typeString, outputOf(text, "output"));
    subParam(*merge, "n", DataType::typeInteger, outputOf(read, "variables.n"));

    auto upsert = place<WorkflowNodeTable>(graph, 2100);
    upsert->tableId = table.id();
    upsert->tableOperator = TableOperator::write;
    upsert->keyFields = {"slot"};
    upsert->inputParam()->valueConfig = outputOf(merge, "output");

    loop.reader = place<WorkflowNodeTable>(graph, 2400);
    loop.reader->tableId = table.id();
    loop.reader->tableOperator = TableOperator::read;

    auto reset = place<WorkflowNodeTable>(graph, 2700);
    reset->tableId = table.id();
    reset->tableOperator = TableOperator::cursorReset;

    auto condition = place<WorkflowNodeCondition>(graph, 3000);
    auto comparison = condition->outSlots[0]->expression->expressions[0];
    comparison->operatorValue = "lessThan";
    auto left = condition->inputParamFromId(comparison->left);
    left->valueType = DataType::typeNumber;
    left->valueConfig = outputOf(loop.counter, "output");
    loop.limit = condition->inputParamFromId(comparison->right);
    loop.limit->valueType = DataType::typeNumber;

    loop.end = place<WorkflowNodeEnd>(graph, 3300);
    link(graph, graph.startNode(), loop.counter);
    link(graph, loop.counter, write);
    link(graph, write, read);
    link(graph, read, text);
    link(graph, text, regex);
    link(graph, regex, merge);
    link(graph, merge, upsert);
    link(graph, upsert, loop.reader);
    link(graph, loop.reader, reset);
    link(graph, reset, condition);
    link(graph, condition, loop.counter, 0);
    link(graph, condition, loop.end, 1);
    return loop;
}

QCoro::Task<> runEngine(WorkflowEngine& engine, bool& ok, QEventLoop& loop)
{
    auto run = engine.execute(false);
    ok = co_await std::move(run);
    loop.quit();
}

// One run of `rounds` rounds; false when it did not end as the loop should.
bool runRounds(WorkflowEngine& engine, const SoakWorkflow& loop, const WorkflowTask& task, const DualSyncTable& table,
    long rounds)
{
    loop.limit->inputValue = std::to_string(rounds);
    bool ok = false;
    QEventLoop events;
    auto runner = runEngine(engine, ok, events);
    if (!runner.isReady())
        events.exec();
    const Value* count = engine.workflowContext().getNodeOutputData(loop.counter->id);
    const auto n = task.variables().variableWithName("n");
    return ok && count && (*count)["output"] == rounds && n && n->runtimeValue == rounds
        && table.recordCount() == static_cast<std::size_t>(kTableKeys)
        && loop.end->executionResult.state == NodeExecutionState::completed;
}

} // namespace

int main(int argc, char** argv)
{
    restartWithHeapSettings(argv);
    const bool figures = argc > 1 && std::strcmp(argv[1], "--figures") == 0;
    QCoreApplication app(argc, argv);
    SerializerInitializer::init();

    DiagramContext diagram;
    auto task = std::make_shared<WorkflowTask>();
    auto workflow = task->newWorkflow();
    task->variables().newVariable("n");
    auto table = task->newTable();
    for (const char* field : {"slot", "text", "n"})
        table->fields().push_back(std::make_shared<DataField>(field));
    WorkflowEngine engine(loadWorkflowDiagram(diagram, task, *workflow), task, workflow);
    WorkflowRunContext::registerCurrent(&engine.workflowContext());
    const SoakWorkflow loop = buildLoop(diagram.policySet, *table);

    if (!runRounds(engine, loop, *task, *table, kWarmUpRounds)) {
        std::fprintf(stderr, "the warm-up run did not run to its end\n");
        return 1;
    }
    const double rssStart = statusMb("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    const bool ok = runRounds(engine, loop, *task, *table, kRounds);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rssEnd = statusMb("VmRSS");
    WorkflowRunContext::unregisterCurrent(&engine.workflowContext());
    if (!ok) {
        std::fprintf(stderr, "the soak run did not run to its end\n");
        return 1;
    }

    const long executions = kNodesPerRound * kRounds + 2;
    std::printf("engine.soak_node_executions_per_s: %.0f 1/s\n", static_cast<double>(executions) / seconds);
    std::printf("engine.soak_rss_start_mb: %.1f MB\n", rssStart);
    std::printf("engine.soak_rss_end_mb: %.1f MB\n", rssEnd);
    std::printf("engine.soak_rss_growth_pct: %.2f %%\n", (rssEnd - rssStart) / rssStart * 100.0);
    if (!figures)
        std::printf("(%ld executions in %.3f s, after a warm-up of %ld)\n", executions, seconds,
            kNodesPerRound * kWarmUpRounds + 2);
    return 0;
}
