// One five-node compute workflow run once per input row, as `tarnis-run --input` runs it: begin → variable read →
// operation (数量 × 单价) → string concatenation → variable write, over CSV files of 10,000 and 100,000 rows, every
// row's JSON line written to /dev/null. Run with --figures to print one "name: value unit" line per figure.

#include "BenchSupport.h"
#include "common/HeapSettings.h"
#include "diagram/DiagramContext.h"
#include "engine/BatchRun.h"
#include "engine/WorkflowEngine.h"
#include "engine/WorkflowLoader.h"
#include "files/FileIO.h"
#include "node/WorkflowNodeOperation.h"
#include "node/WorkflowNodeStringConcatenation.h"
#include "node/WorkflowNodeVar.h"
#include "registration/SerializerInitializer.h"
#include "task/WorkflowContext.h"
#include "task/WorkflowTask.h"
#include "workflow/param/WorkflowValueConfigNoteOutput.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

using namespace tarnis;

namespace {

using bench::link;
using bench::place;
using bench::statusMb;

// Binds a parameter to a value inside another node's output. The binding holds the node's id and
// not the node, so the source has to be placed first.
WorkflowValueConfigPtr from(const WorkflowNodePtr& node, const std::string& path)
{
    return std::make_shared<WorkflowValueConfigNoteOutput>(node->id, path);
}

// Declares the task's variables, places the five-node chain after the graph's own start node and
// links it in running order. Values travel by the bindings and control by the links, so a new step
// needs both.
void buildWorkflow(WorkflowTask& task, MyPolicySet& graph)
{
    for (const char* name : {"数量", "单价", "名称", "总价"}) {
        auto variable = task.variables().newVariable(name);
        variable->valueType = std::strcmp(name, "名称") == 0 ? DataType::typeString : DataType::typeNumber;
    }
    auto read = place<WorkflowNodeVar>(graph, 300);
    for (const char* name : {"数量", "单价", "名称"})
        read->newInputParam()->name = name;
    auto product = place<WorkflowNodeOperation>(graph, 600);
    product->numOperator = NumOperator::times;
    product->left()->valueConfig = from(read, "variables.数量");
    product->right()->valueConfig = from(read, "variables.单价");
    auto text = place<WorkflowNodeStringConcatenation>(graph, 900);
    // The names in braces match the two parameters added below; rename them together.
    text->pattern = "{{名称}}: {{总价}}";
    text->newInputParam(from(read, "variables.名称"))->name = "名称";
    text->newInputParam(from(product, "output"))->name = "总价";
    auto keep = place<WorkflowNodeVar>(graph, 1200);
    keep->operation = VarOperation::write;
    keep->newInputParam(from(product, "output"))->name = "总价";
    link(graph, graph.startNode(), read);
    link(graph, read, product);
    link(graph, product, text);
    link(graph, text, keep);
}

std::string rowsCsv(long rows)
{
    std::string text = "编号,名称,数量,单价\n";
    // Quantities cycle through 0 to 16 at a fixed price of 2.5: row 20 has 20 % 17 = 3 and a total
    // of 7.5, while row 17 has quantity 0 and total 0.
    for (long i = 1; i <= rows; ++i)
        text += std::to_string(i) + ",商品" + std::to_string(i) + "," + std::to_string(i % 17) + ",2.5\n";
    return text;
}

// Stores the summary before ending the event loop, so the caller finds it filled once exec()
// returns. All three arguments are references and must outlive the coroutine.
QCoro::Task<> runBatch(BatchRun& batch, BatchSummary& summary, QEventLoop& loop)
{
    auto running = batch.run();
    summary = co_await std::move(running);
    loop.quit();
}

struct Outcome {
    BatchSummary summary;
    double seconds = 0;
    double rssMb = 0;
};

// Writes the input file and opens the batch before the clock starts, so the seconds cover the run
// alone. Resident memory is read while the batch still exists.
Outcome runRows(WorkflowEngine& engine, const QTemporaryDir& dir, long rows)
{
    const std::string input = dir.filePath(QString("rows-%1.csv").arg(rows)).toStdString();
    writeTextFileAtomically(input, rowsCsv(rows));
    BatchOptions options;
    options.input = input;
    options.output = "/dev/null";
    options.keyField = "编号";
    BatchRun batch(engine, options);
    batch.open();
    Outcome outcome;
    QEventLoop events;
    const auto start = std::chrono::steady_clock::now();
    auto runner = runBatch(batch, outcome.summary, events);
    // A batch that finishes without suspending has already called quit(), which does nothing on a
    // loop not yet running; entering exec() then would wait forever.
    if (!runner.isReady())
        events.exec();
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.rssMb = statusMb("VmRSS");
    return outcome;
}

} // namespace

int main(int argc, char** argv)
{
    restartWithHeapSettings(argv);
    const bool figures = argc > 1 && std::strcmp(argv[1], "--figures") == 0;
    QCoreApplication app(argc, argv);
    SerializerInitializer::init();
    QTemporaryDir dir;

    DiagramContext diagram;
    auto task = std::make_shared<WorkflowTask>();
    auto workflow = task->newWorkflow();
    WorkflowEngine engine(loadWorkflowDiagram(diagram, task, *workflow), task, workflow);
    WorkflowRunContext::registerCurrent(&engine.workflowContext());
    // Fills the same diagram the engine was built on, so it has to happen before the first run.
    buildWorkflow(*task, diagram.policySet);

    // The smaller run goes first: both share one process and engine, and memory left by the larger
    // would otherwise show in the 10,000-row figure.
    const Outcome small = runRows(engine, dir, 10'000);
    const Outcome large = runRows(engine, dir, 100'000);
    WorkflowRunContext::unregisterCurrent(&engine.workflowContext());
    if (small.summary.ended != 10'000 || large.summary.ended != 100'000) {
        std::fprintf(stderr, "not every row ran to its end (%lld, %lld)\n",
            static_cast<long long>(small.summary.ended), static_cast<long long>(large.summary.ended));
        return 1;
    }
    // Taken from the larger run alone: 4 s would give 25,000 rows per second.
    std::printf("batch.rows_per_s: %.0f 1/s\n", 100'000.0 / large.seconds);
    std::printf("batch.rss_after_10k_rows_mb: %.1f MB\n", small.rssMb);
    std::printf("batch.rss_after_100k_rows_mb: %.1f MB\n", large.rssMb);
    // The peak spans the whole process, including the CSV text built in memory for each run.
    std::printf("batch.peak_rss_mb: %.1f MB\n", statusMb("VmHWM"));
    if (!figures)
        std::printf("(10,000 rows in %.3f s; 100,000 rows in %.3f s)\n", small.seconds, large.seconds);
    return 0;
}
