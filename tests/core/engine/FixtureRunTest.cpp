/*
 * Runs saved tasks in two ways: inside the test through a real engine, and through the
 * command-line program started as a child process. Both work on a temporary application directory,
 * which has to exist before the fixture tasks are copied in. The child's results are judged by its
 * exit code, the JSON report on standard output, the messages on standard error and the files it
 * leaves behind. In these tests 0 means the run reached its end, 1 that it paused on a failure, 2
 * that the arguments, a file or the export were at fault, and 3 that the time ran out.
 */
#include "files/FileIO.h"
#include "core/engine/EngineFixture.h"
#include "core/engine/FixtureTasks.h"
#include "dataset/DualSyncTable.h"
#include "diagram/DiagramContext.h"
#include "engine/RunLog.h"
#include "engine/WorkflowEngine.h"
#include "engine/WorkflowLoader.h"
#include "node/WorkflowNodeStringConcatenation.h"
#include "node/WorkflowNodeWaiting.h"
#include "support/LoopbackServer.h"
#include "support/TestSupport.h"
#include "task/WorkflowContext.h"
#include "task/WorkflowTaskManager.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QProcess>

#include <sstream>

#include <map>
#include <regex>

using namespace tarnis;

namespace {

// Copies the saved fixture tasks into the test's application directory.
void installFixtureTasks(const test::TempAppDir& dir)
{
    // The path comes from the application directory in force, not from dir. Asking for dir makes
    // each caller create its TempAppDir first, and the tests find the same files again through
    // dir.file("tasks/...").
    const std::string tasks = applicationSubdirectory("tasks");
    for (const char* id : {test::kCollectTaskId, test::kFailTaskId, test::kInputTaskId, test::kBrowserTaskId}) {
        const std::string name = std::string(id) + ".tsk";
        writeTextFileAtomically(joinPath(tasks, name), test::fixture("tasks/" + name));
    }
    (void)dir;
}

struct RunOutcome {
    // Replaced once the process has ended; no exit code the tests expect is negative.
    int exitCode = -1;
    // Stays null when the program printed nothing, which the tests of bad arguments rely on.
    Value json;
    std::string error;
};

RunOutcome runCommand(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(QString::fromUtf8(TARNIS_RUN_PATH), arguments);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
    // function has to return an outcome.
    EXPECT_TRUE(process.waitForStarted(10000));
    if (!input.isEmpty())
        process.write(input);
    // The child sees the end of its input after the bytes given, or at once when there are none.
    // Without this a node that asks for input would wait until the time limit below.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000));
    RunOutcome outcome;
    outcome.exitCode = process.exitCode();
    outcome.error = process.readAllStandardError().toStdString();
    // Standard output has to be one JSON document and nothing else; prompts and messages are read
    // from the separate error channel.
    const QByteArray out = process.readAllStandardOutput().trimmed();
    if (!out.isEmpty())
        outcome.json = Value::parse(out.toStdString());
    return outcome;
}

} // namespace

namespace {

// Every id replaced by its rank of first appearance, so that tasks built with fresh ids compare by their shape.
std::string canonicalIds(const std::string& text)
{
    // Matches lower-case hexadecimal only; an id written in capitals would stay in the text as it
    // is. Static, so the pattern is compiled once.
    static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    std::map<std::string, std::size_t> ranks;
    std::string result;
    std::size_t last = 0;
    // A default-constructed iterator marks the end. The iterator points into text, which therefore
    // has to outlive the loop.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), uuid); it != std::sregex_iterator(); ++it) {
        // emplace() leaves an existing entry alone, so a repeated id gets its first rank back. For
        // ids A, B, A the ranks are 1, 2, 1: the size is read before the insertion and one is
        // added.
        const auto rank = ranks.emplace(it->str(), ranks.size() + 1).first->second;
        // Copies what lies between the previous id and this one, so all text other than ids is
        // kept exactly.
        result.append(text, last, static_cast<std::size_t>(it->position()) - last);
        result += "<id " + std::to_string(rank) + ">";
        last = static_cast<std::size_t>(it->position() + it->length());
    }
    // The rest after the last id, or the whole text when there was none.
    result.append(text, last, std::string::npos);
    return result;
}

} // namespace

// Two separate checks for each task: the builder still produces what is stored, compared by shape
// because some ids are new on every build, and a stored document survives reading and writing with
// its ids compared exactly.
TEST(FixtureTasks, fixtureFilesMatchTheirBuilders)
{
    // A stored format change shows up here first; regenerate the fixtures with the disabled writer test.
    for (const auto& task :
        {test::buildCollectTask(), test::buildFailTask(), test::buildInputTask(), test::buildBrowserTask()}) {
        // The file is found by the task's id, so these ids are the same on every build.
        const std::string stored = test::fixture("tasks/" + task->id + ".tsk");
        EXPECT_EQ(canonicalIds(task->toJson().dump()), canonicalIds(stored)) << task->id;
        // Reading and writing a stored task changes nothing but the sources that reading fills in.
        EXPECT_EQ(WorkflowTask::fromJson(Value::parse(stored))->toJson().dump(), test::asReadBack(stored))
            << task->id;
    }
}

TEST(FixtureTasks, collectRunsThroughEngine)
{
    test::TempAppDir dir;
    installFixtureTasks(dir);
    // Reads the tasks from the application directory, hence after the fixtures were installed
    // there.
    WorkflowTaskManager manager;
    manager.loadTasks();
    auto task = manager.taskById(test::kCollectTaskId);
    ASSERT_TRUE(task);
    DiagramContext diagram;
    WorkflowEngine engine(loadWorkflowDiagram(diagram, task, *task->workflows().at(0)), task, task->workflows().at(0));
    // Registered for the run only and taken back before the engine, which owns the context, goes
    // out of scope.
    WorkflowRunContext::registerCurrent(&engine.workflowContext());
    EXPECT_TRUE(test::runTask(engine.execute(false)));
    WorkflowRunContext::unregisterCurrent(&engine.workflowContext());
    const auto table = task->tables().at(0);
    ASSERT_EQ(table->recordCount(), 3u);
    // Records count from 0, so index 2 is the last of the three and shows that they were appended
    // in the order of the input.
    EXPECT_EQ(table->recordAt(2)->localData(), Value::parse(R"({"result":"c:3"})"));
    // The stored task has no variables; this one comes into being during the run.
    EXPECT_EQ(task->variables().variableWithName("第一个")->runtimeValue, "a:1");
}

TEST(FixtureTasks, runLogRecordsEachExecution_aResumedNodeKeepsItsPass)
{
    test::TempAppDir dir;
    installFixtureTasks(dir);
    WorkflowTaskManager manager;
    manager.loadTasks();
    auto task = manager.taskById(test::kFailTaskId);
    ASSERT_TRUE(task);
    DiagramContext diagram;
    WorkflowEngine engine(loadWorkflowDiagram(diagram, task, *task->workflows().at(0)), task, task->workflows().at(0));
    std::vector<NodeRunRecord> records;
    engine.nodeRan.add([&](const NodeRunRecord& record) { records.push_back(record); });
    WorkflowRunContext::registerCurrent(&engine.workflowContext());
    EXPECT_FALSE(test::runTask(engine.execute(false)));
    // The start node's success is record 0 and the failing node is record 1, so the failure falls
    // in pass 2.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].state, "failure");
    EXPECT_EQ(records[1].pass, 2);
    // Null if the failed node is of another type, in which case the next assertion ends the test
    // before the pattern is touched.
    auto concat = std::dynamic_pointer_cast<WorkflowNodeStringConcatenation>(engine.failedNode());
    ASSERT_TRUE(concat);
    // Changes the node on the open canvas. The resumed run executes this same object, so the new
    // pattern takes effect without saving or loading.
    concat->pattern = "好了";
    EXPECT_TRUE(test::runTask(engine.execute(true)));
    WorkflowRunContext::unregisterCurrent(&engine.workflowContext());
    // One more record, not three: resuming repeats the failed node alone and does not run the
    // start node again.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].nodeId, records[1].nodeId);
    EXPECT_EQ(records[2].state, "success");
    EXPECT_EQ(records[2].pass, 2) << "the resumed pass keeps its number";
    // The log line is JSON text. Its outer "output" holds the node's outputs by name, and the
    // inner one is the parameter called output.
    EXPECT_EQ(Value::parse(runLogLine(records[2]))["output"]["output"], "好了");
}

TEST(TarnisRun, collectPrintsOutputsTablesAndVariables)
{
    test::TempAppDir dir;
    installFixtureTasks(dir);
    const auto outcome = runCommand({"--app-dir", QString::fromStdString(dir.path()), "--task", test::kCollectTaskId});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.error;
    EXPECT_EQ(outcome.json["state"], "stopped");
    EXPECT_TRUE(outcome.json["failed"].is_null());
    EXPECT_EQ(outcome.json["variables"]["第一个"], "a:1");
    const Value& tables = outcome.json["tables"];
    ASSERT_EQ(tables.size(), 1u);
    // The tables are keyed, and with exactly one present the first entry is the right one,
    // whatever its key.
    EXPECT_EQ(tables.begin().value().size(), 3u);
    EXPECT_EQ(tables.begin().value()[0], Value::parse(R"({"local":{"result":"a:1"},"cloud":{}})"));
    bool sawRegex = false;
    // Outputs are keyed by node id, so the extracting node is recognized by its shape: a list of
    // three matches.
    for (const auto& [id, output] : outcome.json["outputs"].items()) {
        if (output.contains("output") && output["output"].is_array() && output["output"].size() == 3)
            sawRegex = true;
    }
    EXPECT_TRUE(sawRegex);
    // Nothing is written without --save.
    const Value stored = Value::parse(readTextFile(dir.file(std::string("tasks/") + test::kCollectTaskId + ".tsk")));
    // The fixture holds no variables, and the run sets one; a saved task would show it here.
    EXPECT_TRUE(stored["variables"]["variables"].empty());
}

TEST(TarnisRun, exportWritesEveryTableAsCsvJsonLinesXlsxAndSqlite)
{
    test::TempAppDir dir;
    installFixtureTasks(dir);
    // Neither folder exists yet, so the export has to create both levels.
    const std::string out = dir.file("exports/today");
    const auto outcome = runCommand({"--app-dir", QString::fromStdString(dir.path()), "--task", test::kCollectTaskId,
        "--export", QString::fromStdString(out)});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.error;
    // Sorted by name. The four files belong to one table and differ in their endings, which puts
    // them in the order csv, jsonl, sqlite, xlsx that the indexes below use.
    const QStringList files = QDir(QString::fromStdString(out)).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 4) << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(files[2].endsWith(QStringLiteral(".sqlite")));
    EXPECT_TRUE(files[3].endsWith(QStringLiteral(".xlsx")));
    // The database export reports inserted, updated and unchanged rows. Into a new file all three
    // records count as inserted.
    EXPECT_NE(outcome.error.find(".sqlite: 新增 3 条，更新 0 条，未变 0 条"), std::string::npos) << outcome.error;
    const std::string jsonl = readTextFile(out + "/" + files[1].toStdString());
    EXPECT_TRUE(files[1].endsWith(QStringLiteral(".jsonl")));
    EXPECT_EQ(jsonl, "{\"result\":\"a:1\"}\n{\"result\":\"b:2\"}\n{\"result\":\"c:3\"}\n");
    EXPECT_TRUE(files[0].endsWith(QStringLiteral(".csv")));
    // The text begins with a UTF-8 byte order mark and its lines end in CR LF, unlike the JSON
    // lines above, which end in LF alone.
    EXPECT_EQ(readTextFile(out + "/" + files[0].toStdString()), "\xEF\xBB\xBFresult\r\na:1\r\nb:2\r\nc:3\r\n");

    // A folder that cannot be made is told, with exit code 2, after the report.
    writeTextFileAtomically(dir.file("blocked"), "a file");
    // "blocked" is an ordinary file, so no folder can be created beneath it.
    const auto blocked = runCommand({"--app-dir", QString::fromStdString(dir.path()), "--task", test::kCollectTaskId,
        "--export", QString::fromStdString(dir.file("blocked/sub"))});
    EXPECT_EQ(blocked.exitCode, 2);
    EXPECT_NE(blocked.error.find("导出失败"), std::string::npos) << blocked.error;
    EXPECT_EQ(blocked.json["state"], "stopped");
}

TEST(TarnisRun, logWritesOneLinePerNodeExecution)
{
    test::TempAppDir dir;
    installFixtureTasks(dir);
    const std::string logPath = dir.file("run.jsonl");
    const auto outcome = runCommand({"--app-dir", QString::fromStdString(dir.path()), "--task", test::kCollectTaskId,
        "--log", QString::fromStdString(logPath)});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.error;
    std::vector<Value> lines;
    std::istringstream text(readTextFile(logPath));
    for (std::string line; std::getline(text, line);)
        lines.push_back(Value::parse(line));
    // One line for each of the five nodes named below; the start and end nodes are logged too.
    ASSERT_EQ(lines.size(), 5u);
    const std::vector<std::string> names = {"开始", "提取键值", "写入结果", "记下第一个", "结束"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(lines[i]["name"], names[i]);
        EXPECT_EQ(lines[i]["pass"], static_cast<std::int64_t>(i + 1)) << "one node per pass in a chain";
        EXPECT_EQ(lines[i]["state"], "success");
        // The trailing Z marks the time as UTC, so logs from different time zones can be compared.
        EXPECT_TRUE(lines[i]["start"].get<std::string>().ends_with("Z"));
        EXPECT_GE(lines[i]["durationMs"].get<double>(), 0.0);
    }
    EXPECT_EQ(lines[1]["kind"], "正则表达式提取");
    EXPECT_EQ(lines[1]["output"]["output"].size(), 3u) << lines[1].dump();

    // A failing node's line says why; the run ends there.
    const auto failing = runCommand({"--app-dir", QString::fromStdString(dir.path()), "--task", test::kFailTaskId,
        "--log", QString::fromStdString(logPath)});
    // 1 is the code of a run that paused on a failure; writing the log does not change it.
    EXPECT_EQ(failing.exitCode, 1);
    std::string last;
    std::istringstream failed(readTextFile(logPath));
    // Keeps only the last line, so the check holds whether the second run adds to the log or
    // begins it anew.
    for (std::string line; std::getline(failed, line);)
        last = line;
    const Value failure = Value::parse(last);
    EXPECT_EQ(failure["name"], "拼接");
    EXPECT_EQ(failure["state"], "failure");
    EXPECT_EQ(failure["failure"], "拼接模板必须填写");
}

TEST(TarnisRun, saveWritesVariables)
{
    test::TempAppDir dir;
    installFixtureTasks(dir);
    const auto outcome = runCommand(
        {"--app-dir", QString::fromStdString(dir.path()), "--task", test::kCollectTaskId, "--workflow", "提取", "--save"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.error;
    const Value stored = Value::parse(readTextFile(dir.file(std::string("tasks/") + test::kCollectTaskId + ".tsk")));
    // The fixture starts with none, so the single entry is the one the run created and --save
    // stored.
    ASSERT_EQ(stored["variables"]["variables"].size(), 1u);
    EXPECT_EQ(stored["variables"]["variables"][0]["runtimeValue"], "a:1");
}

TEST(TarnisRun, pausedRunExitsOneWithFailure)
{
    test::TempAppDir dir;
    installFixtureTasks(dir);
    const auto outcome = runCommand({"--app-dir", QString::fromStdString(dir.path()), "--task", test::kFailTaskId});
    EXPECT_EQ(outcome.exitCode, 1);
    // The report is printed for a paused run as well; "failed" then names the node and gives its
    // message.
    EXPECT_EQ(outcome.json["state"], "pause");
    EXPECT_EQ(outcome.json["failed"]["name"], "拼接");
    EXPECT_EQ(outcome.json["failed"]["message"], "拼接模板必须填写");
}

TEST(TarnisRun, inputNodeAsksOnTerminal)
{
    test::TempAppDir dir;
    installFixtureTasks(dir);
    auto outcome = runCommand({"--app-dir", QString::fromStdString(dir.path()), "--task", test::kInputTaskId},
        QByteArray("世界\n"));
    ASSERT_EQ(outcome.exitCode, 0) << outcome.error;
    bool greeted = false;
    // Node ids are the keys, so the greeting is searched for in every output. value() supplies
    // null for a node that has no output of that name, instead of failing.
    for (const auto& [id, output] : outcome.json["outputs"].items())
        greeted = greeted || output.value("output", Value()) == "你好 世界";
    EXPECT_TRUE(greeted) << outcome.json.dump();
    // The prompt goes to standard error, which keeps standard output parseable as JSON.
    EXPECT_NE(outcome.error.find("姓名"), std::string::npos) << "the prompt names the node";

    // End of input is a cancel.
    outcome = runCommand({"--app-dir", QString::fromStdString(dir.path()), "--task", test::kInputTaskId});
    // No bytes were passed, so runCommand() closes the input at once and the node meets its end.
    // That counts as a failed node, hence 1 and not 2.
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.json["failed"]["message"], "用户取消数据");
}

TEST(TarnisRun, inputNotInUtf8_runIsPrintedAndSaved)
{
    test::TempAppDir dir;
    installFixtureTasks(dir);
    // Stored indented, so that a save (always compact) can be told from no save.
    const std::string path = dir.file(std::string("tasks/") + test::kInputTaskId + ".tsk");
    // dump(2) spreads the document over several lines; the last check of this test looks for their
    // disappearance.
    writeTextFileAtomically(path, Value::parse(readTextFile(path)).dump(2));
    // "张三" in GBK, as a terminal in a Chinese Windows locale sends it.
    const auto outcome = runCommand(
        {"--app-dir", QString::fromStdString(dir.path()), "--task", test::kInputTaskId, "--save"},
        QByteArray("\xd5\xc5\xc8\xfd\n"));
    // JSON has to be valid UTF-8, so printing and saving succeed only if the raw bytes were
    // replaced on the way in.
    ASSERT_EQ(outcome.exitCode, 0) << outcome.error;
    std::string greeting;
    for (const auto& [id, output] : outcome.json["outputs"].items()) {
        if (output.contains("output") && output["output"].is_string())
            greeting = output["output"].get<std::string>();
    }
    // rfind() from position 0 can match only at the very beginning, which makes this a test for
    // the prefix.
    EXPECT_EQ(greeting.rfind("你好 ", 0), 0u) << outcome.json.dump();
    // None of the four bytes is followed by a valid continuation byte, so they cannot be read as
    // UTF-8 and the replacement character has to appear.
    EXPECT_NE(greeting.find("\xEF\xBF\xBD"), std::string::npos) << "undecodable bytes become U+FFFD";
    EXPECT_EQ(readTextFile(path).find('\n'), std::string::npos) << "the task was saved";
}

TEST(TarnisRun, unreadablePluginFile_workflowStillRunsAndItIsReported)
{
    test::TempAppDir dir;
    installFixtureTasks(dir);
    QDir().mkpath(QString::fromStdString(dir.file("plugins/x")));
    writeTextFileAtomically(dir.file("plugins/x/plugin.json"), "{not json");
    const auto outcome = runCommand({"--app-dir", QString::fromStdString(dir.path()), "--task", test::kCollectTaskId});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.error;
    EXPECT_EQ(outcome.json["state"], "stopped");
    EXPECT_NE(outcome.error.find("plugin.json"), std::string::npos) << outcome.error;
    EXPECT_NE(outcome.error.find("不是有效的 JSON"), std::string::npos) << outcome.error;
    // The unreadable file is left as it was, so its owner can still repair it.
    EXPECT_EQ(readTextFile(dir.file("plugins/x/plugin.json")), "{not json");
}

TEST(TarnisRun, unreadableVariable_reportedAndOriginalKeptOnSave)
{
    test::TempAppDir dir;
    installFixtureTasks(dir);
    const std::string path = dir.file(std::string("tasks/") + test::kCollectTaskId + ".tsk");
    Value stored = Value::parse(readTextFile(path));
    // The first entry is valid; the second has the type "date", which the reader does not accept.
    // Having both shows that one bad variable does not take the good one with it.
    stored["variables"]["variables"] = Value::parse(
        R"([{"id":"v1","name":"留着","valueType":"string","runtimeValue":"x"},)"
        R"({"id":"v2","name":"坏的","valueType":"date","runtimeValue":"2024-01-01"}])");
    // Kept as the exact text, because the copy set aside is compared with it byte for byte.
    const std::string original = stored.dump();
    writeTextFileAtomically(path, original);

    const auto outcome = runCommand({"--app-dir", QString::fromStdString(dir.path()), "--task", test::kCollectTaskId,
        "--workflow", "提取", "--save"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.error;
    EXPECT_NE(outcome.error.find("采集"), std::string::npos) << "names the task: " << outcome.error;
    EXPECT_NE(outcome.error.find("坏的"), std::string::npos) << "names the variable: " << outcome.error;
    const Value saved = Value::parse(readTextFile(path));
    // The two are 留着 and the variable set by the run; the unreadable one is gone from the saved
    // task and survives only in the copy checked below.
    ASSERT_EQ(saved["variables"]["variables"].size(), 2u) << "the good variable and the one the run writes";
    EXPECT_EQ(saved["variables"]["variables"][0]["name"], "留着");
    // The part after "unreadable-" is not fixed, so the copy is found by a wildcard.
    const QStringList kept = QDir(QString::fromStdString(dir.file("tasks")))
                                 .entryList({QString(test::kCollectTaskId) + ".tsk.unreadable-*"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readTextFile(dir.file("tasks/" + kept[0].toStdString())), original);
}

TEST(TarnisRun, badArgumentsAndFilesExitTwo)
{
    test::TempAppDir dir;
    installFixtureTasks(dir);
    const QString appDir = QString::fromStdString(dir.path());
    struct Case {
        const char* name;
        QStringList arguments;
        const char* message;
    };
    // "several-tasks" works because four fixtures are installed and no --task chooses between
    // them. The last case names an existing task, so that only the workflow is missing.
    const std::vector<Case> cases = {
        {"unknown-option", {"--frobnicate"}, "未知参数"},
        {"missing-value", {"--task"}, "缺少参数值"},
        {"no-such-dir", {"--app-dir", appDir + "/nowhere"}, "应用目录不存在"},
        {"several-tasks", {"--app-dir", appDir}, "有多个任务"},
        {"no-such-task", {"--app-dir", appDir, "--task", "x"}, "未找到任务"},
        {"no-such-workflow", {"--app-dir", appDir, "--task", test::kFailTaskId, "--workflow", "无"}, "未找到工作流"},
    };
    for (const auto& c : cases) {
        const auto outcome = runCommand(c.arguments);
        EXPECT_EQ(outcome.exitCode, 2) << c.name;
        EXPECT_NE(outcome.error.find(c.message), std::string::npos) << c.name << ": " << outcome.error;
        // Nothing at all was printed on standard output: without a run there is no report.
        EXPECT_TRUE(outcome.json.is_null()) << c.name;
    }
    // Another task's unreadable file is told and the named task runs; the named task's own stops the run.
    writeTextFileAtomically(dir.file("tasks/broken.tsk"), "{");
    const auto other = runCommand({"--app-dir", appDir, "--task", test::kFailTaskId});
    // 1 is this task's usual result, so the broken neighbour did not turn the run into an error of
    // arguments or files.
    EXPECT_EQ(other.exitCode, 1) << other.error;
    EXPECT_NE(other.error.find("broken.tsk"), std::string::npos) << other.error;
    // The file has no readable id, so the task is named by its file name without the ending.
    const auto broken = runCommand({"--app-dir", appDir, "--task", "broken"});
    EXPECT_EQ(broken.exitCode, 2);
    EXPECT_NE(broken.error.find("无法读取数据文件"), std::string::npos) << broken.error;
    // Zero, a negative number and a word. Each has to be refused before the run, since this task
    // would otherwise end with 1.
    for (const char* bad : {"0", "-3", "abc"}) {
        const auto timeout = runCommand({"--app-dir", appDir, "--task", test::kFailTaskId, "--timeout", bad});
        EXPECT_EQ(timeout.exitCode, 2) << bad;
        EXPECT_NE(timeout.error.find("--timeout"), std::string::npos) << timeout.error;
    }
}

namespace {

// Every file and folder under `root`, with its size, time and content, to tell whether anything was written.
std::map<std::string, std::string> snapshot(const std::string& root)
{
    std::map<std::string, std::string> files;
    // Hidden entries and folders are included, so a temporary file or an empty folder left behind
    // is noticed as well.
    QDirIterator it(QString::fromStdString(root), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        std::string state = info.isDir() ? "dir" : readTextFile(info.filePath().toStdString());
        // The time reveals a file that was rewritten with the same content, which the content
        // alone would not.
        state += "|" + std::to_string(info.lastModified().toMSecsSinceEpoch());
        // Keyed by path, so two snapshots compare equal whatever order the directory is walked in.
        files[info.filePath().toStdString()] = state;
    }
    return files;
}

} // namespace

TEST(TarnisRun, withoutSave_writesNothingWhateverTheModelsFileHolds)
{
    struct Case {
        const char* name;
        const char* models; // nullptr: no models folder at all
    };
    // A well-formed configuration, a document cut off in the middle, and no models folder. The run
    // has to leave each of them as it found it.
    const Case cases[] = {
        {"unknown-developer",
            R"({"configs":[{"id":"m","name":"新","apiKey":null,"developer":"openai","baseUrl":null,"iv":null}]})"},
        {"unreadable", R"({"configs":[{"id":"m",)"},
        {"no-stores", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempAppDir dir;
        // Only the tasks folder and one task are laid out here, so any other folder or file the
        // program created would stand out in the comparison.
        QDir().mkpath(QString::fromStdString(dir.file("tasks")));
        writeTextFileAtomically(
            dir.file(std::string("tasks/") + test::kCollectTaskId + ".tsk"), test::fixture(std::string("tasks/") + test::kCollectTaskId + ".tsk"));
        if (c.models) {
            QDir().mkpath(QString::fromStdString(dir.file("models")));
            writeTextFileAtomically(dir.file("models/models.mdl"), c.models);
        }
        // Taken after the setup and just before the program starts, so a difference can only come
        // from the run.
        const auto before = snapshot(dir.path());
        const auto outcome = runCommand({"--app-dir", QString::fromStdString(dir.path()), "--task", test::kCollectTaskId});
        EXPECT_EQ(outcome.exitCode, 0) << outcome.error;
        EXPECT_EQ(snapshot(dir.path()), before) << "the application directory changed";
    }
}

TEST(TarnisRun, timeout_endsAWorkflowThatLoopsForEver)
{
    test::TempAppDir dir;
    // Created after the temporary directory, so that saving the workflow below writes into it.
    test::EngineFixture f;
    auto first = f.add<WorkflowNodeWaiting>("甲");
    auto second = f.add<WorkflowNodeWaiting>("乙");
    first->duration()->inputValue = "100";
    second->duration()->inputValue = "100";
    f.link(f.begin(), first);
    f.link(first, second);
    // Closes the loop: the second node leads back to the first and nothing leads to an end, so
    // only the time limit can stop this run.
    f.link(second, first);
    ASSERT_TRUE(f.engine->saveWorkflow());
    // The text before the run, to be compared after a run that was asked to save.
    const std::string saved = readTextFile(dir.file("tasks/" + f.task->id + ".tsk"));

    QElapsedTimer clock;
    clock.start();
    const auto outcome = runCommand(
        {"--app-dir", QString::fromStdString(dir.path()), "--task", QString::fromStdString(f.task->id), "--timeout", "2", "--save"});
    // A code of its own, so that a caller can tell a run out of time from a failed one (1) and
    // from bad arguments (2).
    EXPECT_EQ(outcome.exitCode, 3) << outcome.error;
    EXPECT_NE(outcome.error.find("运行超时（超过 2 秒）"), std::string::npos) << outcome.error;
    EXPECT_EQ(outcome.json.value("state", ""), "stopped");
    // Well above the limit of 2 seconds to allow for a slow machine, yet below the 60 seconds
    // runCommand() waits, so a limit that has no effect is noticed.
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_EQ(readTextFile(dir.file("tasks/" + f.task->id + ".tsk")), saved) << "a run cut short is not saved";
}

TEST(TarnisRun, browserWorkflowLoadsWaitsExtractsAndWritesTable)
{
    test::LoopbackServer server;
    const std::string page = test::fixture("browser/delayed.html");
    // Answers every request with the same page, whatever path the browser asks for.
    server.handleAll([&](const httplib::Request&, httplib::Response& response) {
        response.set_content(page, "text/html; charset=utf-8");
    });
    server.start();

    test::TempAppDir dir;
    installFixtureTasks(dir);
    // The start address lives in a task variable, so the stored task can point at this run's server.
    const std::string path = dir.file(std::string("tasks/") + test::kBrowserTaskId + ".tsk");
    Value stored = Value::parse(readTextFile(path));
    // The address is known only once the server has started, so it is written into the first
    // variable of the stored task before the program reads it.
    stored["variables"]["variables"][0]["runtimeValue"] = server.url("/delayed.html");
    writeTextFileAtomically(path, stored.dump());

    const auto outcome = runCommand({"--app-dir", QString::fromStdString(dir.path()), "--task", test::kBrowserTaskId});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.error << outcome.json.dump();
    // The report holds one table, and its first entry is that table's list of records.
    const Value& records = outcome.json["tables"].begin().value();
    ASSERT_EQ(records.size(), 1u) << outcome.json.dump();
    // The extracted word has to be the one in the table, so loading, waiting, extracting and
    // writing all have to work in that order.
    EXPECT_EQ(records[0]["local"], Value::parse(R"({"word":"arrived"})"));
}
