// One workflow run once per input row, in process on the engine: variables from rows, rows that start afresh,
// resuming, failure limits, and the input reader's shards.
#include "core/engine/BatchTask.h"
#include "dataset/DualSyncTable.h"
#include "diagram/DiagramContext.h"
#include "engine/BatchRun.h"
#include "engine/WorkflowEngine.h"
#include "engine/WorkflowLoader.h"
#include "files/FileIO.h"
#include "support/TestSupport.h"
#include "task/WorkflowContext.h"
#include "task/WorkflowTask.h"
#include "dataset/InputRows.h"
#include "dataset/TableImport.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <random>

using namespace tarnis;
using test::buildBatchTask;
using test::readLines;

namespace {

// Leaves all other options at their defaults, the output among them. InProcess::run fills that in,
// but a BatchRun made directly from these options has no output file.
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
    // Declared before the engine that is built on it, so it is destroyed after the engine.
    DiagramContext diagram;
    std::unique_ptr<WorkflowEngine> engine;
    // The messages of the batch in the order they came. They add up over several calls of run().
    std::vector<std::string> told;

    // The engine is made in the body because loading the diagram needs the task and fills the
    // diagram member. Its context is then registered as current and stays so until the destructor.
    InProcess()
    {
        engine = std::make_unique<WorkflowEngine>(
            loadWorkflowDiagram(diagram, task, *task->workflows().at(0)), task, task->workflows().at(0));
        WorkflowRunContext::registerCurrent(&engine->workflowContext());
    }
    // The body of a destructor runs before the members are destroyed, so the engine is still alive
    // while its context is unregistered.
    ~InProcess() { WorkflowRunContext::unregisterCurrent(&engine->workflowContext()); }

    std::string input(const std::string& name, const std::string& text) const
    {
        const std::string path = dir.file(name);
        writeTextFileAtomically(path, text);
        return path;
    }
    // Takes the options by value because it may add the default output file. tell is set before
    // open(), so messages from opening are caught too. open() throws a Failure for options it
    // refuses, before a row runs. Each call makes a new batch on the same engine.
    BatchSummary run(BatchOptions options)
    {
        if (!options.output)
            options.output = dir.file("out.jsonl");
        BatchRun batch(*engine, options);
        batch.tell = [this](const std::string& text) { told.push_back(text); };
        batch.open();
        return test::runTask(batch.run(), 60000);
    }
    // Reads the default output file only, so a test that sets another output name has to read its
    // lines itself.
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
    // Of the six lines the blank one is not counted. Rows 1, 2 and 4 end, row 3 fails on 三, which
    // is no integer, and row 5 fails because it is not JSON.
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
    // Compared as JSON numbers, 3 and 3.0 are equal, so the line above would not notice the text
    // "3" turned into a floating-point number.
    EXPECT_TRUE(first["数量"].is_number_integer());
    EXPECT_EQ(first["单价"], 1.5);
    EXPECT_EQ(first["启用"], true);
    // The field came as text holding JSON, and the variable's type makes an object of it.
    EXPECT_EQ(first["配置"], Value::parse(R"({"a":2})"));
    EXPECT_EQ(lines[0]["tables"], Value::parse(R"({"结果":1})"));
    // A credential, stored or from a row, is not written out.
    EXPECT_EQ(first["apiToken"], "***");
    // The whole file is searched, not just the variable's field, so the value may not turn up in a
    // message or in another part of the line either.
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
    // The row was refused before the workflow started, so it added no record to a table.
    EXPECT_EQ(lines[2]["tables"], Value::object());
    // null clears a variable; a number for a text variable becomes its text.
    EXPECT_TRUE(lines[3]["variables"]["启用"].is_null());
    EXPECT_EQ(lines[3]["variables"]["名称"], "7");
    EXPECT_EQ(lines[4]["state"], "failed");
    EXPECT_EQ(lines[4]["failure"]["message"], "不是有效的 JSON");
    EXPECT_EQ(lines[4]["key"], 5);

    // Sorting makes the check independent of the order in which the fields were met. 备注 occurs in
    // two rows but is told once, and apiToken is not told because it is a variable of the task.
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
    // Names of variables and of nodes may be mixed. 计数 and 名称 come out under variables, 说明 and 乘积
    // under outputs.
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
    // Rows 1 and 3 fail, so the limit of 2 is reached at row 3. Three lines are written and rows 4
    // and 5 do not run. The exit code stays 1, the same as for failed rows without a limit.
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
    // Two whole lines and one cut off in the middle of its key. Row c counts as done although it
    // failed, since resuming goes by the key and not by the state.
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
    // The new lines go behind the old ones: a and c were there, b is run again because its line
    // was incomplete, and d had not been run.
    EXPECT_EQ(keys, (std::vector<std::string> {"a", "c", "b", "d"}));
    EXPECT_EQ(lines[2]["variables"]["名称"], "乙");
    // The key field is no variable, and is not told as one.
    EXPECT_TRUE(batch.told.empty());

    // A file that is not this program's output is not appended to.
    writeTextFileAtomically(output, "名称,编号\n");
    // open() has to throw before it changes the file, so the text is compared once more
    // afterwards. The half line dropped above shows that opening can cut a file when its lines are
    // the batch's own.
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
    // The first row has an empty key cell. It fails and is written with a null key, and the batch
    // goes on to row b.
    const BatchSummary summary = batch.run(keyed);
    EXPECT_EQ(summary.failed, 1);
    const auto lines = batch.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0]["key"].is_null());
    EXPECT_NE(lines[0]["failure"]["message"].get<std::string>().find("编号"), std::string::npos);
    EXPECT_EQ(lines[1]["key"], "b");

    BatchOptions resumed = optionsFor(input);
    resumed.resume = true;
    // Built without InProcess::run, which would have filled in an output file and hidden the
    // missing one. Both mistakes below are found in open(), before a row runs.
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
    // The row counts include entries that cannot be used: [1] and "not json" in the lines, the 2
    // in the array, the record with an extra cell. They take a number like any other row, so
    // numbers do not shift between shards.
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
            // A problem is stored with a leading "!", which no JSON text begins with, so it cannot
            // be mistaken for a row's values.
            while (reader.next(row))
                whole[row.number] = row.problem.empty() ? row.values.dump() : "!" + row.problem;
        }
        ASSERT_EQ(static_cast<std::int64_t>(whole.size()), c.rows) << c.name;
        // As many entries as rows, with the highest number equal to that count, means that the
        // numbers run from 1 without a gap.
        EXPECT_EQ(whole.rbegin()->first, c.rows) << c.name;
        // Seven shards are more than the rows of some of these files, so shards that get nothing
        // are covered too.
        for (const std::int64_t count : {1, 2, 3, 7}) {
            std::map<std::int64_t, std::string> joined;
            for (std::int64_t index = 0; index < count; ++index) {
                // Each shard reads the file anew from its start, with the shard set before the
                // first row is asked for.
                InputRowReader reader(path);
                reader.setShard(index, count);
                InputRow row;
                while (reader.next(row)) {
                    // With three shards, row 4 belongs to shard 1 and row 3 to shard 0. emplace
                    // fails for a number seen before, which proves the shards disjoint; the
                    // comparison after the loop proves that they miss nothing.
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
    // Row 3 is read and passed over, as && runs the calls from left to right. The row checked next
    // is number 4, which has three cells under two headers.
    ASSERT_TRUE(reader.next(row) && reader.next(row));
    EXPECT_EQ(row.number, 4);
    EXPECT_FALSE(row.problem.empty());
}

// The reader finds where each CSV record ends by itself and hands the import one record at a time: on any text it
// must give what the import gives reading the whole file.
TEST(InputRowReader, csvRecordsAreWhatTheImportReadsFromTheWholeFile)
{
    test::TempAppDir dir;
    // The fixed seed gives the same 3000 texts in every run, so a failure can be repeated.
    std::mt19937 random(20261218);
    // The headers vary the separator, the line ending, a line break inside quotes, blank lines in
    // front and a byte order mark. The pieces are mostly separators, quotes and line breaks, so
    // that random joins hit the places where a record's end is hard to tell.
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
            // The import returns rows and problems in two lists, while the reader gives them
            // mixed. Ordering both by line number restores the order of the file.
            std::map<int, std::string> byLine;
            // The number follows the prefix "第 ", whose length is taken in bytes. stoi stops at
            // the first character that is no digit.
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
        // Binary mode keeps \r and \n as they are on every platform. The unnamed stream is closed
        // at the end of the statement, so the text is on disk before the reader opens it.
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
        // Both must refuse a text or both must read it. When both refuse, expected is empty, so
        // the reader has to fail before it has given a single row. Line breaks are shown
        // percent-encoded to keep the message readable.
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
            // The constructor itself has to throw. The failure is recorded only if it returns, so
            // a caller learns of a bad file before asking for a row.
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
    // The index counts from 0, so 3/4 is the last of four shards and 4/4 is out of range. A
    // leading zero is accepted, a trailing letter is not.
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
    // An option that is not for batches returns false and leaves given unset, so the caller can
    // still handle it itself.
    EXPECT_FALSE(readBatchOption("--task", [] { return std::string("x"); }, options));
    EXPECT_FALSE(options.given);
}

TEST(BatchRun, rowWhoseNodeOutlastsTheGraceIsToldOnceAndGivenUp)
{
    InProcess batch;
    // The first row waits 2500 ms. With a limit of 1 s and a grace of 200 ms it is given up after
    // about 1.2 s, while its node is still busy.
    const std::string input = batch.input("rows.csv", "等待,名称\n2500,慢\n0,快\n");
    BatchOptions options = optionsFor(input);
    options.timeoutSeconds = 1;
    options.graceMs = 200;
    // The batch is built here and not by InProcess::run because onStuck must be set before it
    // runs. The name is the default one, so lines() still reads the right file.
    options.output = batch.dir.file("out.jsonl");
    int stuck = 0;
    BatchRun given(*batch.engine, options);
    given.onStuck = [&] {
        ++stuck;
        // What the caller sees when it gives up: the row's line is already out.
        EXPECT_EQ(readLines(batch.dir.file("out.jsonl")).size(), 1u);
    };
    given.open();
    // The batch goes on after onStuck returns, so the quick row runs too. One row over its time is
    // enough for exit code 3.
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
