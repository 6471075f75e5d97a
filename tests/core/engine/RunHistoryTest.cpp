/*
 * Checks what is kept of a workflow's run: a file per run with one JSON object per line, from the
 * recorder and writer that produce it to the functions that list, read and prune it. Most tests
 * build a small graph on an EngineFixture, attach a RunHistoryRecorder to its engine, run it, and
 * compare the lines or the summary with the executions the graph must give. Others call the
 * writer, the excerpt function or the pruning directly, or start tarnis-run as a separate process.
 * Tests that touch files create a TempAppDir first, since the history folders are looked up under
 * the application directory.
 */
#include "core/engine/EngineFixture.h"
#include "core/workflow/WorkflowTestSupport.h"

#include "engine/RunHistory.h"
#include "engine/RunLog.h"
#include "engine/RunLogWriter.h"
#include "files/AppDirs.h"
#include "files/FileIO.h"
#include "node/WorkflowNodeCondition.h"
#include "node/WorkflowNodeEnd.h"
#include "node/WorkflowNodeStringConcatenation.h"
#include "node/WorkflowNodeWaiting.h"
#include "task/WorkflowTaskManager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <sstream>

using namespace tarnis;
using test::EngineFixture;

namespace {

// Parses the raw file instead of using readRunHistory, so that a test sees what is on disk and not
// what the reader makes of it. A newline at the end of the file gives no extra entry.
std::vector<Value> linesOf(const std::string& path)
{
    std::vector<Value> lines;
    std::istringstream text(readTextFile(path));
    for (std::string line; std::getline(text, line);)
        lines.push_back(Value::parse(line));
    return lines;
}

// Picks the lines that tell a node's execution, in file order. The presence of `pass` decides, not
// its value: a node run on its own has pass 0. The first line of a file and the event lines have
// no such key.
std::vector<Value> nodeLines(const std::vector<Value>& lines)
{
    std::vector<Value> nodes;
    for (const auto& line : lines) {
        if (line.contains("pass"))
            nodes.push_back(line);
    }
    return nodes;
}

// A loop: the counter runs until it reaches `rounds`, then the run goes to `after` (linked by the caller). With
// `via`, the way back to the counter goes through that node.
struct Loop {
    std::shared_ptr<WorkflowNodeOperation> count;
    // Exit 0 is taken while the count is below the limit and leads back; exit 1 is left for the
    // caller to link, and a run may also end there.
    std::shared_ptr<WorkflowNodeCondition> condition;
};

// The condition is checked after each count, so both nodes run `rounds` times: with 3, the counts
// 1 and 2 go back and 3 leaves through exit 1.
Loop addLoop(EngineFixture& f, int rounds, const WorkflowNodePtr& via = nullptr)
{
    Loop loop;
    loop.count = f.counter();
    loop.condition = f.add<WorkflowNodeCondition>("判断");
    // A new condition node already holds one comparison on its first exit. Its two sides are ids
    // of input parameters, so they have to be looked up on the node before they can be given
    // values.
    auto comparison = loop.condition->outSlots[0]->expression->expressions[0];
    comparison->operatorValue = "lessThan";
    auto left = loop.condition->inputParamFromId(comparison->left);
    left->valueType = DataType::typeNumber;
    left->valueConfig = std::make_shared<WorkflowValueConfigNoteOutput>(loop.count->id, "output");
    auto right = loop.condition->inputParamFromId(comparison->right);
    right->valueType = DataType::typeNumber;
    // The limit is given as text, but both sides are typed as numbers, so that 5 against 40 is
    // decided by value and not by spelling.
    right->inputValue = std::to_string(rounds);
    f.link(f.begin(), loop.count);
    f.link(loop.count, loop.condition);
    if (via) {
        f.link(loop.condition, via, 0);
        f.link(via, loop.count);
    } else {
        f.link(loop.condition, loop.count, 0);
    }
    return loop;
}

// Files of the task's history, oldest first.
QStringList historyFiles(const std::string& taskId)
{
    return QDir(QString::fromStdString(runHistoryDirectory(taskId)))
        .entryList({QStringLiteral("*.jsonl")}, QDir::Files, QDir::Name);
}

} // namespace

// Follows one run through three rounds of a loop, a failure, a repair and a resume. The path is
// taken after the pause and read again at the end, which shows that the resumed run goes on in the
// same file.
TEST(RunLog, loopFailureAndResume_historyTellsEveryExecutionInOrder)
{
    test::TempAppDir dir;
    EngineFixture f;
    const Loop loop = addLoop(f, 3);
    auto concat = f.add<WorkflowNodeStringConcatenation>("拼接");
    concat->pattern.reset(); // fails until it gets a template
    f.link(loop.condition, concat, 1);
    RunHistoryRecorder history(*f.engine, "app");

    EXPECT_FALSE(f.run());
    const std::string path = history.currentPath();
    ASSERT_FALSE(path.empty());
    std::vector<Value> lines = linesOf(path);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front()["taskId"], f.task->id);
    EXPECT_EQ(lines.front()["workflowId"], f.workflow->id);
    EXPECT_EQ(lines.front()["by"], "app");
    EXPECT_EQ(lines.back()["event"], "pause") << "a paused run's file is complete up to the pause";
    EXPECT_EQ(lines.back()["reason"], "failure");
    EXPECT_EQ(lines.back()["nodeId"], concat->id);

    concat->pattern = "好了";
    // Resumes at the failed node instead of starting over. The repeat belongs to the pass that
    // failed, so both executions of the concatenation carry pass 8.
    EXPECT_TRUE(f.run(true));
    lines = linesOf(path);
    const std::vector<Value> nodes = nodeLines(lines);
    // begin, then (count, condition) three times, the failing concatenation, and the same again after the resume.
    const std::vector<std::pair<std::string, std::int64_t>> expected = {{"开始", 1}, {"计数", 2}, {"判断", 3},
        {"计数", 4}, {"判断", 5}, {"计数", 6}, {"判断", 7}, {"拼接", 8}, {"拼接", 8}};
    // Must stop the test on a mismatch, because the checks below index into `nodes` by fixed
    // positions.
    ASSERT_EQ(nodes.size(), expected.size()) << readTextFile(path);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(nodes[i]["name"], expected[i].first);
        EXPECT_EQ(nodes[i]["pass"], expected[i].second);
    }
    // Index 5 is the third count: index 0 is the begin node, and from there counts sit at the odd
    // places 1, 3 and 5.
    EXPECT_EQ(nodes[5]["output"]["output"], 3.0) << "the counter's third output";
    bool sawPrevious = false;
    // The parameter through which the counter gets its previous output is not named here, so any
    // input equal to 1 will do.
    for (const auto& [name, value] : nodes[3]["inputs"].items())
        sawPrevious = sawPrevious || value == 1.0;
    EXPECT_TRUE(sawPrevious) << "the second count received the first one's output: " << nodes[3].dump();
    EXPECT_EQ(nodes[7]["state"], "failure");
    EXPECT_EQ(nodes[7]["failure"], "拼接模板必须填写");
    EXPECT_EQ(nodes[8]["state"], "success");
    EXPECT_EQ(nodes[8]["kind"], "字符串拼接");
    // The run's own lines: start, pause, resume, end.
    std::vector<std::string> events;
    // The run's first line has no `event` key; the start is therefore checked through
    // lines.front() and is missing from this list.
    for (const auto& line : lines) {
        if (line.contains("event"))
            events.push_back(line["event"]);
    }
    EXPECT_EQ(events, (std::vector<std::string> {"pause", "resume", "end"}));
    EXPECT_EQ(lines.back()["state"], "stopped");
    // One begin node, three counts, three conditions and two tries of the concatenation. The
    // failed try still counts as a failure after the resume succeeded.
    EXPECT_EQ(lines.back()["executions"], 9);
    EXPECT_EQ(lines.back()["failures"], 1);

    const RunSummary summary = readRunSummary(path);
    EXPECT_EQ(summary.state, "stopped");
    EXPECT_EQ(summary.executions, 9);
    EXPECT_EQ(summary.workflowName, f.workflow->name);
}

// Nodes are told by number once described; a node renamed while the run lets the window work (here: during a wait)
// is described again, so that its later lines carry its new name.
TEST(RunLog, aNodeRenamedDuringTheRunIsToldUnderItsNewNameFromThen)
{
    test::TempAppDir dir;
    EngineFixture f;
    // begin → count → condition →(below 4) wait → count …
    auto wait = f.add<WorkflowNodeWaiting>("等一下");
    wait->duration()->inputValue = "80";
    const auto count = addLoop(f, 4, wait).count;
    RunHistoryRecorder history(*f.engine, "tarnis-run");
    // Fires in the middle of the first 80 ms wait, when the first count has been logged and the
    // second has not. Hence one line with the old name and three with the new one; the lines are
    // picked by node id, which stays the same.
    QTimer::singleShot(40, [&] { count->name = "改名后"; });
    EXPECT_TRUE(f.run());
    const std::vector<Value> lines = linesOf(history.currentPath());
    std::vector<std::string> names;
    for (const auto& line : nodeLines(lines)) {
        if (line["nodeId"] == count->id)
            names.push_back(line["name"]);
    }
    EXPECT_EQ(names, (std::vector<std::string> {"计数", "改名后", "改名后", "改名后"}));
    // begin, four counts and conditions, three waits.
    EXPECT_EQ(lines.back()["executions"], 12);
    EXPECT_EQ(lines.back()["failures"], 0);
}

// The begin node leads to both nodes, so they fall into one pass. The stop is requested 30 ms into
// a wait of 100 ms: the waiting node still ends as a success, the counter next to it is told as
// stopped, and the run itself does not count as failed.
TEST(RunLog, stopCutsOffThePass_itsOtherNodesAreToldAsStopped)
{
    test::TempAppDir dir;
    EngineFixture f;
    auto wait = f.add<WorkflowNodeWaiting>("等一下");
    wait->duration()->inputValue = "100";
    auto other = f.counter("同一轮");
    f.link(f.begin(), wait);
    f.link(f.begin(), other);
    RunHistoryRecorder history(*f.engine, "app");
    QTimer::singleShot(30, [&] { f.engine->stopRequested = true; });
    EXPECT_TRUE(f.run());
    const std::vector<Value> nodes = nodeLines(linesOf(history.currentPath()));
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[1]["name"], "等一下");
    EXPECT_EQ(nodes[1]["state"], "success");
    EXPECT_EQ(nodes[2]["name"], "同一轮");
    EXPECT_EQ(nodes[2]["state"], "stopped");
}

TEST(RunLog, excerptsCutLongValuesAndMaskSecrets)
{
    // The entries are optional, so one without a value has to be passed over. The last one is too
    // short to be searched for, since masking every "abc" would spoil ordinary text.
    const RunLogSecrets secrets = {std::string("sk-very-secret"), std::nullopt, std::string("abc")};
    const std::string longText(3000, 'x');
    // The character takes three bytes in UTF-8, so this text has 3000 bytes like longText but only
    // 1000 characters.
    const std::string longChinese = [] {
        std::string text;
        for (int i = 0; i < 1000; ++i)
            text += "字";
        return text;
    }();
    struct Case {
        const char* label;
        // Part of the input, not just a label: a name that sounds like a credential is enough to
        // mask the value.
        std::string name;
        Value value;
        // A Value and not a string, because the type is checked too: a map stays a map unless it
        // contains a secret, and then turns into text.
        Value expected;
    };
    // Long text is cut at 2048 bytes. For the three-byte character, 682 of them fill 2046 bytes
    // and the next would cross the limit, so the cut falls at 2046. The size named in the suffix
    // is that of the whole text.
    const std::vector<Case> cases = {
        {"number stays", "n", 42, 42},
        {"decimal stays a decimal", "n", 260.0, 260.0},
        {"short text stays", "t", "abc def", "abc def"},
        {"echoed secret masked", "body", "key=sk-very-secret;", "key=***;"},
        {"short secrets are not searched", "t", "abc", "abc"},
        {"credential name masked whatever the value", "X-Api-Token", "anything", "***"},
        {"map without secret stays a map", "m", Value::parse(R"({"a":[1,2]})"), Value::parse(R"({"a":[1,2]})")},
        {"map echoing a secret becomes masked text", "m", Value::parse(R"({"k":"sk-very-secret"})"),
            R"({"k":"***"})"},
        {"long text cut with its size", "t", longText, std::string(2048, 'x') + "…（共 3000 字节）"},
        {"cut on a character boundary", "t", longChinese, longChinese.substr(0, 2046) + "…（共 3000 字节）"},
        {"bytes that are not UTF-8 replaced", "t", std::string("a\xff" "b"), "a\xEF\xBF\xBD" "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(runLogExcerpt(c.name, c.value, secrets), c.expected);
    }
    // The failure text is masked in the line too.
    NodeRunRecord record;
    record.nodeId = "n";
    record.state = "failure";
    record.failure = "401: sk-very-secret 无效";
    // The first input is masked for its value, the second for its name, although it is a number
    // and matches none of the secrets.
    record.inputs = {{"body", "sk-very-secret"}, {"password", 1234}};
    const Value line = Value::parse(runLogLine(record, secrets));
    EXPECT_EQ(line["failure"], "401: *** 无效");
    EXPECT_EQ(line["inputs"]["body"], "***");
    EXPECT_EQ(line["inputs"]["password"], "***") << "whatever its type";
    // Searches the whole line, so that a secret left in some field not checked above is noticed as
    // well.
    EXPECT_EQ(line.dump().find("sk-very"), std::string::npos);
}

TEST(RunLogWriter, manyMoreRecordsThanMayWait_allWrittenInOrder)
{
    test::TempAppDir dir;
    const std::string path = dir.file("log.jsonl");
    // More than three times what may wait at once, so the writer has to cope with a full queue
    // many times without losing or reordering a record.
    const std::size_t count = RunLogWriter::kMaxWaiting * 3 + 7;
    {
        // The block ends before the file is read: the writer's destruction is what guarantees that
        // the records still waiting have reached the file.
        RunLogWriter writer({});
        writer.addOutput({RunLogWriter::openFile(path), true, false, 0});
        for (std::size_t i = 0; i < count; ++i) {
            NodeRunRecord record;
            record.pass = static_cast<std::int64_t>(i);
            record.nodeId = "n";
            record.state = "success";
            writer.add(std::move(record));
        }
        // This output does not take run lines, so the file must end with the last record and hold
        // `count` lines, not one more.
        writer.addRunLine(R"({"event":"end"})");
    }
    const std::vector<Value> lines = linesOf(path);
    ASSERT_EQ(lines.size(), count) << "run lines go only to outputs that take them";
    // A sample shows the order; the last line is checked on its own because the stride need not
    // land on it.
    for (std::size_t i = 0; i < count; i += 997)
        EXPECT_EQ(lines[i]["pass"], static_cast<std::int64_t>(i));
    EXPECT_EQ(lines.back()["pass"], static_cast<std::int64_t>(count - 1));
}

TEST(RunHistory, limits_oldestRunsGoFirstAndALongRunIsCut)
{
    test::TempAppDir dir;
    EngineFixture f;
    // Forty rounds give 81 executions: the begin node, 40 counts and 40 conditions.
    const Loop loop = addLoop(f, 40);
    RunHistoryLimits limits;
    limits.maxRuns = 3;
    limits.maxRunBytes = 4000;
    limits.maxBytes = 1 << 20;
    std::vector<std::string> paths;
    {
        RunHistoryRecorder history(*f.engine, "app", limits);
        for (int i = 0; i < 5; ++i) {
            // The counter goes on from its previous output. Without this reset the second run
            // would count to 41, leave the loop at once and log 3 executions instead of 81.
            f.context().clearNodeOutputData(loop.count->id);
            EXPECT_TRUE(f.run());
            // Noted after each run because every run gets a file of its own; only the file name is
            // kept, to compare with the directory listing.
            paths.push_back(QFileInfo(QString::fromStdString(history.currentPath())).fileName().toStdString());
        }
    }
    const QStringList kept = historyFiles(f.task->id);
    ASSERT_EQ(kept.size(), 3) << kept.join(' ').toStdString();
    // With five runs and room for three, paths[0] and paths[1] are gone, so kept[0] is paths[2].
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(kept[i].toStdString(), paths[static_cast<std::size_t>(i) + 2]) << "the newest three, oldest first";

    // 81 executions do not fit in 4000 bytes: the lines past the limit are counted, not written.
    const std::string last = joinPath(runHistoryDirectory(f.task->id), paths.back());
    const RunSummary summary = readRunSummary(last);
    EXPECT_EQ(summary.executions, 81);
    EXPECT_GT(summary.omitted, 0);
    const RunDetail detail = readRunHistory(last);
    EXPECT_EQ(static_cast<std::int64_t>(detail.executions.size()) + summary.omitted, 81);
    // The extra 1024 bytes leave room for what is still written past the limit, such as the
    // closing line that the summary above was read from.
    EXPECT_LT(QFileInfo(QString::fromStdString(last)).size(), 4000 + 1024);

    // The size per task: before a run the folder keeps room for the run at its largest (and its first line), so
    // three runs of a little over 4 kB are cut to two when 9000 bytes are left for the others.
    limits.maxRuns = 30;
    limits.maxBytes = 9000 + 64 * 1024 + 4000;
    RunHistoryRecorder bySize(*f.engine, "app", limits);
    f.context().clearNodeOutputData(loop.count->id);
    EXPECT_TRUE(f.run());
    const QStringList afterSize = historyFiles(f.task->id);
    // The count limit of 30 plays no part here. Two old files of about 4 kB fit into 9000 bytes
    // and three do not, so paths[2] goes, while paths[3], paths[4] and the new run stay.
    ASSERT_EQ(afterSize.size(), 3) << afterSize.join(' ').toStdString();
    EXPECT_EQ(afterSize[0].toStdString(), paths[3]);
}

TEST(RunHistory, pruneDropsOldestUntilCountAndSizeFit)
{
    test::TempAppDir dir;
    const std::string folder = dir.file("runs/t");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    for (int i = 1; i <= 5; ++i)
        writeTextFileAtomically(joinPath(folder, "2024010" + std::to_string(i) + "-000000-000-a.jsonl"),
            std::string(static_cast<std::size_t>(100 * i), 'x'));
    // Must survive, and its 9 bytes must not count: added to the 900 bytes of runs that fit below,
    // they would cost one more run.
    writeTextFileAtomically(joinPath(folder, "notes.txt"), "not a run");
    // The size limit is far above the 1500 bytes present, so only the count works: the file of the
    // first day goes, leaving four runs and the text file.
    pruneRunHistory(folder, 4, 100000);
    EXPECT_EQ(QDir(QString::fromStdString(folder)).entryList(QDir::Files).size(), 5) << "one run dropped";
    // Now only the size works. Dropping 200 and then 300 bytes leaves exactly 900, which still
    // fits: the limit is inclusive.
    pruneRunHistory(folder, 10, 900); // 200+300+400+500 = 1400 → 400+500
    const QStringList left = QDir(QString::fromStdString(folder)).entryList({"*.jsonl"}, QDir::Files, QDir::Name);
    ASSERT_EQ(left.size(), 2);
    EXPECT_TRUE(left[0].startsWith("20240104"));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(joinPath(folder, "notes.txt")))) << "only runs are touched";
}

TEST(RunHistory, unreadableLogsAreToldAndSkipped)
{
    test::TempAppDir dir;
    const std::string taskId = "c0000000-0000-4000-8000-00000000000a";
    const std::string folder = runHistoryDirectory(taskId);
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    const std::string head = R"({"run":"r","taskId":"t","workflowId":"w","workflowName":"流程","start":"s","by":"app"})";
    const std::string node = R"({"pass":1,"nodeId":"a","name":"开始","state":"success"})";
    // A run cut off by a crash in the middle of a line; a file that is no run; one that is not text at all.
    writeTextFileAtomically(joinPath(folder, "20240101-000000-000-a.jsonl"), head + "\n" + node + "\n{\"pass\":2,\"no");
    writeTextFileAtomically(joinPath(folder, "20240102-000000-000-b.jsonl"), "[1,2,3]\n");
    // The length is given because the text starts with a zero byte, at which a string made from a
    // plain literal would end.
    writeTextFileAtomically(joinPath(folder, "20240103-000000-000-c.jsonl"), std::string("\x00\xff\xfe", 3));
    writeTextFileAtomically(joinPath(folder, "20240104-000000-000-d.jsonl"),
        head + "\n" + node + "\n" + R"({"event":"end","state":"stopped","executions":1,"failures":0})" + "\n");

    const RunHistoryListing listing = listRunHistory(taskId);
    // The cut-off run counts as a run because its first line is readable; the files b and c have
    // no usable first line and are told as problems instead.
    ASSERT_EQ(listing.runs.size(), 2u);
    EXPECT_EQ(listing.runs[0].state, "stopped") << "newest first";
    EXPECT_EQ(listing.runs[1].state, "running") << "no end: cut off";
    ASSERT_EQ(listing.problems.size(), 2u);
    EXPECT_NE(listing.problems[0].find("运行记录无法读取"), std::string::npos) << listing.problems[0];

    // The damaged third line costs only itself: the execution before it is kept. Line numbers
    // start at 1 and include the run's first line.
    const RunDetail cut = readRunHistory(listing.runs[1].path);
    EXPECT_EQ(cut.executions.size(), 1u);
    ASSERT_EQ(cut.problems.size(), 1u);
    EXPECT_EQ(cut.problems[0], "第 3 行无法读取，已跳过");

    EXPECT_TRUE(listRunHistory("c0000000-0000-4000-8000-0000000000ff").runs.empty()) << "no history yet";
    // An id that would lead out of the runs folder is refused. failureOf returns the failure's
    // text, or the marker compared here if nothing failed.
    EXPECT_NE(test::failureOf([] { runHistoryDirectory("../x"); }), "<no failure>");
}

namespace {

// A task whose workflow runs the begin node, a counter, then waits `waitMs`, saved in the application directory.
std::shared_ptr<WorkflowTask> saveWaitingTask(int waitMs)
{
    // The fixture ends with this function while the task lives on through the shared pointer. The
    // caller must have its TempAppDir in place already, because the task is saved there for
    // another process to load by id.
    EngineFixture f;
    auto count = f.counter();
    auto wait = f.add<WorkflowNodeWaiting>("久等");
    wait->duration()->inputValue = std::to_string(waitMs);
    f.link(f.begin(), count);
    f.link(count, wait);
    EXPECT_TRUE(f.engine->saveWorkflow());
    return f.task;
}

} // namespace

TEST(TarnisRun, historyAddsTheRun_aKilledRunStaysReadable)
{
    test::TempAppDir dir;
    const auto quick = saveWaitingTask(0);
    const QString appDir = QString::fromStdString(dir.path());

    // Without --history no history is written.
    QProcess plain;
    plain.start(QString::fromUtf8(TARNIS_RUN_PATH), {"--app-dir", appDir, "--task", QString::fromStdString(quick->id)});
    ASSERT_TRUE(plain.waitForFinished(60000));
    EXPECT_EQ(plain.exitCode(), 0) << plain.readAllStandardError().toStdString();
    EXPECT_FALSE(QDir(appDir + "/runs").exists());

    QProcess logged;
    logged.start(QString::fromUtf8(TARNIS_RUN_PATH),
        {"--app-dir", appDir, "--task", QString::fromStdString(quick->id), "--history"});
    ASSERT_TRUE(logged.waitForFinished(60000));
    EXPECT_EQ(logged.exitCode(), 0) << logged.readAllStandardError().toStdString();
    RunHistoryListing listing = listRunHistory(quick->id);
    ASSERT_EQ(listing.runs.size(), 1u);
    EXPECT_EQ(listing.runs[0].by, "tarnis-run");
    EXPECT_EQ(listing.runs[0].state, "stopped");
    // The begin node, the counter and the wait of 0 ms.
    EXPECT_EQ(listing.runs[0].executions, 3);

    // A run killed while a node waits keeps what ran before.
    const auto slow = saveWaitingTask(60000);
    QProcess killed;
    killed.start(QString::fromUtf8(TARNIS_RUN_PATH),
        {"--app-dir", appDir, "--task", QString::fromStdString(slow->id), "--history"});
    ASSERT_TRUE(killed.waitForStarted(10000));
    QElapsedTimer waited;
    waited.start();
    RunDetail detail;
    // The process needs time to start and to write its first lines, so the file is polled until
    // the begin node and the counter are in it. The 30 s allowed are shorter than the 60 s wait,
    // so the node is still waiting when the process is killed. Running out of time is not reported
    // here but by the checks after the loop.
    while (waited.elapsed() < 30000) {
        listing = listRunHistory(slow->id);
        if (!listing.runs.empty()) {
            detail = readRunHistory(listing.runs[0].path);
            if (detail.executions.size() >= 2)
                break;
        }
        QThread::msleep(50);
    }
    // Ends the process without letting it close its log, so the file gets no end line.
    killed.kill();
    killed.waitForFinished(10000);
    listing = listRunHistory(slow->id);
    ASSERT_EQ(listing.runs.size(), 1u);
    EXPECT_TRUE(listing.problems.empty());
    EXPECT_EQ(listing.runs[0].state, "running") << "it never ended";
    detail = readRunHistory(listing.runs[0].path);
    // The waiting node has no line, as it never finished.
    ASSERT_EQ(detail.executions.size(), 2u);
    EXPECT_EQ(detail.executions[1]["name"], "计数");
    EXPECT_EQ(detail.executions[1]["output"]["output"], 1.0);
}

// Nothing is gathered while nodes run: a node's last inputs are read off the node, and kept whole when the run ends,
// so that they are there after the node is reset for another run, beyond what the log's excerpts keep.
TEST(RunHistory, lastInputsAreTheNodesOwnAndKeptWholeWhenTheRunEnds)
{
    test::TempAppDir dir;
    EngineFixture f;
    auto page = f.add<WorkflowNodeStringConcatenation>("页面");
    // Well above the 2048 bytes an excerpt keeps, so a value taken from the log would fail the
    // comparison at the end.
    const std::string longText(5000, 'x');
    page->pattern = longText;
    auto text = f.add<WorkflowNodeStringConcatenation>("拼接");
    text->pattern = "{{n}}";
    text->newInputParam(std::make_shared<WorkflowValueConfigNoteOutput>(page->id, "output"))->name = "n";
    f.link(f.begin(), page);
    f.link(page, text);
    RunHistoryRecorder history(*f.engine, "app");
    EXPECT_EQ(history.lastInputs(text->id), nullptr) << "a node that has not run has none";
    EXPECT_TRUE(f.run());
    // Asked first once the node was reset, as for another run: what the run's end kept.
    text->executionResult = NodeExecutionResult::createReady();
    // A null pointer means that no inputs are known, so it is checked before the list is used.
    const auto* last = history.lastInputs(text->id);
    ASSERT_NE(last, nullptr);
    ASSERT_EQ(last->size(), 1u);
    EXPECT_EQ(last->front().first, "n");
    EXPECT_EQ(last->front().second, longText) << "whole, not the log's excerpt";
}

TEST(RunHistory, aNodeRunOnItsOwnAfterReopeningTakesItsLastInputsFromDisk)
{
    test::TempAppDir dir;
    EngineFixture f;
    auto count = f.counter();
    auto text = f.add<WorkflowNodeStringConcatenation>("拼接");
    text->pattern = "值 {{n}}";
    text->newInputParam(std::make_shared<WorkflowValueConfigNoteOutput>(count->id, "output"))->name = "n";
    f.link(f.begin(), count);
    f.link(count, text);
    {
        // Ended before the second recorder is created, so that nothing it holds in memory can help
        // and its file is complete.
        RunHistoryRecorder first(*f.engine, "app");
        EXPECT_TRUE(f.run());
    }
    // As after opening the workflow again: nothing in memory, the upstream output gone.
    RunHistoryRecorder reopened(*f.engine, "app");
    // With the counter's output gone, the value for {{n}} can come only from the first run's file.
    f.context().clearNodeOutputData(count->id);
    const auto* last = reopened.lastInputs(text->id);
    ASSERT_NE(last, nullptr);
    // Hands the inputs read from disk to the node in place of those its links would supply. The
    // counter's 1.0 comes back as the text "1.0" and fills the pattern.
    EXPECT_TRUE(test::runTask(f.engine->runSingle(text, last)));
    EXPECT_EQ(f.output(text), "值 1.0");
    EXPECT_EQ(reopened.lastInputs("no-such-node"), nullptr);

    // The run on its own is a run of the history: one execution, marked as such, ended.
    reopened.flush();
    // Read while the recorder is still alive, hence the flush just before. Runs are listed newest
    // first: the single run is at the front, the full run at the back.
    const RunHistoryListing listing = listRunHistory(f.task->id);
    ASSERT_EQ(listing.runs.size(), 2u);
    const RunSummary& single = listing.runs.front();
    EXPECT_TRUE(single.single);
    EXPECT_FALSE(listing.runs.back().single);
    EXPECT_EQ(single.state, "stopped");
    EXPECT_EQ(single.executions, 1);
    EXPECT_EQ(single.failures, 0);
    const auto lines = nodeLines(linesOf(single.path));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["nodeId"], text->id);
    EXPECT_EQ(lines[0]["pass"], 0);
    EXPECT_EQ(lines[0]["inputs"]["n"], "1.0");
}
