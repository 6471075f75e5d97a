// Reading and writing the stores leaves every byte as it was: diagram documents and task files, from the fixtures,
// from a sample written before the stores were reworked, and freshly built like the benchmark's.
#include "BenchDiagram.h"
#include "core/engine/EngineFixture.h"
#include "core/engine/FixtureTasks.h"

#include "files/AppDirs.h"
#include "files/FileIO.h"
#include "task/WorkflowTaskManager.h"

#include <QFile>

using namespace tarnis;

namespace {

constexpr const char* kSampleTaskId = "de3fee19-e546-43ae-b868-c48ed941b5d1";

struct StoredTask {
    const char* name;
    std::string relativePath;
};

const std::vector<StoredTask>& storedTasks()
{
    static const std::vector<StoredTask> tasks = {
        {"collect", std::string("tasks/") + test::kCollectTaskId + ".tsk"},
        {"fail", std::string("tasks/") + test::kFailTaskId + ".tsk"},
        {"input", std::string("tasks/") + test::kInputTaskId + ".tsk"},
        {"browser", std::string("tasks/") + test::kBrowserTaskId + ".tsk"},
        // Written by the earlier stores: odd numbers, escapes, control characters, text beyond the BMP.
        {"sample", std::string("stores/") + kSampleTaskId + ".tsk"},
    };
    return tasks;
}

std::string benchDocument(int nodes)
{
    DiagramContext diagram;
    std::vector<WorkflowNodePtr> placed;
    for (int i = 0; i < nodes; ++i) {
        auto node = bench::makeNode(i);
        diagram.policySet.addNode(node, DiagramPoint {300.0 * (i % 100) + 0.1 * i, 200.0 * (i / 100) - 1e-7 * i});
        placed.push_back(std::move(node));
    }
    for (int i = 0; i < nodes; ++i)
        diagram.policySet.connectPorts(placed[static_cast<std::size_t>(i)]->allOutSlots().at(0)->id,
            placed[static_cast<std::size_t>((i + 1) % nodes)]->inSlot->id);
    return diagram.policySet.serialize();
}

// Equal bytes; otherwise where they first differ, not the whole of two large texts.
testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected)
{
    if (actual == expected)
        return testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    const std::size_t from = at < 40 ? 0 : at - 40;
    return testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                       << ", first difference at byte " << at << ":\n  actual   …"
                                       << actual.substr(from, 120) << "\n  expected …" << expected.substr(from, 120);
}

std::string roundTripDocument(const std::string& document)
{
    DiagramContext diagram;
    diagram.policySet.deserialize(document);
    return diagram.policySet.serialize();
}

// Loads the task file through the task store and saves it again; the bytes written.
std::string loadAndSave(const std::string& fileName, const std::string& text)
{
    const std::string directory = WorkflowTaskManager::getTaskPath();
    writeTextFileAtomically(joinPath(directory, fileName), text);
    WorkflowTaskManager manager;
    manager.loadTasks();
    EXPECT_EQ(manager.tasks.size(), 1u);
    if (manager.tasks.empty())
        return {};
    manager.tasks.front()->save();
    const std::string saved = readTextFile(joinPath(directory, fileName));
    QFile::remove(QString::fromStdString(joinPath(directory, fileName)));
    return saved;
}

} // namespace

TEST(StoredBytes, taskFiles_loadAndSaveUnchanged)
{
    test::TempAppDir dir;
    for (const auto& task : storedTasks()) {
        const std::string stored = test::fixture(task.relativePath);
        const std::string fileName = task.relativePath.substr(task.relativePath.find('/') + 1);
        // Only the value sources that reading fills in may change.
        EXPECT_TRUE(sameBytes(loadAndSave(fileName, stored), test::asReadBack(stored))) << task.name;
    }
}

TEST(StoredBytes, diagramDocuments_readAndWriteUnchanged)
{
    std::vector<std::pair<std::string, std::string>> documents = {
        {"sample", test::fixture("stores/bench-sample.json")}};
    for (const auto& task : storedTasks()) {
        // A plugin node reads back with the parameters of the plugin registered at the time, which other tests change.
        if (std::string(task.name) == "browser")
            continue;
        const Value stored = Value::parse(test::fixture(task.relativePath));
        for (const auto& workflow : stored["workflows"]) {
            const auto& content = workflow["jsonContent"].get_ref<const std::string&>();
            if (!content.empty())
                documents.emplace_back(std::string(task.name) + " " + workflow["name"].get<std::string>(), content);
        }
    }
    ASSERT_GE(documents.size(), 5u);
    for (const auto& [name, document] : documents)
        EXPECT_TRUE(sameBytes(roundTripDocument(document), test::asReadBack(document))) << name;
}

// Written anew by the current code, a document must still be exactly what the JSON library writes for its value, and
// read back as any stored document does.
TEST(StoredBytes, freshBenchDiagram_isCanonicalAndReadsBack)
{
    const std::string document = benchDocument(120);
    EXPECT_TRUE(sameBytes(document, Value::parse(document).dump()));
    EXPECT_TRUE(sameBytes(roundTripDocument(document), test::asReadBack(document)));
}

TEST(StoredBytes, freshTaskFile_isCanonicalAndKeepsItsDocuments)
{
    test::TempAppDir dir;
    const std::string document = benchDocument(40);
    WorkflowTask task(std::string("44444444-4444-4444-8444-444444444444"), std::string("基准"));
    for (int i = 0; i < 3; ++i) {
        auto workflow = task.newWorkflow();
        workflow->name = "流程 " + std::to_string(i + 1);
        workflow->jsonContent = document;
    }
    task.newWorkflow(); // never saved: no document yet
    ASSERT_TRUE(task.save());
    const std::string path = joinPath(WorkflowTaskManager::getTaskPath(), task.id + ".tsk");
    const std::string text = readTextFile(path);
    EXPECT_TRUE(sameBytes(text, Value::parse(text).dump(-1, ' ', false, Value::error_handler_t::replace)));
    EXPECT_TRUE(sameBytes(text, task.toJson().dump()));
    EXPECT_TRUE(sameBytes(loadAndSave(task.id + ".tsk", text), text));
}
