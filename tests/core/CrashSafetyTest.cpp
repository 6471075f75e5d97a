// A saver process is killed with SIGKILL at random moments while it saves a store through the program's own save
// path, a thousand times per store. After each kill the program's own loader must read the file, and the file must
// hold exactly the generation saved last or the one being saved; the next saver must read it and save again.

#include "BenchDiagram.h"
#include "crash/SaveGenerations.h"
#include "support/TestSupport.h"

#include "files/AppDirs.h"
#include "common/Failure.h"
#include "dataset/DualSyncTable.h"
#include "diagram/DiagramContext.h"
#include "llm/LLMModelConfigs.h"
#include "plugin/WorkflowPluginManager.h"
#include "plugin/http/WebapiPlugin.h"
#include "task/WorkflowTask.h"
#include "task/WorkflowTaskManager.h"
#include "workflow/element/NodeSlot.h"

#include <QDir>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

extern char** environ;

using namespace tarnis;
using namespace tarnis::crash;

namespace tarnis::crash {

// Names the store in test listings instead of its bytes.
void PrintTo(Store store, std::ostream* out)
{
    *out << storeName(store);
}

} // namespace tarnis::crash

namespace {

constexpr int kTrials = 1000;

#ifndef _WIN32

// One run of the saver child, killed by `kill()` or when destroyed. It starts up at once and reads the store when
// told to go, so that its start-up can overlap the trial before it.
class SaverProcess {
public:
    SaverProcess(Store store, const std::string& appDir)
    {
        int out[2];
        int in[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        if (::pipe2(in, O_CLOEXEC) != 0) {
            ::close(out[0]);
            ::close(out[1]);
            throw std::runtime_error("pipe failed");
        }
        _out = out[0];
        _in = in[1];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        std::string program = TARNIS_CRASH_SAVER_PATH;
        std::string storeArg = storeName(store);
        std::string dirArg = appDir;
        char* argv[] = {program.data(), storeArg.data(), dirArg.data(), nullptr};
        const int spawned = ::posix_spawn(&_pid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(in[0]);
        if (spawned != 0) {
            _pid = -1;
            throw std::runtime_error("cannot start " + program);
        }
    }

    // Lets the saver read the store and start saving.
    void go()
    {
        const char byte = 1;
        if (::write(_in, &byte, 1) != 1)
            throw std::runtime_error("the saver is gone");
    }

    ~SaverProcess()
    {
        kill();
        ::close(_out);
        ::close(_in);
    }

    SaverProcess(const SaverProcess&) = delete;
    SaverProcess& operator=(const SaverProcess&) = delete;

    // The generation the saver read, once it says "ready"; nothing when it ended first or took too long.
    std::optional<std::int64_t> waitReady(int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (const auto at = _text.find("ready "); at != std::string::npos) {
                const auto end = _text.find('\n', at);
                if (end != std::string::npos)
                    return std::stoll(_text.substr(at + 6, end - at - 6));
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            pollfd poll {_out, POLLIN, 0};
            if (left <= 0 || ::poll(&poll, 1, static_cast<int>(left)) <= 0 || !readSome())
                return std::nullopt;
        }
    }

    // SIGKILL, then everything the saver said before it died.
    void kill()
    {
        if (_pid <= 0)
            return;
        ::kill(_pid, SIGKILL);
        int status = 0;
        ::waitpid(_pid, &status, 0);
        _pid = -1;
        while (readSome()) {
        }
    }

    const std::string& output() const { return _text; }

private:
    bool readSome()
    {
        char buffer[4096];
        const ssize_t n = ::read(_out, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        _text.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t _pid = -1;
    int _out = -1;
    int _in = -1;
    std::string _text;
};

#endif

// What the saver said: the last generation it began and the last it finished.
struct SaverReport {
    std::optional<std::int64_t> lastBegun;
    std::optional<std::int64_t> lastDone;
    std::optional<double> firstDoneMs; // time from "ready" to the end of the first save
    int begun = 0;
    std::string error;
};

SaverReport parseReport(const std::string& output)
{
    SaverReport report;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (lines.eof())
            break; // cut off by the kill
        if (line.rfind("begin ", 0) == 0) {
            report.lastBegun = std::stoll(line.substr(6));
            ++report.begun;
        } else if (line.rfind("done ", 0) == 0) {
            std::istringstream fields(line.substr(5));
            std::int64_t generation = 0;
            std::int64_t sinceReadyUs = 0;
            fields >> generation >> sinceReadyUs;
            report.lastDone = generation;
            if (!report.firstDoneMs)
                report.firstDoneMs = static_cast<double>(sinceReadyUs) / 1000.0;
        } else if (line.rfind("error ", 0) == 0) {
            report.error = line.substr(6);
        }
    }
    return report;
}

// What the program's loader made of the file: its generation, or why it is not an expected content.
struct ReadBack {
    std::optional<std::int64_t> generation;
    std::string problem;
};

// One store, written and read through the program's own code. Its content is built, saved as generation 0 and read
// back: generations are made from what was read, as the saver makes them (reading fills in defaults).
class StoreUnderTest {
public:
    virtual ~StoreUnderTest() = default;
    // Saves generation `g` of the content.
    virtual void save(std::int64_t g) = 0;
    // Reads the file with the program's loader and compares it with the generation it carries.
    virtual ReadBack readBack() = 0;
    // The folder holding the file, and the file's name.
    virtual std::string folder() const = 0;
    virtual std::string fileName() const = 0;
};

std::string diagramDocument(int nodes)
{
    DiagramContext diagram;
    std::vector<WorkflowNodePtr> placed;
    for (int i = 0; i < nodes; ++i) {
        auto node = bench::makeNode(i);
        node->name = "节点 " + std::to_string(i + 1);
        diagram.policySet.addNode(node, DiagramPoint {300.0 * (i % 100), 200.0 * (i / 100)});
        placed.push_back(std::move(node));
    }
    for (int i = 0; i < nodes; ++i)
        diagram.policySet.connectPorts(placed[static_cast<std::size_t>(i)]->allOutSlots().at(0)->id,
            placed[static_cast<std::size_t>((i + 1) % nodes)]->inSlot->id);
    return diagram.policySet.serialize();
}

class TaskStore final : public StoreUnderTest {
public:
    TaskStore()
    {
        _task = std::make_shared<WorkflowTask>(std::nullopt, "采集任务");
        // About 4 MB: long enough to write that most kills land inside a save.
        for (int i = 0; i < 2; ++i) {
            auto workflow = _task->newWorkflow();
            workflow->name = "流程 " + std::to_string(i + 1);
            workflow->jsonContent = diagramDocument(500);
        }
        auto table = _task->newTable();
        table->parseRawDataToDataFields(Value {{"标题", "x"}, {"价格", 1.5}, {"链接", "https://example.com"}});
        for (int i = 0; i < 50; ++i)
            _task->variables().newVariable("变量" + std::to_string(i))->inputValue = std::string(200, 'v');
        save(0);
        WorkflowTaskManager manager;
        manager.loadTasks();
        _task = manager.tasks.at(0);
    }

    void save(std::int64_t g) override
    {
        applyGeneration(*_task, g);
        // Puts a known generation in place whatever the savers left in the file.
        _task->save(IfFileChanged::overwrite);
    }

    ReadBack readBack() override
    {
        WorkflowTaskManager manager;
        try {
            manager.loadTasks();
        } catch (const std::exception& error) {
            return {std::nullopt, "unreadable: " + failureText(error)};
        }
        if (manager.tasks.size() != 1)
            return {std::nullopt, std::to_string(manager.tasks.size()) + " tasks read"};
        const auto& loaded = *manager.tasks.front();
        const auto g = generationOf(loaded);
        if (!g)
            return {std::nullopt, "no generation in the task's name"};
        applyGeneration(*_task, *g);
        if (loaded.toJson() != _task->toJson())
            return {std::nullopt, "content differs from generation " + std::to_string(*g)};
        return {g, {}};
    }

    std::string folder() const override { return WorkflowTaskManager::getTaskPath(); }
    std::string fileName() const override { return _task->id + ".tsk"; }

private:
    std::shared_ptr<WorkflowTask> _task;
};

// A web API plugin's settings and methods as written, with its token in clear text instead of its protected form
// (protecting draws a fresh nonce every time).
Value clearPluginJson(const WebapiPlugin& plugin)
{
    Value json = plugin.toJson();
    json["authParamValue"] = plugin.authParamValue() ? Value(*plugin.authParamValue()) : Value(nullptr);
    return json;
}

class PluginStore final : public StoreUnderTest {
public:
    PluginStore()
    {
        _plugin = std::make_shared<WebapiPlugin>();
        _plugin->setName("商品接口");
        _plugin->url = "https://api.example.com";
        _plugin->header = {WebapiHeader {"Accept", "application/json"}, WebapiHeader {"X-Client", "采集"}};
        _plugin->authParamName = "token";
        for (int i = 0; i < 100; ++i) {
            auto method = std::make_shared<WebapiMethod>(_plugin->id(), "方法 " + std::to_string(i), "查询第 "
                + std::to_string(i) + " 类商品");
            method->url = "/items/" + std::to_string(i);
            method->requestMethod = i % 2 ? ApiRequestMethod::get : ApiRequestMethod::post;
            for (int p = 0; p < 3; ++p)
                method->newInputParam()->name = "参数" + std::to_string(p);
            method->constructOutputParams(Value {{"items", Value::array({Value {{"id", 1}, {"标题", "t"}}})}});
            _plugin->methods.push_back(method);
        }
        _plugin->buildMethodRelationship();
        save(0);
        WorkflowPluginManager manager;
        test::runTask(manager.loadPlugins());
        _plugin = std::dynamic_pointer_cast<WebapiPlugin>(manager.plugins().at(0));
    }

    void save(std::int64_t g) override
    {
        applyGeneration(*_plugin, g);
        WorkflowPluginManager manager;
        manager.addPlugin(_plugin);
        ASSERT_EQ(test::runTask(manager.savePlugins()), std::optional<bool>(true));
    }

    ReadBack readBack() override
    {
        WorkflowPluginManager manager;
        test::runTask(manager.loadPlugins());
        if (!manager.loadErrors().empty())
            return {std::nullopt, "unreadable: " + manager.loadErrors().front().text()};
        if (manager.plugins().size() != 1)
            return {std::nullopt, std::to_string(manager.plugins().size()) + " plugins read"};
        const auto loaded = std::dynamic_pointer_cast<WebapiPlugin>(manager.plugins().front());
        if (!loaded)
            return {std::nullopt, "not read as a web API plugin"};
        const auto g = generationOf(*loaded);
        if (!g)
            return {std::nullopt, "no generation in the plugin's name"};
        if (loaded->authParamValueUnreadable())
            return {std::nullopt, "the token cannot be decoded"};
        applyGeneration(*_plugin, *g);
        if (clearPluginJson(*loaded) != clearPluginJson(*_plugin))
            return {std::nullopt, "content differs from generation " + std::to_string(*g)};
        return {g, {}};
    }

    std::string folder() const override { return joinPath(WorkflowPluginManager::pluginDirectory(), _plugin->id()); }
    std::string fileName() const override { return WebapiPlugin::kFileName; }

private:
    std::shared_ptr<WebapiPlugin> _plugin;
};

// A model configuration as written, with its key in clear text.
Value clearModelJson(const LLMModelConfig& config)
{
    Value json = config.toJson();
    json["apiKey"] = config.apiKey ? Value(*config.apiKey) : Value(nullptr);
    return json;
}

class ModelStore final : public StoreUnderTest {
public:
    ModelStore()
    {
        for (int i = 0; i < 300; ++i) {
            auto config = _models.newConfig();
            config->name = "模型 " + std::to_string(i);
            config->developer = LLMDeveloper::deepseek;
            config->baseUrl = "https://api.example.com/v" + std::to_string(i % 3);
        }
        save(0);
        _models.load();
    }

    void save(std::int64_t g) override
    {
        applyGeneration(_models, g);
        ASSERT_TRUE(_models.save()) << _models.lastProblem();
    }

    ReadBack readBack() override
    {
        LLMModelConfigs loaded;
        try {
            if (!loaded.load())
                return {std::nullopt, "no file"};
        } catch (const std::exception& error) {
            return {std::nullopt, "unreadable: " + failureText(error)};
        }
        const auto g = generationOf(loaded);
        if (!g)
            return {std::nullopt, "no generation in the first configuration's name"};
        applyGeneration(_models, *g);
        if (loaded.configs.size() != _models.configs.size())
            return {std::nullopt, std::to_string(loaded.configs.size()) + " configurations read"};
        for (std::size_t i = 0; i < loaded.configs.size(); ++i) {
            if (loaded.configs[i]->apiKeyUnreadable())
                return {std::nullopt, "a key cannot be decoded"};
            if (clearModelJson(*loaded.configs[i]) != clearModelJson(*_models.configs[i]))
                return {std::nullopt, "content differs from generation " + std::to_string(*g)};
        }
        return {g, {}};
    }

    std::string folder() const override { return LLMModelConfigs::getModelPath(); }
    std::string fileName() const override { return LLMModelConfigs::kFileName; }

private:
    LLMModelConfigs _models;
};

std::unique_ptr<StoreUnderTest> makeStore(Store store)
{
    switch (store) {
    case Store::task:
        return std::make_unique<TaskStore>();
    case Store::plugin:
        return std::make_unique<PluginStore>();
    case Store::models:
        return std::make_unique<ModelStore>();
    }
    return nullptr;
}

// Files beside the store's file: what interrupted saves left behind.
QStringList strayFiles(const StoreUnderTest& store)
{
    QStringList stray = QDir(QString::fromStdString(store.folder())).entryList(QDir::Files | QDir::Hidden);
    stray.removeAll(QString::fromStdString(store.fileName()));
    return stray;
}

class CrashSafety : public ::testing::TestWithParam<Store> {
protected:
#ifndef _WIN32
    // A saver that died early must fail the test, not kill it when it is told to go.
    void SetUp() override { _sigpipe = std::signal(SIGPIPE, SIG_IGN); }
    void TearDown() override { std::signal(SIGPIPE, _sigpipe); }
    void (*_sigpipe)(int) = nullptr;
#endif
    test::TempAppDir appDir;
};

} // namespace

TEST_P(CrashSafety, killedWhileSaving_fileHoldsPreviousOrNewGeneration)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs SIGKILL";
#else
    const auto store = makeStore(GetParam());
    ASSERT_FALSE(HasFatalFailure());
    std::int64_t current = 0;

    std::mt19937_64 random(std::random_device {}());
    // Kills are spread over twice the time the first save takes to end, so that about half land before it ends and
    // half after, between saves or in the next one. That time is learnt from the saver; until a save has been seen to
    // end, the guess grows.
    double cycleMs = 20;
    double firstDoneSum = 0;
    int firstDoneCount = 0;
    int insideSave = 0;
    int betweenSaves = 0;
    int newGeneration = 0;
    int corrupt = 0;
    std::vector<std::string> problems;
    auto next = std::make_unique<SaverProcess>(GetParam(), appDir.path());
    for (int trial = 0; trial < kTrials; ++trial) {
        const auto saver = std::move(next);
        saver->go();
        const auto ready = saver->waitReady(60000);
        ASSERT_TRUE(ready) << "trial " << trial << ": the saver did not start: " << saver->output();
        ASSERT_EQ(*ready, current) << "trial " << trial << ": the saver read another generation";
        // The next saver starts up meanwhile; it reads nothing before it is told to go.
        next = std::make_unique<SaverProcess>(GetParam(), appDir.path());

        const double delayMs = std::uniform_real_distribution<double>(0, 2 * cycleMs)(random);
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(delayMs));
        saver->kill();

        const SaverReport report = parseReport(saver->output());
        ASSERT_TRUE(report.error.empty()) << "trial " << trial << ": " << report.error;
        const std::int64_t previous = report.lastDone.value_or(current);
        const bool inside = report.lastBegun && *report.lastBegun > previous;
        (inside ? insideSave : betweenSaves) += 1;

        const ReadBack back = store->readBack();
        const bool expected = back.generation
            && (*back.generation == previous || (inside && *back.generation == *report.lastBegun));
        if (!expected) {
            ++corrupt;
            if (problems.size() < 5)
                problems.push_back("trial " + std::to_string(trial) + ": expected generation "
                    + std::to_string(previous) + (inside ? " or " + std::to_string(*report.lastBegun) : "")
                    + ", found " + (back.generation ? std::to_string(*back.generation) : back.problem));
            // Put the previous generation back so that the trials go on from a known content.
            store->save(previous);
            current = previous;
        } else {
            newGeneration += inside && *back.generation == *report.lastBegun;
            current = *back.generation;
        }

        if (report.firstDoneMs) {
            firstDoneSum += *report.firstDoneMs;
            ++firstDoneCount;
            cycleMs = std::clamp(firstDoneSum / firstDoneCount, 0.1, 1000.0);
        } else if (firstDoneCount == 0) {
            cycleMs = std::min(cycleMs * 1.25, 1000.0);
        }
    }

    next.reset();
    const QStringList stray = strayFiles(*store);
    std::cout << "[ crash    ] " << storeName(GetParam()) << ": " << kTrials << " kills (" << insideSave
              << " inside a save, " << newGeneration << " of them after the new file was in place; " << betweenSaves
              << " between saves), " << corrupt << " corrupt files, " << stray.size()
              << " files left beside it; the first save ended about " << cycleMs << " ms after the saver was ready\n";

    EXPECT_EQ(corrupt, 0) << ::testing::PrintToString(problems);
    // Both kinds of moment were hit, or the trials proved little.
    EXPECT_GT(insideSave, 0);
    EXPECT_GT(betweenSaves, 0);
    // Whatever the kills left beside the file, the next save and load still work.
    store->save(current + 1);
    EXPECT_EQ(store->readBack().generation, std::optional<std::int64_t>(current + 1));
#endif
}

INSTANTIATE_TEST_SUITE_P(Stores, CrashSafety, ::testing::Values(Store::task, Store::plugin, Store::models),
    [](const ::testing::TestParamInfo<Store>& info) { return std::string(storeName(info.param)); });
