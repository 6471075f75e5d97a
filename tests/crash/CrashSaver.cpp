// The process that the crash-safety test kills: it reads one store with the program's own loader, then saves
// generation after generation through the program's own save path until it is killed. Before and after each save
// it tells its parent on standard output, one line each. It touches nothing before a byte arrives on standard input,
// so that the parent can start it ahead of time:
//   "ready <g>"  the store was read and holds generation g
//   "begin <g>"  generation g is about to be saved
//   "done <g>"   generation g is saved
//   "error <text>" and exit code 3 when reading or saving failed
// Usage: crash_saver task|plugin|models <application directory>

#include "crash/SaveGenerations.h"

#include "files/AppDirs.h"
#include "common/Failure.h"
#include "llm/LLMModelConfigs.h"
#include "plugin/WorkflowPluginManager.h"
#include "plugin/http/WebapiPlugin.h"
#include "registration/SerializerInitializer.h"
#include "task/WorkflowTaskManager.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <qcoro/qcorotask.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

using namespace tarnis;
using namespace tarnis::crash;

namespace {

// Unbuffered: what was said must be in the pipe before the next step starts, or the parent would misjudge the kill.
void say(const std::string& line)
{
    const std::string text = line + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + written, text.size() - written);
        if (n <= 0)
            std::_Exit(4);
        written += static_cast<std::size_t>(n);
    }
}

// Saves forever. A pause of up to one save's length between saves lets kills land between saves as well as inside.
template <class Apply, class Save>
[[noreturn]] void saveForever(std::int64_t g, Apply apply, Save save)
{
    std::mt19937 random(std::random_device {}());
    say("ready " + std::to_string(g));
    const auto readyAt = std::chrono::steady_clock::now();
    for (;;) {
        ++g;
        apply(g);
        const auto start = std::chrono::steady_clock::now();
        say("begin " + std::to_string(g));
        save();
        const auto now = std::chrono::steady_clock::now();
        // The time since "ready" lets the parent aim its kills at whole save cycles, however long the first one is.
        say("done " + std::to_string(g) + " "
            + std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(now - readyAt).count()));
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(now - start);
        std::this_thread::sleep_for(std::chrono::microseconds(
            std::uniform_int_distribution<std::int64_t>(0, took.count())(random)));
    }
}

[[noreturn]] void saveTask()
{
    WorkflowTaskManager manager;
    manager.loadTasks();
    if (manager.tasks.size() != 1)
        throw Failure("expected one task, found " + std::to_string(manager.tasks.size()));
    const auto task = manager.tasks.front();
    const auto g = generationOf(*task);
    if (!g)
        throw Failure("the task carries no generation");
    saveForever(*g, [&](std::int64_t next) { applyGeneration(*task, next); }, [&] { task->save(); });
}

[[noreturn]] void savePlugin()
{
    WorkflowPluginManager manager;
    QCoro::waitFor(manager.loadPlugins());
    if (!manager.loadErrors().empty())
        throw Failure(manager.loadErrors().front().text());
    if (manager.plugins().size() != 1)
        throw Failure("expected one plugin, found " + std::to_string(manager.plugins().size()));
    const auto plugin = std::dynamic_pointer_cast<WebapiPlugin>(manager.plugins().front());
    if (!plugin)
        throw Failure("the plugin is not a web API plugin");
    const auto g = generationOf(*plugin);
    if (!g)
        throw Failure("the plugin carries no generation");
    saveForever(*g, [&](std::int64_t next) { applyGeneration(*plugin, next); }, [&] {
        if (QCoro::waitFor(manager.savePlugins()) != std::optional<bool>(true))
            throw Failure("saving the plugins failed");
    });
}

[[noreturn]] void saveModels()
{
    LLMModelConfigs models;
    if (!models.load())
        throw Failure("no model file");
    const auto g = generationOf(models);
    if (!g)
        throw Failure("the model configurations carry no generation");
    saveForever(*g, [&](std::int64_t next) { applyGeneration(models, next); }, [&] {
        if (!models.save())
            throw Failure(models.lastProblem());
    });
}

} // namespace

int main(int argc, char** argv)
{
    const auto store = argc == 3 ? storeFromName(argv[1]) : std::nullopt;
    if (!store) {
        std::fprintf(stderr, "usage: crash_saver task|plugin|models <application directory>\n");
        return 2;
    }
    // The key file of the tests' user, which the parent decodes the saved secrets with.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    SerializerInitializer::init();
    setApplicationDirectory(argv[2]);
    char go = 0;
    if (::read(STDIN_FILENO, &go, 1) != 1)
        return 0;
    try {
        switch (*store) {
        case Store::task:
            saveTask();
        case Store::plugin:
            savePlugin();
        case Store::models:
            saveModels();
        }
    } catch (const std::exception& error) {
        say("error " + failureText(error));
        return 3;
    }
    return 3;
}
