// Stores and reads a large workflow: a diagram of 5,000 nodes and 5,000 links serialised to its document and read
// back into a fresh canvas model, then a task of 20 such workflows saved to its task file and loaded by a task store.
// Run with --figures to print one "name: value unit" line per figure; --document PATH also writes the document there,
// for scripts/bench.sh to time other JSON engines on the very same text.

#include "BenchDiagram.h"
#include "BenchSupport.h"
#include "files/AppDirs.h"
#include "common/HeapSettings.h"
#include "diagram/DiagramContext.h"
#include "registration/SerializerInitializer.h"
#include "task/WorkflowTask.h"
#include "task/WorkflowTaskManager.h"
#include "workflow/element/NodeSlot.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

using namespace tarnis;

namespace {

using bench::buildDiagram;
using bench::kNodes;
using bench::millisecondsSince;
using bench::resetPeakRss;
using bench::statusMb;

constexpr int kWorkflows = 20;

std::size_t nodeCount(const DiagramModel& model)
{
    std::size_t count = 0;
    for (const auto& [id, component] : model.componentMap()) {
        if (component->dataAs<WorkflowNode>())
            ++count;
    }
    return count;
}

bool check(bool condition, const char* what)
{
    if (!condition)
        std::fprintf(stderr, "unexpected result: %s\n", what);
    return condition;
}

} // namespace

int main(int argc, char** argv)
{
    restartWithHeapSettings(argv);
    bool figures = false;
    const char* documentPath = nullptr;
    // The document's figures are the best of several rounds: the first pays for cold caches and page faults, and a
    // busy machine lengthens single rounds at random.
    int rounds = 3;
    // For profiling the document alone, or just one direction of it: "--profile serialize" or "--profile
    // deserialize" repeats that one (rounds times) and times nothing else. "--from PATH" profiles reading that
    // document instead, without building the diagram, whose set-up would outweigh the reading in a profile.
    bool documentOnly = false;
    std::string profiled;
    const char* fromPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--figures") == 0)
            figures = true;
        else if (std::strcmp(argv[i], "--document") == 0 && i + 1 < argc)
            documentPath = argv[++i];
        else if (std::strcmp(argv[i], "--document-only") == 0)
            documentOnly = true;
        else if (std::strcmp(argv[i], "--profile") == 0 && i + 1 < argc)
            profiled = argv[++i];
        else if (std::strcmp(argv[i], "--from") == 0 && i + 1 < argc)
            fromPath = argv[++i];
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
    }
    QCoreApplication app(argc, argv);
    SerializerInitializer::init();

    if (profiled == "deserialize" && fromPath) {
        std::ifstream file(fromPath, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        for (int round = 0; round < rounds; ++round) {
            DiagramContext read;
            read.policySet.deserialize(text);
        }
        return 0;
    }

    DiagramContext source;
    buildDiagram(source.policySet);
    if (!check(source.model.linkMap().size() == static_cast<std::size_t>(kNodes), "links built"))
        return 1;

    std::string document;
    if (!profiled.empty()) {
        document = source.policySet.serialize();
        for (int round = 0; round < rounds; ++round) {
            if (profiled == "serialize") {
                document = source.policySet.serialize();
            } else {
                DiagramContext read;
                read.policySet.deserialize(document);
            }
        }
        return 0;
    }
    double serializeMs = 0;
    double deserializeMs = 0;
    std::unique_ptr<DiagramContext> target;
    for (int round = 0; round < rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        document = source.policySet.serialize();
        const double serialized = millisecondsSince(start);
        target = std::make_unique<DiagramContext>();
        start = std::chrono::steady_clock::now();
        target->policySet.deserialize(document);
        const double deserialized = millisecondsSince(start);
        serializeMs = round == 0 ? serialized : std::min(serializeMs, serialized);
        deserializeMs = round == 0 ? deserialized : std::min(deserializeMs, deserialized);
    }
    if (!check(nodeCount(target->model) == static_cast<std::size_t>(kNodes), "nodes read back")
        || !check(target->model.linkMap().size() == static_cast<std::size_t>(kNodes), "links read back"))
        return 1;

    if (documentOnly) {
        std::printf("diagram.serialize_5000_ms: %.1f ms\ndiagram.deserialize_5000_ms: %.1f ms\n", serializeMs,
            deserializeMs);
        return 0;
    }

    QTemporaryDir directory;
    if (!check(directory.isValid(), "temporary directory"))
        return 1;
    setApplicationDirectory(directory.path().toStdString());
    auto task = std::make_shared<WorkflowTask>(std::nullopt, std::string("基准"));
    for (int i = 0; i < kWorkflows; ++i) {
        auto workflow = task->newWorkflow();
        workflow->name = "流程 " + std::to_string(i + 1);
        workflow->jsonContent = document;
    }
    auto start = std::chrono::steady_clock::now();
    task->save();
    const double saveMs = millisecondsSince(start);
    task.reset();

    WorkflowTaskManager manager;
    const double rssBeforeLoadMb = statusMb("VmRSS");
    const bool peakReset = resetPeakRss();
    start = std::chrono::steady_clock::now();
    manager.loadTasks();
    const double loadMs = millisecondsSince(start);
    const double loadPeakMb = statusMb("VmHWM");
    if (!check(manager.tasks.size() == 1, "one task loaded")
        || !check(manager.tasks.front()->workflows().size() == static_cast<std::size_t>(kWorkflows), "workflows")
        || !check(manager.tasks.front()->workflows().back()->jsonContent == document, "document kept"))
        return 1;
    resetApplicationDirectory();

    std::printf("diagram.serialize_5000_ms: %.1f ms\n", serializeMs);
    std::printf("diagram.deserialize_5000_ms: %.1f ms\n", deserializeMs);
    std::printf("task.save_20x5000_ms: %.1f ms\n", saveMs);
    std::printf("task.load_20x5000_ms: %.1f ms\n", loadMs);
    // The whole process's peak while loading, the benchmark's own diagrams and document included.
    if (peakReset)
        std::printf("task.load_peak_rss_mb: %.1f MB\n", loadPeakMb);
    if (documentPath)
        std::ofstream(documentPath, std::ios::binary) << document;
    if (!figures)
        std::printf("(document %.2f MB, task file %.1f MB, %.1f MB resident before loading)\n",
            static_cast<double>(document.size()) / 1e6, static_cast<double>(document.size()) * kWorkflows / 1e6,
            rssBeforeLoadMb);
    return 0;
}
