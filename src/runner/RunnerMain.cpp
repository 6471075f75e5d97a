// tarnis-run: runs one workflow of one task without the editor and prints the outcome as JSON.
#include "files/AppDirs.h"
#include "common/Failure.h"
#include "files/FileIO.h"
#include "files/FileLock.h"
#include "common/GlobalContext.h"
#include "common/HeapSettings.h"
#include "files/PortableName.h"
#include "dataset/DualSyncTable.h"
#include "dataset/TableExport.h"
#include "dataset/TableSqlite.h"
#include "diagram/DiagramContext.h"
#include "engine/BatchRun.h"
#include "engine/RunHistory.h"
#include "engine/WorkflowEngine.h"
#include "engine/WorkflowLoader.h"
#include "llm/LLMModelConfigs.h"
#include "node/WorkflowNodeBrowser.h"
#include "plugin/WorkflowPluginManager.h"
#include "registration/SerializerInitializer.h"
#include "runner/ScheduleCommands.h"
#include "runner/TerminalDialogHost.h"
#include "task/ExampleTask.h"
#include "task/WorkflowContext.h"
#include "task/WorkflowTaskManager.h"
#include "workflow/element/WorkflowNode.h"

#include "browser/BrowserPanel.h"
#include "browser/BrowserPanelLogic.h"
#include "browser/WebEngineSetup.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <string>

using namespace tarnis;

namespace {

constexpr int kEnded = 0;
constexpr int kPaused = 1;
constexpr int kBadInput = 2;
constexpr int kTimedOut = 3;
// After the time limit the run stops before its next node; a node that is still waiting on something slow gets this
// long before the process ends without it.
constexpr int kTimeoutGraceMs = 10000;

struct Options {
    std::optional<std::string> appDir;
    std::optional<std::string> taskId;
    std::optional<std::string> workflow;
    bool save = false;
    std::optional<int> timeoutSeconds;
    std::optional<std::string> exportDir;
    std::optional<std::string> logFile;
    bool history = false;
    bool example = false;
    BatchOptions batch;
};

const char* kUsage = "用法: tarnis-run [--app-dir 目录] [--task 任务ID] [--workflow 名称或ID] [--save] [--timeout 秒数]"
                     " [--export 目录] [--log 文件] [--history] [--example]\n"
                     "       tarnis-run --input 文件 [--output 文件] [--key 字段] [--emit 名称,...] [--shard I/N] [--resume]"
                     " [--max-failures K] [--timeout 秒数] [--export 目录] ...\n"
                     "  --app-dir   存放 tasks、plugins、models 的目录（默认为程序所在目录）\n"
                     "  --task      要运行的任务 ID（只有一个任务时可省略）\n"
                     "  --workflow  要运行的工作流名称或 ID（默认第一个）\n"
                     "  --save      运行结束后保存任务（含任务变量）\n"
                     "  --timeout   运行超过这么多秒即停止，退出码 3（不保存）\n"
                     "  --export    运行后把每个数据表写入该目录：<表名>.csv、.jsonl、.xlsx，并按主键并入 <表名>.sqlite\n"
                     "  --log       把每个节点的执行记录逐行写入该文件（JSON Lines；- 为标准错误）\n"
                     "  --history   把这次运行记入应用目录的运行记录（runs/<任务ID>/）\n"
                     "  --example   在新建的临时应用目录中运行程序自带的示例任务（结束后删除该目录）\n"
                     "  --input     对输入文件（CSV、JSON Lines 或 JSON 数组）的每一行运行一次工作流，行中的字段设置同名的任务变量；"
                     "每行结果为一行 JSON，退出码 0 全部完成、1 有行失败、3 有行超时（--timeout 按行计）\n"
                     "  --output    把每行结果写入该文件（默认标准输出）\n"
                     "  --key       用该字段的值作为行的键（默认行号）\n"
                     "  --emit      结果中列出的任务变量和节点输出（以逗号分隔；默认全部任务变量）\n"
                     "  --shard     只运行行号除以 N 余 I 的行，N 个进程各取一份\n"
                     "  --resume    跳过结果文件中已有其键的行，接着上次运行\n"
                     "  --max-failures  失败的行达到 K 行即停止\n";

// A failure of the command line or of the stored files: reported on standard error, exit code 2.
struct BadInput {
    std::string message;
};

bool readBatchArgument(const std::string& name, const std::function<std::string()>& value, BatchOptions& batch)
{
    try {
        return readBatchOption(name, value, batch);
    } catch (const Failure& failure) {
        throw BadInput{failure.message()};
    }
}

Options parseArguments(const QStringList& arguments)
{
    Options options;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString argument = arguments[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= arguments.size())
                throw BadInput{"缺少参数值: " + argument.toStdString()};
            return arguments[++i].toStdString();
        };
        if (argument == "--app-dir")
            options.appDir = value();
        else if (argument == "--task")
            options.taskId = value();
        else if (argument == "--workflow")
            options.workflow = value();
        else if (argument == "--save")
            options.save = true;
        else if (argument == "--timeout") {
            bool ok = false;
            const QString text = QString::fromStdString(value());
            const int seconds = text.toInt(&ok);
            if (!ok || seconds <= 0 || seconds > 7 * 24 * 3600)
                throw BadInput{"--timeout 需要一个正整数秒数（最多 7 天）: " + text.toStdString()};
            options.timeoutSeconds = seconds;
        }
        else if (argument == "--export") {
            options.exportDir = value();
            if (options.exportDir->empty())
                throw BadInput{"--export 需要一个目录"};
        }
        else if (argument == "--log") {
            options.logFile = value();
            if (options.logFile->empty())
                throw BadInput{"--log 需要一个文件路径"};
        }
        else if (argument == "--example")
            options.example = true;
        else if (argument == "--history")
            options.history = true;
        else if (argument == "--help" || argument == "-h")
            throw BadInput{};
        else if (!readBatchArgument(argument.toStdString(), value, options.batch))
            throw BadInput{"未知参数: " + argument.toStdString()};
    }
    if (options.batch.given && options.batch.input.empty())
        throw BadInput{"--output、--key、--emit、--shard、--resume、--max-failures 只能与 --input 一起使用"};
    if (!options.batch.input.empty() && (options.save || options.history || options.logFile || options.example))
        throw BadInput{"--input 不能与 --save、--history、--log 或 --example 同时使用"};
    return options;
}

// Each table of the task as <name>.csv, .jsonl and .xlsx in `dir` (made when missing), and added to <name>.sqlite
// (by its key fields, the counts told on standard error); two tables whose names give the same file name get the
// later one's id added. A file that fails does not keep the others from being written;
// the failures are told together, each naming its file.
void exportTables(const WorkflowTask& task, const std::string& dir)
{
    if (!QDir().mkpath(QString::fromStdString(dir)))
        throw Failure("无法创建导出目录: " + dir);
    std::set<std::string> taken;
    std::string problems;
    for (const auto& table : task.tables()) {
        std::string stem = exportFileStem(table->name().value_or(""), table->id());
        if (!taken.insert(caseFoldedName(stem)).second) {
            stem += "-" + table->id();
            taken.insert(caseFoldedName(stem));
        }
        const std::string base = QDir(QString::fromStdString(dir)).filePath(QString::fromStdString(stem)).toStdString();
        const std::pair<const char*, void (*)(const DualSyncTable&, const std::string&)> writers[] = {
            {".csv", exportTableToCsv}, {".jsonl", exportTableToJsonLines}, {".xlsx", exportTableToXlsx},
            {".sqlite", [](const DualSyncTable& t, const std::string& path) {
                 const auto counts = exportTableToSqlite(t, path);
                 std::cerr << QFileInfo(QString::fromStdString(path)).fileName().toStdString() << ": "
                           << sqliteCountsText(counts) << "\n";
             }}};
        for (const auto& [extension, write] : writers) {
            try {
                write(*table, base + extension);
            } catch (const std::exception& error) {
                problems += (problems.empty() ? "" : "\n") + stem + extension + ": " + failureText(error);
            }
        }
    }
    if (!problems.empty())
        throw Failure(problems);
}

WorkflowTaskPtr chooseTask(const Options& options)
{
    const auto& tasks = WorkflowTaskManager::instance().tasks;
    if (options.taskId) {
        if (auto task = WorkflowTaskManager::instance().taskById(*options.taskId))
            return task;
        throw BadInput{"未找到任务: " + *options.taskId};
    }
    if (tasks.size() == 1)
        return tasks.front();
    throw BadInput{tasks.empty() ? "没有任务" : "有多个任务，请用 --task 指定"};
}

WorkflowPtr chooseWorkflow(const WorkflowTask& task, const Options& options)
{
    const auto& workflows = task.workflows();
    if (workflows.empty())
        throw BadInput{"任务中没有工作流"};
    if (!options.workflow)
        return workflows.front();
    for (const auto& workflow : workflows) {
        if (workflow->id == *options.workflow)
            return workflow;
    }
    for (const auto& workflow : workflows) {
        if (workflow->name == *options.workflow)
            return workflow;
    }
    throw BadInput{"未找到工作流: " + *options.workflow};
}

Value report(WorkflowEngine& engine, const WorkflowTask& task)
{
    Value result = Value::object();
    result["state"] = EngineStates::value(engine.state());
    if (auto failed = engine.failedNode()) {
        result["failed"] = Value::object({{"nodeId", failed->id}, {"name", failed->name},
            {"message", failed->executionResult.message.value_or("")}});
    } else {
        result["failed"] = nullptr;
    }
    Value outputs = Value::object();
    static const std::string suffix = "::output";
    for (const auto& [key, value] : engine.workflowContext().data()) {
        if (value.is_null() || key.size() <= suffix.size())
            continue;
        outputs[key.substr(0, key.size() - suffix.size())] = value;
    }
    result["outputs"] = std::move(outputs);
    Value tables = Value::object();
    for (const auto& table : task.tables()) {
        Value records = Value::array();
        for (const auto& record : table->records())
            records.push_back(Value::object({{"local", record->localData()}, {"cloud", record->cloudData()}}));
        tables[table->id()] = std::move(records);
    }
    result["tables"] = std::move(tables);
    Value variables = Value::object();
    for (const auto& variable : task.variables().variables)
        variables[variable->name] = variable->runtimeValue;
    result["variables"] = std::move(variables);
    return result;
}

// With --save a run holds the task file's lock from before the task is read until it is saved: two runs saving one
// task take turns instead of one overwriting the other's result. A run waits this long for its turn.
constexpr auto kSaveLockWait = std::chrono::minutes(5);

// The task file's lock; nothing when there is no tasks folder or the id cannot name a file (the task is not found).
std::unique_ptr<FileLock> lockTaskFile(const std::string& id)
{
    const std::string directory = WorkflowTaskManager::getTaskPath();
    if (!isPlainFileName(id) || !QDir(QString::fromStdString(directory)).exists())
        return nullptr;
    try {
        return std::make_unique<FileLock>(joinPath(directory, id + ".tsk"), kSaveLockWait);
    } catch (const std::exception& error) {
        throw BadInput{"无法保存任务: " + failureText(error)};
    }
}

// A problem that does not stop the run: one line on standard error.
void tellProblem(std::exception_ptr problem)
{
    try {
        std::rethrow_exception(problem);
    } catch (const std::exception& error) {
        std::cerr << failureText(error) << "\n";
    } catch (...) {
        std::cerr << "未知错误\n";
    }
}

// A scheduler stops a batch with SIGTERM (Ctrl+C sends SIGINT): the batch ends after its current row and exports.
std::atomic<int> stopSignal {0};

void onStopSignal(int signal)
{
    stopSignal = signal;
}

// One run per input row on one engine; the tables, which gather over the rows, are exported at the end.
QCoro::Task<int> runBatch(const Options& options, WorkflowEngine& engine, const WorkflowTask& task)
{
    BatchOptions batchOptions = options.batch;
    batchOptions.timeoutSeconds = options.timeoutSeconds;
    batchOptions.graceMs = kTimeoutGraceMs;
    BatchRun batch(engine, batchOptions);
    try {
        batch.open();
    } catch (const std::exception& error) {
        GlobalContext::instance().editorContext = nullptr;
        throw BadInput{failureText(error)};
    }
    auto exportAll = [&]() -> bool {
        if (!options.exportDir)
            return true;
        try {
            exportTables(task, *options.exportDir);
            return true;
        } catch (const std::exception& error) {
            std::cerr << "导出失败: " << failureText(error) << "\n";
            return false;
        }
    };
    // A node that does not return after the time limit cannot be taken back: what the rows gathered is kept.
    batch.onStuck = [&] {
        exportAll();
        std::cerr << "运行超时（一行超过 " << *options.timeoutSeconds << " 秒），正在等待的节点没有结束，程序已退出\n";
        std::_Exit(kTimedOut);
    };
    batch.stopSignal = &stopSignal;
    std::signal(SIGTERM, onStopSignal);
    std::signal(SIGINT, onStopSignal);
    auto running = batch.run();
    const BatchSummary summary = co_await std::move(running);
    GlobalContext::instance().editorContext = nullptr;
    WorkflowRunContext::unregisterCurrent(&engine.workflowContext());
    std::cerr << "共 " << summary.rows << " 行：完成 " << summary.ended << " 行，失败 " << summary.failed << " 行（其中超时 "
              << summary.timedOut << " 行），跳过已有结果的 " << summary.skipped << " 行\n";
    if (!exportAll())
        co_return kBadInput;
    co_return batchExitCode(summary);
}

QCoro::Task<int> run(Options options)
{
    // A run leaves the application directory as it found it, but for the task file it is told to save.
    setStoreFoldersCreatedOnUse(false);
    // The example runs in a directory of its own, removed afterwards: it never meets the user's tasks.
    std::unique_ptr<QTemporaryDir> exampleDir;
    if (options.example) {
        if (options.appDir || options.taskId)
            throw BadInput{"--example 不能与 --app-dir 或 --task 同时使用"};
        exampleDir = std::make_unique<QTemporaryDir>();
        if (!exampleDir->isValid())
            throw BadInput{"无法创建临时目录: " + exampleDir->errorString().toStdString()};
        options.appDir = exampleDir->path().toStdString();
    }
    if (options.appDir) {
        if (!QDir(QString::fromStdString(*options.appDir)).exists())
            throw BadInput{"应用目录不存在: " + *options.appDir};
        setApplicationDirectory(QDir(QString::fromStdString(*options.appDir)).absolutePath().toStdString());
    }
    if (exampleDir) {
        try {
            QDir(exampleDir->path()).mkpath(QStringLiteral("tasks"));
            createExampleTask(installedExampleFiles());
        } catch (const std::exception& error) {
            throw BadInput{failureText(error)};
        }
    }
    std::unique_ptr<FileLock> saveLock;
    if (options.save && options.taskId)
        saveLock = lockTaskFile(*options.taskId);
    try {
        WorkflowTaskManager::instance().loadTasks();
    } catch (const std::exception& error) {
        throw BadInput{"无法读取数据文件: " + failureText(error)};
    }
    // Another task's unreadable file does not stop this run; the named task's own does.
    for (const auto& problem : WorkflowTaskManager::instance().loadProblems()) {
        const bool named = options.taskId && problem.leftOut && !problem.duplicateOf
            && problem.fileName == *options.taskId + ".tsk";
        if (named)
            throw BadInput{"无法读取数据文件: " + problem.message};
        std::cerr << problem.message << "\n";
    }
    // Plugins and language-model configurations matter only to the nodes that use them: a problem is told and the
    // run goes on, and such a node fails on its own.
    try {
        auto loading = WorkflowPluginManager::instance().loadPlugins();
        co_await std::move(loading);
    } catch (...) {
        tellProblem(std::current_exception());
    }
    for (const auto& error : WorkflowPluginManager::instance().loadErrors())
        std::cerr << error.text() << "\n";
    try {
        LLMModelConfigs::instance().load();
    } catch (...) {
        tellProblem(std::current_exception());
    }
    const WorkflowTaskPtr task = chooseTask(options);
    // Without --task the task is known only now: locked here, it is not run when its file changed since it was read.
    if (options.save && !saveLock) {
        saveLock = lockTaskFile(task->id);
        if (task->fileChangedSinceRead())
            throw BadInput{"无法保存任务: 任务文件在读取后已被其他程序修改，请重新运行: " + task->id + ".tsk"};
    }
    const WorkflowPtr workflow = chooseWorkflow(*task, options);

    // The task's own problems, then those met when its workflow is opened.
    std::size_t told = 0;
    auto tellTaskProblems = [&] {
        const auto messages = task->unreadablePartMessages();
        for (; told < messages.size(); ++told)
            std::cerr << messages[told] << "\n";
    };
    tellTaskProblems();
    DiagramContext diagram;
    std::unique_ptr<WorkflowEngine> engine;
    try {
        engine = std::make_unique<WorkflowEngine>(loadWorkflowDiagram(diagram, task, *workflow), task, workflow);
    } catch (const std::exception& error) {
        throw BadInput{"无法读取工作流 " + workflow->name + ": " + failureText(error)};
    }
    tellTaskProblems();
    WorkflowRunContext::registerCurrent(&engine->workflowContext());

    // Browser nodes drive a web view of their own, kept off screen; it is only made when the workflow needs it.
    std::unique_ptr<QWidget> browserHost;
    if (workflow->jsonContent && workflow->jsonContent->find(WorkflowNodeBrowser::kTypeKey) != std::string::npos) {
        browserHost = std::make_unique<QWidget>();
        browserHost->resize(1280, 800);
        auto* logic = new BrowserPanelLogic(browserHost.get());
        new BrowserPanel(*logic, browserHost.get());
        browserHost->show();
        logic->onReady();
    }
    TerminalDialogHost terminal;
    GlobalContext::instance().editorContext = &terminal;
    if (!options.batch.input.empty()) {
        auto batch = runBatch(options, *engine, *task);
        co_return co_await std::move(batch);
    }

    // The run log goes out as nodes run, so that a run that dies keeps what it did; --history also keeps it in the
    // application directory's run history.
    std::unique_ptr<RunHistoryRecorder> history;
    if (options.logFile || options.history) {
        history = std::make_unique<RunHistoryRecorder>(*engine, "tarnis-run");
        history->setWritesHistory(options.history);
        if (options.logFile) {
            const bool toError = *options.logFile == "-";
            try {
                history->addExtraOutput(
                    {toError ? stderr : RunLogWriter::openFile(*options.logFile), !toError, false, 0});
            } catch (const std::exception& error) {
                throw BadInput{failureText(error)};
            }
        }
    }

    // The limit stops the run between two nodes, which a workflow that loops for ever reaches too.
    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    if (options.timeoutSeconds) {
        QObject::connect(&limit, &QTimer::timeout, [&timedOut, &engine, seconds = *options.timeoutSeconds] {
            timedOut = true;
            engine->stopRequested = true;
            QTimer::singleShot(kTimeoutGraceMs, [seconds] {
                std::cerr << "运行超时（超过 " << seconds << " 秒），正在等待的节点没有结束，程序已退出\n";
                std::_Exit(kTimedOut);
            });
        });
        limit.start(std::chrono::seconds(*options.timeoutSeconds));
    }

    bool ended = false;
    try {
        auto execution = engine->execute(false);
        ended = co_await std::move(execution);
    } catch (const std::exception& error) {
        GlobalContext::instance().editorContext = nullptr;
        throw BadInput{failureText(error)};
    }
    GlobalContext::instance().editorContext = nullptr;
    limit.stop();
    // What the run collected leaves the tool however the run ended: a run cut short has gathered data too.
    std::optional<std::string> exportFailure;
    if (options.exportDir) {
        try {
            exportTables(*task, *options.exportDir);
        } catch (const std::exception& error) {
            exportFailure = "导出失败: " + failureText(error);
        }
    }
    if (timedOut) {
        // A run cut short is reported, and its task is not saved: what it left is not what the workflow makes.
        std::cout << report(*engine, *task).dump(-1, ' ', false, Value::error_handler_t::replace) << std::endl;
        if (exportFailure)
            std::cerr << *exportFailure << "\n";
        WorkflowRunContext::unregisterCurrent(&engine->workflowContext());
        std::cerr << "运行超时（超过 " << *options.timeoutSeconds << " 秒），已停止；任务没有保存\n";
        co_return kTimedOut;
    }

    // Saving does not depend on printing, and printing cannot fail on text that is not UTF-8.
    std::optional<std::string> saveFailure;
    if (options.save) {
        try {
            task->save();
        } catch (const TaskFileChanged& changed) {
            saveFailure = "无法保存任务: " + changed.message() + "；未写入，文件保留其他程序的版本";
        } catch (const std::exception& error) {
            saveFailure = "无法保存任务: " + failureText(error);
        }
    }
    std::cout << report(*engine, *task).dump(-1, ' ', false, Value::error_handler_t::replace) << std::endl;
    WorkflowRunContext::unregisterCurrent(&engine->workflowContext());
    if (exportFailure)
        std::cerr << *exportFailure << "\n";
    if (saveFailure)
        std::cerr << *saveFailure << "\n";
    // A history that could not be written is told; the run itself went as the report says.
    if (history && !history->problem().empty())
        std::cerr << history->problem() << "\n";
    if (saveFailure || exportFailure)
        co_return kBadInput;
    co_return ended ? kEnded : kPaused;
}

} // namespace

int main(int argc, char* argv[])
{
    restartWithHeapSettings(argv);
    SerializerInitializer::init();
    // Without a display the web view renders off screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    prepareWebEngine();
    QApplication app(argc, argv);
    // The editor's name: both programs find the same data folder.
    QCoreApplication::setApplicationName(QStringLiteral("Tarnis"));
    if (const auto scheduled = runScheduleCommand(app.arguments()))
        return *scheduled;
    int exitCode = kBadInput;
    Options options;
    try {
        options = parseArguments(app.arguments());
    } catch (const BadInput& bad) {
        if (!bad.message.empty())
            std::cerr << bad.message << "\n";
        std::cerr << kUsage << kScheduleUsage;
        return bad.message.empty() ? kEnded : kBadInput;
    }
    auto wrapper = [&]() -> QCoro::Task<> {
        try {
            auto running = run(options);
            exitCode = co_await std::move(running);
        } catch (const BadInput& bad) {
            std::cerr << bad.message << "\n";
            exitCode = kBadInput;
        } catch (const std::exception& error) {
            std::cerr << failureText(error) << "\n";
            exitCode = kBadInput;
        }
        QCoreApplication::exit(exitCode);
    };
    QTimer::singleShot(0, &app, [&] { QCoro::connect(wrapper(), &app, [] {}); });
    app.exec();
    return exitCode;
}
