// One workflow run once per input row: variables from rows, shards, resuming, failure limits and rows that start
// afresh; in process on the engine and through tarnis-run processes (GNU parallel among them).
#include "dataset/DualSyncTable.h"
#include "dataset/InputRows.h"
#include "dataset/TableImport.h"
#include "diagram/DiagramContext.h"
#include "engine/BatchRun.h"
#include "engine/WorkflowEngine.h"
#include "engine/WorkflowLoader.h"
#include "files/AppDirs.h"
#include "files/FileIO.h"
#include "json/JsonText.h"
#include "node/WorkflowNodeEnd.h"
#include "node/WorkflowNodeOperation.h"
#include "node/WorkflowNodeStringConcatenation.h"
#include "node/WorkflowNodeTable.h"
#include "node/WorkflowNodeVar.h"
#include "node/WorkflowNodeWaiting.h"
#include "support/LoopbackServer.h"
#include "support/TestSupport.h"
#include "core/engine/FixtureTasks.h"
#include "task/WorkflowContext.h"
#include "task/WorkflowTask.h"
#include "workflow/param/WorkflowValueConfigNoteOutput.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <random>
#include <map>
#include <set>

using namespace tarnis;

namespace {

constexpr const char* kBatchTaskId = "c0000000-0000-4000-8000-0000000000b1";

template <class T>
std::shared_ptr<T> place(MyPolicySet& graph, const std::string& name, double x)
{
    auto node = WorkflowNode::make<T>();
    node->name = name;
    graph.addNode(node, DiagramPoint {x, 0.0});
    return node;
}

void link(MyPolicySet& graph, const WorkflowNodePtr& from, const WorkflowNodePtr& to)
{
    graph.connectPorts(from->allOutSlots().at(0)->id, to->inSlot->id);
}

WorkflowValueConfigPtr from(const WorkflowNodePtr& node, const std::string& path)
{
    return std::make_shared<WorkflowValueConfigNoteOutput>(node->id, path);
}

// 读取 the variables → 暂停 (as long as 等待 says) → 加一 (计数 + 1) → 记下 (计数) → 乘积 (因子 × 单价; a factor that
// is no number fails here) → 说明 ("名称=积") → 写入 (the variables as one record of 结果) → 结束.
std::shared_ptr<WorkflowTask> buildBatchTask()
{
    auto task = std::make_shared<WorkflowTask>(std::string(kBatchTaskId), std::string("批量"));
    auto table = task->newTable();
    table->setName("结果");
    auto variable = [&](const char* name, DataType type, Value value) {
        auto made = task->variables().newVariable(name);
        made->valueType = type;
        made->runtimeValue = std::move(value);
    };
    variable("名称", DataType::typeString, "默认");
    variable("数量", DataType::typeInteger, 1);
    variable("单价", DataType::typeNumber, 2.5);
    variable("启用", DataType::typeBoolean, false);
    variable("配置", DataType::typeObject, Value::object({{"a", 1}}));
    variable("因子", DataType::typeString, "2");
    variable("计数", DataType::typeInteger, 0);
    variable("等待", DataType::typeInteger, 0);
    variable("apiToken", DataType::typeString, "s3cr3t-stored");

    DiagramContext diagram;
    auto workflow = task->newWorkflow();
    workflow->name = "逐行";
    WorkflowEngine engine(loadWorkflowDiagram(diagram, task, *workflow), task, workflow);
    WorkflowRunContext::registerCurrent(&engine.workflowContext());
    MyPolicySet& graph = diagram.policySet;

    auto read = place<WorkflowNodeVar>(graph, "读取", 300);
    for (const char* name : {"名称", "因子", "单价", "计数", "等待"})
        read->newInputParam()->name = name;
    auto pause = place<WorkflowNodeWaiting>(graph, "暂停", 600);
    pause->duration()->valueConfig = from(read, "variables.等待");
    auto plusOne = place<WorkflowNodeOperation>(graph, "加一", 900);
    plusOne->left()->valueConfig = from(read, "variables.计数");
    plusOne->right()->inputValue = "1";
    auto keep = place<WorkflowNodeVar>(graph, "记下", 1200);
    keep->operation = VarOperation::write;
    auto count = keep->newInputParam(from(plusOne, "output"));
    count->name = "计数";
    count->valueType = DataType::typeInteger;
    auto product = place<WorkflowNodeOperation>(graph, "乘积", 1500);
    product->numOperator = NumOperator::times;
    product->left()->valueConfig = from(read, "variables.因子");
    product->right()->valueConfig = from(read, "variables.单价");
    auto text = place<WorkflowNodeStringConcatenation>(graph, "说明", 1800);
    text->pattern = "{{名称}}={{积}}";
    text->newInputParam(from(read, "variables.名称"))->name = "名称";
    text->newInputParam(from(product, "output"))->name = "积";
    auto write = place<WorkflowNodeTable>(graph, "写入", 2100);
    write->tableId = table->id();
    write->tableOperator = TableOperator::write;
    write->inputParam()->valueType = DataType::typeObject;
    write->inputParam()->valueConfig = from(read, "variables");
    auto end = place<WorkflowNodeEnd>(graph, "结束", 2400);
    link(graph, graph.startNode(), read);
    link(graph, read, pause);
    link(graph, pause, plusOne);
    link(graph, plusOne, keep);
    link(graph, keep, product);
    link(graph, product, text);
    link(graph, text, write);
    link(graph, write, end);
    workflow->jsonContent = graph.serialize();
    WorkflowRunContext::unregisterCurrent(&engine.workflowContext());
    return task;
}

// The whole lines of an output file (a process killed mid-line leaves a part of one at the end).
std::vector<Value> readLines(const std::string& path)
{
    std::vector<Value> lines;
    const std::string text = readTextFile(path);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(Value::parse(text.substr(start, end - start)));
    return lines;
}

BatchOptions optionsFor(const std::string& input)
{
    BatchOptions options;
    options.input = input;
    return options;
}

// The batch task on one engine, as tarnis-run holds it.
struct InProcess {
    test::TempAppDir dir;
    std::shared_ptr<WorkflowTask> task = buildBatchTask();
    DiagramContext diagram;
    std::unique_ptr<WorkflowEngine> engine;
    std::vector<std::string> told;

    InProcess()
    {
        engine = std::make_unique<WorkflowEngine>(
            loadWorkflowDiagram(diagram, task, *task->workflows().at(0)), task, task->workflows().at(0));
        WorkflowRunContext::registerCurrent(&engine->workflowContext());
    }
    ~InProcess() { WorkflowRunContext::unregisterCurrent(&engine->workflowContext()); }

    std::string input(const std::string& name, const std::string& text) const
    {
        const std::string path = dir.file(name);
        writeTextFileAtomically(path, text);
        return path;
    }
    BatchSummary run(BatchOptions options)
    {
        if (!options.output)
            options.output = dir.file("out.jsonl");
        BatchRun batch(*engine, options);
        batch.tell = [this](const std::string& text) { told.push_back(text); };
        batch.open();
        return test::runTask(batch.run(), 60000);
    }
    std::vector<Value> lines() const { return readLines(dir.file("out.jsonl")); }
};

} // namespace

TEST(BatchRun, rowFieldsSetVariablesByTheirTypes_missingFieldsKeepStoredValues_extraFieldsToldOnce)
{
    InProcess batch;
    const std::string input = batch.input("rows.jsonl",
        "{\"名称\":\"甲\",\"数量\":\"3\",\"单价\":\"1.5\",\"启用\":\"是\",\"配置\":\"{\\\"a\\\":2}\",\"备注\":\"x\"}\n"
        "\n"
        "{\"备注\":\"y\",\"另一个\":1,\"apiToken\":\"s3cr3t-row\"}\n"
        "{\"数量\":\"三\"}\n"
        "{\"启用\":null,\"名称\":7}\n"
        "不是 JSON\n");
    const BatchSummary summary = batch.run(optionsFor(input));
    EXPECT_EQ(summary.rows, 5);
    EXPECT_EQ(summary.ended, 3);
    EXPECT_EQ(summary.failed, 2);
    EXPECT_EQ(batchExitCode(summary), 1);

    const auto lines = batch.lines();
    ASSERT_EQ(lines.size(), 5u);
    const Value first = lines[0]["variables"];
    EXPECT_EQ(first["名称"], "甲");
    EXPECT_EQ(first["数量"], 3);
    EXPECT_TRUE(first["数量"].is_number_integer());
    EXPECT_EQ(first["单价"], 1.5);
    EXPECT_EQ(first["启用"], true);
    EXPECT_EQ(first["配置"], Value::parse(R"({"a":2})"));
    EXPECT_EQ(lines[0]["tables"], Value::parse(R"({"结果":1})"));
    // A credential, stored or from a row, is not written out.
    EXPECT_EQ(first["apiToken"], "***");
    EXPECT_EQ(readTextFile(batch.dir.file("out.jsonl")).find("s3cr3t"), std::string::npos);
    // The blank line is no row; the second row has none of the variables' fields: every one is back to its stored
    // value, not the first row's.
    EXPECT_EQ(lines[1]["row"], 2);
    EXPECT_EQ(lines[1]["state"], "ended");
    EXPECT_EQ(lines[1]["variables"]["名称"], "默认");
    EXPECT_EQ(lines[1]["variables"]["数量"], 1);
    EXPECT_EQ(lines[1]["variables"]["启用"], false);
    EXPECT_EQ(lines[1]["variables"]["配置"], Value::parse(R"({"a":1})"));
    // A value the variable's type refuses fails the row before it runs, naming the field.
    EXPECT_EQ(lines[2]["state"], "failed");
    EXPECT_NE(lines[2]["failure"]["message"].get<std::string>().find("数量"), std::string::npos);
    EXPECT_NE(lines[2]["failure"]["message"].get<std::string>().find("不是整数"), std::string::npos);
    EXPECT_EQ(lines[2]["tables"], Value::object());
    // null clears a variable; a number for a text variable becomes its text.
    EXPECT_TRUE(lines[3]["variables"]["启用"].is_null());
    EXPECT_EQ(lines[3]["variables"]["名称"], "7");
    EXPECT_EQ(lines[4]["state"], "failed");
    EXPECT_EQ(lines[4]["failure"]["message"], "不是有效的 JSON");
    EXPECT_EQ(lines[4]["key"], 5);

    std::sort(batch.told.begin(), batch.told.end());
    ASSERT_EQ(batch.told.size(), 2u) << "each extra field is told once";
    EXPECT_NE(batch.told[0].find("另一个"), std::string::npos);
    EXPECT_NE(batch.told[1].find("备注"), std::string::npos);
    // Tables gather over the rows.
    EXPECT_EQ(batch.task->tables().at(0)->recordCount(), 3u);
}

TEST(BatchRun, noStateCarriedBetweenRows_variablesResetAndNodeOutputsCleared)
{
    InProcess batch;
    // The second row fails at 乘积, so 说明 does not run: its output must not be the first row's.
    const std::string input = batch.input("rows.csv", "因子,名称\n2,甲\nx,乙\n4,\n");
    BatchOptions options = optionsFor(input);
    options.emitNames = {"计数", "名称", "说明", "乘积"};
    const BatchSummary summary = batch.run(options);
    EXPECT_EQ(summary.failed, 1);
    const auto lines = batch.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["outputs"]["说明"], Value::parse(R"({"output":"甲=5.0"})"));
    EXPECT_EQ(lines[1]["state"], "failed");
    EXPECT_EQ(lines[1]["failure"]["name"], "乘积");
    EXPECT_TRUE(lines[1]["outputs"]["说明"].is_null());
    EXPECT_TRUE(lines[1]["outputs"]["乘积"].is_null());
    EXPECT_EQ(lines[2]["outputs"]["说明"], Value::parse(R"({"output":"默认=10.0"})"));
    for (const auto& line : lines) {
        // 计数 starts from its stored 0 in every row: a row that saw the last one's count would give 2 or 3.
        EXPECT_EQ(line["variables"]["计数"], 1) << line.dump();
        EXPECT_EQ(line["variables"].size(), 2u) << "only the variables asked for";
    }
    EXPECT_EQ(lines[2]["variables"]["名称"], "默认");
}

TEST(BatchRun, failureLimitStopsTheBatch)
{
    InProcess batch;
    const std::string input = batch.input("rows.csv", "因子\nx\n1\nx\nx\n1\n");
    BatchOptions options = optionsFor(input);
    options.maxFailures = 2;
    const BatchSummary summary = batch.run(options);
    EXPECT_TRUE(summary.stoppedEarly);
    EXPECT_EQ(summary.failed, 2);
    EXPECT_EQ(summary.ended, 1);
    EXPECT_EQ(batch.lines().size(), 3u);
    EXPECT_EQ(batchExitCode(summary), 1);
    ASSERT_FALSE(batch.told.empty());
    EXPECT_NE(batch.told.back().find("--max-failures"), std::string::npos);
}

TEST(BatchRun, resumeSkipsKeysAlreadyWritten_andDropsALineCutOffMidWrite)
{
    InProcess batch;
    const std::string input = batch.input("rows.csv", "编号,名称\na,甲\nb,乙\nc,丙\nd,丁\n");
    const std::string output = batch.dir.file("out.jsonl");
    writeTextFileAtomically(output,
        "{\"row\":1,\"key\":\"a\",\"state\":\"ended\"}\n{\"row\":3,\"key\":\"c\",\"state\":\"failed\"}\n{\"row\":2,\"ke");
    BatchOptions options = optionsFor(input);
    options.output = output;
    options.keyField = "编号";
    options.resume = true;
    const BatchSummary summary = batch.run(options);
    EXPECT_EQ(summary.skipped, 2);
    EXPECT_EQ(summary.ended, 2);
    const auto lines = batch.lines();
    std::vector<std::string> keys;
    for (const auto& line : lines)
        keys.push_back(line["key"].get<std::string>());
    EXPECT_EQ(keys, (std::vector<std::string> {"a", "c", "b", "d"}));
    EXPECT_EQ(lines[2]["variables"]["名称"], "乙");
    // The key field is no variable, and is not told as one.
    EXPECT_TRUE(batch.told.empty());

    // A file that is not this program's output is not appended to.
    writeTextFileAtomically(output, "名称,编号\n");
    BatchRun foreign(*batch.engine, options);
    EXPECT_THROW(foreign.open(), Failure);
    EXPECT_EQ(readTextFile(output), "名称,编号\n");
}

TEST(BatchRun, rowWithoutItsKeyFails_andResumeNeedsAnOutputFile)
{
    InProcess batch;
    const std::string input = batch.input("rows.csv", "编号,名称\n,甲\nb,乙\n");
    BatchOptions keyed = optionsFor(input);
    keyed.keyField = "编号";
    const BatchSummary summary = batch.run(keyed);
    EXPECT_EQ(summary.failed, 1);
    const auto lines = batch.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0]["key"].is_null());
    EXPECT_NE(lines[0]["failure"]["message"].get<std::string>().find("编号"), std::string::npos);
    EXPECT_EQ(lines[1]["key"], "b");

    BatchOptions resumed = optionsFor(input);
    resumed.resume = true;
    BatchRun noOutput(*batch.engine, resumed);
    EXPECT_THROW(noOutput.open(), Failure);
    BatchOptions unknownName = optionsFor(input);
    unknownName.emitNames = {"不存在"};
    BatchRun unknown(*batch.engine, unknownName);
    EXPECT_THROW(unknown.open(), Failure);
}

TEST(InputRowReader, shardsSplitEveryFormatIntoDisjointPartsThatCoverIt)
{
    test::TempAppDir dir;
    struct Case {
        const char* name;
        std::string text;
        std::int64_t rows;
    };
    const Case cases[] = {
        {"quoted.csv", "\xEF\xBB\xBF" "id,text\n1,a\n\n2,\"two\nlines, \"\"quoted\"\"\"\n3,c\r\n4,d,extra\n5,e\n6,f\n7,g\n", 7},
        {"semicolons.csv", "id;text\n1;a\n2;b;\n3;c\n", 3},
        {"lines.jsonl", "{\"id\":1}\n\n[1]\n{\"id\":3}\nnot json\n{\"id\":5}\n{\"id\":6}\n", 6},
        {"array.json", "[{\"id\":1},2,{\"id\":3},{\"id\":4},{\"id\":5}]", 5},
        {"lines.json", "{\"id\":1}\n{\"id\":2}\n{\"id\":3}\n", 3},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file(c.name);
        writeTextFileAtomically(path, c.text);
        std::map<std::int64_t, std::string> whole;
        {
            InputRowReader reader(path);
            InputRow row;
            while (reader.next(row))
                whole[row.number] = row.problem.empty() ? row.values.dump() : "!" + row.problem;
        }
        ASSERT_EQ(static_cast<std::int64_t>(whole.size()), c.rows) << c.name;
        EXPECT_EQ(whole.rbegin()->first, c.rows) << c.name;
        for (const std::int64_t count : {1, 2, 3, 7}) {
            std::map<std::int64_t, std::string> joined;
            for (std::int64_t index = 0; index < count; ++index) {
                InputRowReader reader(path);
                reader.setShard(index, count);
                InputRow row;
                while (reader.next(row)) {
                    EXPECT_EQ(row.number % count, index) << c.name;
                    EXPECT_TRUE(joined.emplace(row.number, row.problem.empty() ? row.values.dump() : "!" + row.problem)
                                    .second)
                        << c.name << " row " << row.number << " in two shards";
                }
            }
            EXPECT_EQ(joined, whole) << c.name << " in " << count << " shards";
        }
    }
    // The quoted cell keeps its line break and quotes; a row with too many cells is a problem of its own.
    InputRowReader reader(dir.file("quoted.csv"));
    InputRow row;
    ASSERT_TRUE(reader.next(row));
    EXPECT_EQ(row.values, Value::parse(R"({"id":"1","text":"a"})"));
    ASSERT_TRUE(reader.next(row));
    EXPECT_EQ(row.values["text"], "two\nlines, \"quoted\"");
    ASSERT_TRUE(reader.next(row) && reader.next(row));
    EXPECT_EQ(row.number, 4);
    EXPECT_FALSE(row.problem.empty());
}

// The reader finds where each CSV record ends by itself and hands the import one record at a time: on any text it
// must give what the import gives reading the whole file.
TEST(InputRowReader, csvRecordsAreWhatTheImportReadsFromTheWholeFile)
{
    test::TempAppDir dir;
    std::mt19937 random(20261218);
    const char* headers[] = {"a,b,c\n", "a;b\r\n", "\"x\ny\",b\n", "a\tb\tc\n", "\n\na,b\r", "\xEF\xBB\xBF" "a,b\n"};
    const char* pieces[] = {"1", "x", ",", ";", "\t", "\"", "\"\"", "\n", "\r\n", "\r", " ", "中", "'=1", "\n\n"};
    const std::string path = dir.file("random.csv");
    for (int round = 0; round < 3000; ++round) {
        std::string text = headers[random() % std::size(headers)];
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i)
            text += pieces[random() % std::size(pieces)];
        std::vector<std::string> expected;
        bool importFails = false;
        try {
            const ImportRows whole = readCsvText(text);
            std::map<int, std::string> byLine;
            auto lineOf = [](const std::string& label) { return std::stoi(label.substr(std::string("第 ").size())); };
            for (const auto& row : whole.rows)
                byLine[lineOf(row.label)] = row.values.dump();
            for (const auto& problem : whole.problems)
                byLine[lineOf(problem.label)] = "!" + problem.message;
            for (const auto& [line, value] : byLine)
                expected.push_back(value);
        } catch (const Failure&) {
            importFails = true;
        }
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        std::vector<std::string> read;
        bool readerFails = false;
        try {
            InputRowReader reader(path);
            InputRow row;
            while (reader.next(row))
                read.push_back(row.problem.empty() ? row.values.dump() : "!" + row.problem);
        } catch (const Failure&) {
            readerFails = true;
        }
        QByteArray shown = QByteArray::fromStdString(text).toPercentEncoding(" ,;\"'");
        ASSERT_EQ(readerFails, importFails) << shown.toStdString();
        ASSERT_EQ(read, expected) << shown.toStdString();
    }
}

TEST(InputRowReader, unreadableFilesFailWithTheirReason)
{
    test::TempAppDir dir;
    const struct {
        const char* name;
        const char* text;
        const char* says;
    } cases[] = {
        {"rows.xml", "<rows/>", "只能读取"},
        {"empty.csv", "\n\n", "没有表头"},
        {"twice.csv", "a,a\n1,2\n", "不止一次"},
        {"number.json", "42", "对象数组"},
    };
    for (const auto& c : cases) {
        writeTextFileAtomically(dir.file(c.name), c.text);
        try {
            InputRowReader reader(dir.file(c.name));
            ADD_FAILURE() << c.name << " was read";
        } catch (const Failure& failure) {
            EXPECT_NE(std::string(failure.what()).find(c.says), std::string::npos) << c.name << ": " << failure.what();
        }
    }
    EXPECT_THROW(InputRowReader(dir.file("missing.csv")), Failure);
}

TEST(BatchRun, shardOptionIsCheckedWhenRead)
{
    const struct {
        const char* text;
        bool good;
    } cases[] = {{"0/1", true}, {"3/4", true}, {"4/4", false}, {"-1/4", false}, {"1/0", false}, {"1", false},
        {"a/4", false}, {"1/4x", false}, {"01/4", true}};
    for (const auto& c : cases) {
        BatchOptions options;
        const std::string text = c.text;
        if (c.good) {
            EXPECT_TRUE(readBatchOption("--shard", [&] { return text; }, options)) << c.text;
        } else {
            EXPECT_THROW(readBatchOption("--shard", [&] { return text; }, options), Failure) << c.text;
        }
    }
    BatchOptions options;
    EXPECT_FALSE(readBatchOption("--task", [] { return std::string("x"); }, options));
    EXPECT_FALSE(options.given);
}

namespace {

struct Process {
    int exitCode = -1;
    std::string out;
    std::string error;
};

// The batch task saved in a fresh application directory, run by tarnis-run processes.
struct Runner {
    test::TempAppDir dir;

    Runner()
    {
        QDir().mkpath(QString::fromStdString(dir.file("tasks")));
        buildBatchTask()->toFile(dir.file("tasks"));
    }
    QStringList base() const
    {
        return {"--app-dir", QString::fromStdString(dir.path()), "--task", kBatchTaskId};
    }
    Process run(const QStringList& arguments, int timeoutMs = 60000) const
    {
        QProcess process;
        process.start(QString::fromUtf8(TARNIS_RUN_PATH), base() + arguments);
        EXPECT_TRUE(process.waitForStarted(10000));
        EXPECT_TRUE(process.waitForFinished(timeoutMs));
        return {process.exitCode(), process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
    }
    QString input(const std::string& name, const std::string& text) const
    {
        writeTextFileAtomically(dir.file(name), text);
        return QString::fromStdString(dir.file(name));
    }
};

std::string rowsCsv(int count, int waitMs, const char* factor = "2")
{
    std::string text = "id,名称,因子,等待\n";
    for (int i = 1; i <= count; ++i)
        text += "k" + std::to_string(i) + ",第" + std::to_string(i) + "行," + factor + "," + std::to_string(waitMs) + "\n";
    return text;
}

// The lines as a sorted list of their texts, without the durations that differ from run to run.
std::vector<std::string> withoutDurations(const std::vector<Value>& lines)
{
    std::vector<std::string> texts;
    for (Value line : lines) {
        line.erase("durationMs");
        texts.push_back(line.dump());
    }
    std::sort(texts.begin(), texts.end());
    return texts;
}

} // namespace

TEST(BatchRunProcess, exitCodesTellHowTheRowsWent)
{
    Runner runner;
    const QString good = runner.input("good.csv", rowsCsv(3, 0));
    const QString mixed = runner.input("mixed.csv", "因子\n1\nx\n");
    const QString slow = runner.input("slow.csv", "等待,名称\n0,快\n2500,慢\n0,又快\n");
    const struct {
        const char* name;
        QStringList arguments;
        int exitCode;
        const char* says; // on standard error
    } cases[] = {
        {"all ended", {"--input", good}, 0, "完成 3 行"},
        {"some failed", {"--input", mixed}, 1, "失败 1 行"},
        {"a row over its time", {"--input", slow, "--timeout", "1"}, 3, "其中超时 1 行"},
        {"shard out of range", {"--input", good, "--shard", "2/2"}, 2, "--shard"},
        {"resume without output", {"--input", good, "--resume"}, 2, "--output"},
        {"batch option alone", {"--key", "id"}, 2, "--input"},
        {"with --save", {"--input", good, "--save"}, 2, "--save"},
        {"missing input", {"--input", runner.input("x.txt", "") + "-gone.csv"}, 2, "输入文件不存在"},
        {"unknown emit", {"--input", good, "--emit", "计数,无此名"}, 2, "无此名"},
    };
    for (const auto& c : cases) {
        const Process process = runner.run(c.arguments);
        EXPECT_EQ(process.exitCode, c.exitCode) << c.name << "\n" << process.error;
        EXPECT_NE(process.error.find(c.says), std::string::npos) << c.name << "\n" << process.error;
        if (c.exitCode == 2) {
            EXPECT_TRUE(process.out.empty()) << c.name;
        }
    }
    // The row over its time is told as such, and the rows after it run.
    const Process timed = runner.run({"--input", slow, "--timeout", "1", "--emit", "名称"});
    std::vector<std::string> states;
    for (const auto& line : QString::fromStdString(timed.out).split('\n', Qt::SkipEmptyParts))
        states.push_back(Value::parse(line.toStdString())["state"].get<std::string>());
    EXPECT_EQ(states, (std::vector<std::string> {"ended", "timeout", "ended"}));
}

TEST(BatchRunProcess, tablesGatherOverTheRowsAndAreExportedAtTheEnd)
{
    Runner runner;
    const QString input = runner.input("rows.csv", rowsCsv(5, 0));
    const QString exported = QString::fromStdString(runner.dir.file("export"));
    const Process process = runner.run({"--input", input, "--key", "id", "--export", exported});
    ASSERT_EQ(process.exitCode, 0) << process.error;
    const std::string table = readTextFile(runner.dir.file("export/结果.jsonl"));
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 5);
    EXPECT_NE(table.find("第5行"), std::string::npos);
    // Stored variables are not changed by a batch: the task file is not written.
    EXPECT_EQ(readTextFile(runner.dir.file(std::string("tasks/") + kBatchTaskId + ".tsk")).find("第1行"),
        std::string::npos);
}

TEST(BatchRunProcess, resumeAfterAKillRunsEveryRowOnce)
{
    Runner runner;
    constexpr int kRows = 60;
    const QString input = runner.input("rows.csv", rowsCsv(kRows, 40));
    const QString output = QString::fromStdString(runner.dir.file("out.jsonl"));
    const QStringList arguments {"--input", input, "--key", "id", "--output", output, "--resume", "--emit", "名称"};

    QProcess first;
    first.start(QString::fromUtf8(TARNIS_RUN_PATH), runner.base() + arguments);
    ASSERT_TRUE(first.waitForStarted(10000));
    QElapsedTimer waited;
    waited.start();
    auto linesSoFar = [&] {
        QFile file(output);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    };
    while (linesSoFar() < 10 && waited.elapsed() < 30000 && first.state() == QProcess::Running)
        first.waitForFinished(20);
    first.kill();
    first.waitForFinished(10000);
    const auto before = readLines(output.toStdString());
    ASSERT_GE(before.size(), 10u);
    ASSERT_LT(before.size(), static_cast<std::size_t>(kRows)) << "the kill came too late to test anything";

    const Process second = runner.run(arguments);
    ASSERT_EQ(second.exitCode, 0) << second.error;
    EXPECT_NE(second.error.find("跳过已有结果的 " + std::to_string(before.size()) + " 行"), std::string::npos)
        << second.error;
    const auto after = readLines(output.toStdString());
    ASSERT_EQ(after.size(), static_cast<std::size_t>(kRows));
    std::set<std::string> keys;
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_TRUE(keys.insert(after[i]["key"].get<std::string>()).second) << "twice: " << after[i].dump();
        if (i < before.size()) {
            EXPECT_EQ(after[i], before[i]) << "a line of the first run changed";
        }
    }
}

// The README's recipe for one machine: four shards of one input under GNU parallel give the lines one process
// gives, in some order.
TEST(BatchRunProcess, gnuParallelShardsGiveTheLinesOfOneProcess)
{
    const QString parallel = QStandardPaths::findExecutable(QStringLiteral("parallel"));
    ASSERT_FALSE(parallel.isEmpty()) << "GNU parallel is not installed (scripts/install-deps.sh installs it)";
    Runner runner;
    const QString input = runner.input("rows.csv", rowsCsv(41, 0));
    const std::string parts = runner.dir.file("parts");
    QDir().mkpath(QString::fromStdString(parts));

    const Process whole = runner.run({"--input", input, "--key", "id", "--output",
        QString::fromStdString(runner.dir.file("whole.jsonl"))});
    ASSERT_EQ(whole.exitCode, 0) << whole.error;

    // The one-machine recipe, and the ssh recipe with this machine as its only host (":" runs without ssh).
    writeTextFileAtomically(runner.dir.file("hosts.txt"), "2/:\n");
    const struct {
        const char* name;
        const char* command;
        int shards;
    } recipes[] = {
        {"jobs", "seq 0 3 | parallel --will-cite --jobs 4 \"$RUN\" --app-dir \"$APP\" --task \"$TASK\" "
                 "--input \"$INPUT\" --key id --shard {}/4 --output \"$OUT\"/part-{}.jsonl", 4},
        {"sshloginfile", "seq 0 4 | parallel --will-cite --sshloginfile hosts.txt --jobs 2 \"$RUN\" --app-dir \"$APP\" "
                         "--task \"$TASK\" --input \"$INPUT\" --key id --shard {}/5 --output \"$OUT\"/part-{}.jsonl", 5},
    };
    const auto single = readLines(runner.dir.file("whole.jsonl"));
    ASSERT_EQ(single.size(), 41u);
    for (const auto& recipe : recipes) {
        const std::string out = parts + "/" + recipe.name;
        QProcess shell;
        shell.setWorkingDirectory(QString::fromStdString(runner.dir.path()));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("RUN", QString::fromUtf8(TARNIS_RUN_PATH));
        environment.insert("APP", QString::fromStdString(runner.dir.path()));
        environment.insert("TASK", kBatchTaskId);
        environment.insert("INPUT", input);
        environment.insert("OUT", QString::fromStdString(out));
        shell.setProcessEnvironment(environment);
        shell.start("/bin/sh", {"-c", QString::fromUtf8(recipe.command)});
        ASSERT_TRUE(shell.waitForFinished(120000)) << recipe.name;
        ASSERT_EQ(shell.exitCode(), 0) << recipe.name << "\n" << shell.readAllStandardError().toStdString();
        std::vector<Value> sharded;
        for (int i = 0; i < recipe.shards; ++i) {
            const auto part = readLines(out + "/part-" + std::to_string(i) + ".jsonl");
            EXPECT_FALSE(part.empty()) << recipe.name << " shard " << i;
            for (const auto& line : part)
                EXPECT_EQ(line["row"].get<int>() % recipe.shards, i) << recipe.name;
            sharded.insert(sharded.end(), part.begin(), part.end());
        }
        EXPECT_EQ(withoutDurations(sharded), withoutDurations(single)) << recipe.name;
    }
}

TEST(BatchRun, rowWhoseNodeOutlastsTheGraceIsToldOnceAndGivenUp)
{
    InProcess batch;
    const std::string input = batch.input("rows.csv", "等待,名称\n2500,慢\n0,快\n");
    BatchOptions options = optionsFor(input);
    options.timeoutSeconds = 1;
    options.graceMs = 200;
    options.output = batch.dir.file("out.jsonl");
    int stuck = 0;
    BatchRun given(*batch.engine, options);
    given.onStuck = [&] {
        ++stuck;
        // What the caller sees when it gives up: the row's line is already out.
        EXPECT_EQ(readLines(batch.dir.file("out.jsonl")).size(), 1u);
    };
    given.open();
    const BatchSummary summary = test::runTask(given.run(), 30000);
    EXPECT_EQ(stuck, 1);
    EXPECT_EQ(summary.timedOut, 1);
    EXPECT_EQ(batchExitCode(summary), 3);
    const auto lines = batch.lines();
    ASSERT_EQ(lines.size(), 2u) << "the slow row's own end writes no second line";
    EXPECT_EQ(lines[0]["state"], "timeout");
    EXPECT_NE(lines[0]["failure"]["message"].get<std::string>().find("没有结束"), std::string::npos);
    EXPECT_EQ(lines[1]["state"], "ended");
}

namespace {

// The shard commands of the Kubernetes and Nomad recipes, run here with the paths of a temporary folder: the union
// of their outputs is what one process gives.
std::string recipe(const char* name)
{
    return readTextFile(std::string(TARNIS_FIXTURES_DIR) + "/../../packaging/batch/" + name);
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

std::vector<Value> shardLines(const std::string& folder, int shards)
{
    std::vector<Value> lines;
    for (int i = 0; i < shards; ++i) {
        const auto part = readLines(folder + "/part-" + std::to_string(i) + ".jsonl");
        lines.insert(lines.end(), part.begin(), part.end());
    }
    return lines;
}

} // namespace

TEST(BatchRunProcess, kubernetesAndNomadRecipesSplitTheInputAsOneProcessRunsIt)
{
    Runner runner;
    const std::string data = runner.dir.path();
    runner.input("rows.csv", rowsCsv(23, 0));
    const Process whole = runner.run({"--input", QString::fromStdString(data + "/rows.csv"), "--key", "id",
        "--output", QString::fromStdString(data + "/whole.jsonl")});
    ASSERT_EQ(whole.exitCode, 0) << whole.error;
    const auto expected = withoutDurations(readLines(data + "/whole.jsonl"));

    // Kubernetes: the container's shell command, folded as YAML folds ">-", once per completion index.
    const std::string job = recipe("kubernetes-job.yaml");
    const std::size_t completionsAt = job.find("completions: ");
    ASSERT_NE(completionsAt, std::string::npos);
    const int completions = std::stoi(job.substr(completionsAt + 13));
    const std::size_t argsAt = job.find("- >-\n");
    const std::size_t envAt = job.find("env:", argsAt);
    ASSERT_TRUE(argsAt != std::string::npos && envAt != std::string::npos);
    std::string command;
    for (const auto& line : QString::fromStdString(job.substr(argsAt + 5, envAt - argsAt - 5)).split('\n'))
        command += line.trimmed().toStdString() + " ";
    command = replaced(command, "/data", data + "/k8s");
    QDir().mkpath(QString::fromStdString(data + "/k8s"));
    QFile::copy(QString::fromStdString(data + "/rows.csv"), QString::fromStdString(data + "/k8s/rows.csv"));
    QDir().mkpath(QString::fromStdString(data + "/k8s/tasks"));
    QFile::copy(QString::fromStdString(runner.dir.file(std::string("tasks/") + kBatchTaskId + ".tsk")),
        QString::fromStdString(data + "/k8s/tasks/" + kBatchTaskId + ".tsk"));
    for (int index = 0; index < completions; ++index) {
        QProcess shell;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("JOB_COMPLETION_INDEX", QString::number(index));
        environment.insert("TASK", kBatchTaskId);
        environment.insert("PATH", QFileInfo(QString::fromUtf8(TARNIS_RUN_PATH)).absolutePath() + ":"
                + environment.value("PATH"));
        shell.setProcessEnvironment(environment);
        shell.start("/bin/sh", {"-c", QString::fromStdString(command)});
        ASSERT_TRUE(shell.waitForFinished(60000));
        EXPECT_EQ(shell.exitCode(), 0) << command << "\n" << shell.readAllStandardError().toStdString();
    }
    EXPECT_EQ(withoutDurations(shardLines(data + "/k8s/out", completions)), expected);

    // Nomad: raw_exec runs the command with the job's arguments, no shell; one dispatch per shard.
    const std::string nomad = recipe("nomad-batch.nomad.hcl");
    const std::size_t listAt = nomad.find("args = [");
    const std::size_t listEnd = nomad.find("]", listAt);
    ASSERT_TRUE(listAt != std::string::npos && listEnd != std::string::npos);
    std::vector<std::string> arguments;
    for (std::size_t at = nomad.find('"', listAt); at < listEnd; at = nomad.find('"', at + 1)) {
        const std::size_t close = nomad.find('"', at + 1);
        arguments.push_back(nomad.substr(at + 1, close - at - 1));
        at = close;
    }
    ASSERT_GT(arguments.size(), 8u);
    constexpr int kDispatches = 3;
    for (int shard = 0; shard < kDispatches; ++shard) {
        QStringList args;
        for (std::string argument : arguments) {
            argument = replaced(argument, "/srv/tarnis", data);
            argument = replaced(argument, "${NOMAD_META_task}", kBatchTaskId);
            argument = replaced(argument, "${NOMAD_META_shards}", std::to_string(kDispatches));
            argument = replaced(argument, "${NOMAD_META_shard}", std::to_string(shard));
            args << QString::fromStdString(argument);
        }
        QProcess process;
        process.start(QString::fromUtf8(TARNIS_RUN_PATH), args);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << args.join(' ').toStdString() << "\n"
                                         << process.readAllStandardError().toStdString();
    }
    EXPECT_EQ(withoutDurations(shardLines(data + "/out", kDispatches)), expected);
}

// One web view serves every row: each row's page is loaded, waited for and read, and a row whose page cannot be
// reached fails without keeping the next one from reading its own.
TEST(BatchRunProcess, browserRowsEachReadTheirOwnPage)
{
    test::LoopbackServer server;
    server.handleAll([](const httplib::Request& request, httplib::Response& response) {
        const std::string word = request.path.substr(request.path.rfind('/') + 1);
        response.set_content("<!DOCTYPE html><html><body><div id=\"box\"></div><script>setTimeout(() => {"
                             "const p = document.createElement('p'); p.id = 'late'; p.textContent = '" + word + "';"
                             "document.getElementById('box').appendChild(p); }, 200);</script></body></html>",
            "text/html; charset=utf-8");
    });
    server.start();
    test::TempAppDir dir;
    const std::string name = std::string(test::kBrowserTaskId) + ".tsk";
    QDir().mkpath(QString::fromStdString(dir.file("tasks")));
    writeTextFileAtomically(dir.file("tasks/" + name), test::fixture("tasks/" + name));
    const std::string input = dir.file("pages.csv");
    writeTextFileAtomically(input, "起始地址\n" + server.url("/page/alpha") + "\nhttp://127.0.0.1:9/closed\n"
            + server.url("/page/gamma") + "\n");

    QProcess process;
    process.start(QString::fromUtf8(TARNIS_RUN_PATH), {"--app-dir", QString::fromStdString(dir.path()), "--task",
        test::kBrowserTaskId, "--input", QString::fromStdString(input), "--emit", "提取文字", "--export",
        QString::fromStdString(dir.file("export")), "--timeout", "30"});
    ASSERT_TRUE(process.waitForFinished(120000));
    const std::string error = process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitCode(), 1) << error;
    std::vector<Value> lines;
    for (const auto& line : process.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty())
            lines.push_back(Value::parse(line.toStdString()));
    }
    ASSERT_EQ(lines.size(), 3u) << error;
    EXPECT_EQ(lines[0]["state"], "ended") << lines[0].dump();
    EXPECT_EQ(lines[0]["outputs"]["提取文字"]["output"]["content"], "alpha") << lines[0].dump();
    // The closed port gives no text (not the last row's), and the split after it fails.
    EXPECT_EQ(lines[1]["state"], "failed") << lines[1].dump();
    EXPECT_EQ(lines[1]["failure"]["name"], "拆分") << lines[1].dump();
    EXPECT_TRUE(lines[1]["outputs"]["提取文字"]["output"]["content"].is_null()) << lines[1].dump();
    EXPECT_EQ(lines[2]["state"], "ended") << lines[2].dump();
    EXPECT_EQ(lines[2]["outputs"]["提取文字"]["output"]["content"], "gamma") << lines[2].dump();
    EXPECT_EQ(lines[2]["tables"], Value::parse(R"({"页面文字":1})"));
    const std::string words = readTextFile(dir.file("export/页面文字.jsonl"));
    EXPECT_LT(words.find("alpha"), words.find("gamma")) << words;
}

TEST(BatchRunProcess, secondProcessOnOneOutputIsRefused)
{
    Runner runner;
    const QString input = runner.input("rows.csv", rowsCsv(12, 150));
    const QString output = QString::fromStdString(runner.dir.file("out/part.jsonl"));
    QProcess first;
    first.start(QString::fromUtf8(TARNIS_RUN_PATH),
        runner.base() + QStringList {"--input", input, "--key", "id", "--output", output, "--resume"});
    ASSERT_TRUE(first.waitForStarted(10000));
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(output) && waited.elapsed() < 30000)
        first.waitForFinished(20);
    const Process second = runner.run({"--input", input, "--key", "id", "--output", output, "--resume"});
    EXPECT_EQ(second.exitCode, 2) << second.error;
    EXPECT_NE(second.error.find("另一个进程"), std::string::npos) << second.error;
    ASSERT_TRUE(first.waitForFinished(60000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(readLines(output.toStdString()).size(), 12u);
    EXPECT_FALSE(QFile::exists(output + ".lock")) << "the lock goes with its holder";
}

// A scheduler stops a job with SIGTERM: the batch ends after the row it is on, exports what it gathered and tells
// the signal by its exit code; --resume then runs the rest.
TEST(BatchRunProcess, terminatedBatchEndsAfterItsRowAndExports)
{
    Runner runner;
    constexpr int kRows = 60;
    const QString input = runner.input("rows.csv", rowsCsv(kRows, 40));
    const QString output = QString::fromStdString(runner.dir.file("out.jsonl"));
    const QString exported = QString::fromStdString(runner.dir.file("export"));
    const QStringList arguments {"--input", input, "--key", "id", "--output", output, "--resume", "--export", exported};
    QProcess first;
    first.start(QString::fromUtf8(TARNIS_RUN_PATH), runner.base() + arguments);
    ASSERT_TRUE(first.waitForStarted(10000));
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 30000 && first.state() == QProcess::Running) {
        QFile file(output);
        if (file.open(QIODevice::ReadOnly) && file.readAll().count('\n') >= 5)
            break;
        first.waitForFinished(20);
    }
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 128 + SIGTERM) << first.readAllStandardError().toStdString();
    const auto written = readLines(output.toStdString());
    ASSERT_LT(written.size(), static_cast<std::size_t>(kRows));
    const std::string table = readTextFile(runner.dir.file("export/结果.jsonl"));
    EXPECT_EQ(static_cast<std::size_t>(std::count(table.begin(), table.end(), '\n')), written.size())
        << "every row that has its line has its record exported";

    const Process rest = runner.run(arguments);
    EXPECT_EQ(rest.exitCode, 0) << rest.error;
    EXPECT_EQ(readLines(output.toStdString()).size(), static_cast<std::size_t>(kRows));
}
