/*
 * Checks that run log lines made in two steps, packed into bytes first and formatted later, equal
 * the lines runLogLine gives for the same records. The tests fill a RunLogBytes through
 * RunLogEncoder, either from finished NodeRunRecord values or straight from nodes that ran in an
 * EngineFixture, and hand its view to a RunLogFormatter. The order inside the buffer matters: a
 * node's description and a time anchor must stand before the entries that rely on them.
 */
#include "core/engine/EngineFixture.h"

#include "engine/RunLog.h"
#include "engine/RunLogCoding.h"
#include "node/WorkflowNodeStringConcatenation.h"

#include <chrono>
#include <string>
#include <vector>

using namespace tarnis;
using test::EngineFixture;

namespace {

// Cuts at each line break and drops the break itself. "a\nb\n" gives "a" and "b" with from ending
// at 4, the size of the text; "a\nb" ends at 2 of 3, so the check fails and "b" is missing from
// the result. Empty text gives no lines and passes.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', from)) {
        lines.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    EXPECT_EQ(from, text.size()) << "every line ends with a line break";
    return lines;
}

std::vector<std::string> formatted(RunLogFormatter& formatter, const RunLogBytes& bytes)
{
    std::string text;
    std::vector<RunLogFormatter::Line> lines;
    formatter.format(bytes.view(), text, lines);
    std::vector<std::string> split = splitLines(text);
    // The formatter's own list of lines must agree with the breaks in the text. A raw break left
    // inside a name or value would make the two counts differ.
    EXPECT_EQ(split.size(), lines.size());
    return split;
}

} // namespace

// The writer's thread formats records from the bytes the engine's path took; every line must be the one the record
// itself gives, whatever its values, with or without secrets.
TEST(RunLogCoding, linesFromBytesAreTheRecordsOwnLines)
{
    const std::string longText(3000, 'x');
    // The last number is 2^64 - 1, which no signed 64-bit integer can hold, so the bytes must keep
    // unsigned numbers apart.
    const Value nested
        = Value::parse(R"({"list":[1,-2,3.5,true,null,"字"],"map":{"a":{"b":[]}},"big":18446744073709551615})");
    std::vector<NodeRunRecord> records;
    const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'123'456));
    const auto record = [&](std::int64_t pass, std::string name, std::vector<std::pair<std::string, Value>> inputs,
                            Value output, std::string_view state = "success", std::string failure = {}) {
        NodeRunRecord r;
        r.pass = pass;
        r.nodeId = "0f8fad5b-d9cb-469f-a165-70867728950e";
        r.name = std::move(name);
        r.kind = "运算";
        // Offsets in microseconds keep the times off whole milliseconds: pass 3 starts 3702 µs
        // after the base time and lasts 51 µs.
        r.start = at + std::chrono::microseconds(pass * 1234);
        r.duration = std::chrono::microseconds(pass * 17);
        r.state = state;
        r.failure = std::move(failure);
        r.inputs = std::move(inputs);
        r.output = std::move(output);
        records.push_back(std::move(r));
    };
    record(1, "计数", {{"left", 41.0}, {"right", 1}}, Value::object({{"output", 42.0}}));
    record(2, "带\"引号\"和\n换行", {{"text", "第 3 轮"}}, Value::object({{"output", "第 3 轮"}}));
    record(3, "长", {{"body", longText}}, Value::object({{"output", longText}}));
    record(4, "嵌套", {{"data", nested}}, nested);
    // The same secret sits inside an input text, deep in an output value and in the failure text,
    // so the round with secrets compares all three places.
    record(5, "密钥", {{"password", 1234}, {"body", "key=sk-very-secret;"}},
        Value::object({{"output", Value::parse(R"({"k":"sk-very-secret"})")}}), "failure",
        "401: sk-very-secret 无效");
    record(6, "空", {}, Value());
    // The byte 0xff can't occur in valid UTF-8, and the output holds control characters. The
    // literal is split because the b would otherwise be read as a further hex digit of the escape.
    record(7, "坏字节", {{"t", std::string("a\xff" "b")}}, Value::object({{"output", std::string("\x01\x7f")}}));

    for (const RunLogSecrets& secrets : {RunLogSecrets {}, RunLogSecrets {std::string("sk-very-secret")}}) {
        SCOPED_TRACE(secrets.empty() ? "without secrets" : "with secrets");
        RunLogBytes bytes;
        for (const auto& r : records)
            RunLogEncoder::addRecord(bytes, r);
        // A line that is already finished passes through the buffer unchanged and counts as a
        // record, so seven records give a count of eight.
        RunLogEncoder::addRunLine(bytes, R"({"event":"end"})");
        EXPECT_EQ(bytes.records, records.size() + 1);
        RunLogFormatter formatter(secrets);
        const std::vector<std::string> lines = formatted(formatter, bytes);
        // Fatal on purpose: the loop below indexes lines by record number.
        ASSERT_EQ(lines.size(), records.size() + 1);
        for (std::size_t i = 0; i < records.size(); ++i)
            EXPECT_EQ(lines[i], runLogLine(records[i], secrets)) << records[i].name;
        EXPECT_EQ(lines.back(), R"({"event":"end"})");
    }
}

// Records taken off a live node describe the node once and name it by number after that, until its name changes;
// their lines are those of the same node's record.
TEST(RunLogCoding, liveNodesAreDescribedOnceAndAgainWhenRenamed)
{
    EngineFixture f;
    auto count = f.counter("计数");
    auto text = f.add<WorkflowNodeStringConcatenation>("文本");
    // The placeholder is filled from the parameter of the same name, so the name n set below has
    // to match it.
    text->pattern = "第 {{n}} 轮";
    auto n = text->newInputParam(std::make_shared<WorkflowValueConfigNoteOutput>(count->id, "output"));
    n->name = "n";
    f.link(f.begin(), count);
    f.link(count, text);
    ASSERT_TRUE(f.run());

    RunLogEncoder encoder;
    RunLogBytes bytes;
    RunLogFormatter formatter({});
    const auto start = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'000));
    const auto took = std::chrono::microseconds(5);
    std::vector<std::string> expected;
    // The counter comes up twice, so the third entry already refers to a node described earlier in
    // the same buffer.
    const WorkflowNode* order[] = {count.get(), text.get(), count.get()};
    for (const WorkflowNode* node : order) {
        encoder.addNodeRun(bytes, *node, f.context(), 1, start, took);
        expected.push_back(runLogLine(recordNodeRun(*node, f.context(), 1, start, took)));
    }
    const std::size_t described = bytes.size();
    encoder.addNodeRun(bytes, *count, f.context(), 2, start, took);
    // A third of the bytes so far is the average of three entries, two of which carried a
    // description. An entry that only gives the number must stay well below that.
    EXPECT_LT(bytes.size() - described, described / 3) << "a node met before is named by number";
    expected.push_back(runLogLine(recordNodeRun(*count, f.context(), 2, start, took)));

    // Only the name changes and nothing runs again. The encoder has to notice this by itself and
    // describe the node a second time.
    count->name = "改名后";
    encoder.addNodeRun(bytes, *count, f.context(), 3, start, took);
    expected.push_back(runLogLine(recordNodeRun(*count, f.context(), 3, start, took)));
    // The whole buffer is formatted in one go, after the rename. The first four lines must still
    // show the old name, since their expected texts were made before it.
    EXPECT_EQ(formatted(formatter, bytes), expected);
    // Makes sure the expected line itself has the new name; otherwise both sides could agree on
    // the old one.
    EXPECT_NE(expected.back().find("改名后"), std::string::npos);
}

// Executions timed in ticks are told in time from the anchor before them.
TEST(RunLogCoding, ticksBecomeTimesFromTheAnchorBeforeThem)
{
    EngineFixture f;
    auto count = f.counter("计数");
    f.link(f.begin(), count);
    ASSERT_TRUE(f.run());

    RunLogEncoder encoder;
    RunLogBytes bytes;
    // Taken before the anchor, as the later reading is taken after the encoding, so the two
    // enclose the start time that the line reports.
    const auto before = std::chrono::system_clock::now();
    RunLogEncoder::addAnchor(bytes);
    const std::uint64_t began = runLogTicks();
    const auto spin = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    while (std::chrono::steady_clock::now() < spin) {
    }
    const std::uint64_t ended = runLogTicks();
    encoder.addNodeRunTicks(bytes, *count, f.context(), 4, began, ended);
    const auto after = std::chrono::system_clock::now();

    RunLogFormatter formatter({});
    const std::vector<std::string> lines = formatted(formatter, bytes);
    ASSERT_EQ(lines.size(), 1u);
    const Value line = Value::parse(lines[0]);
    EXPECT_EQ(line["pass"], 4);
    EXPECT_EQ(line["name"], "计数");
    // The output comes from the run above, not from the timed span, which only burns 20 ms.
    EXPECT_EQ(line["output"]["output"], 1.0);
    const double ms = line["durationMs"].get<double>();
    // One millisecond of slack allows for converting ticks to time; the wide upper bound allows
    // for a busy machine.
    EXPECT_GE(ms, 19.0);
    EXPECT_LT(ms, 2000.0);
    const std::string startText = line["start"].get<std::string>();
    // Comparing these texts stands for comparing times, which holds only while runLogTime writes
    // its parts from largest to smallest at fixed width.
    EXPECT_GE(startText, runLogTime(before - std::chrono::milliseconds(1)));
    EXPECT_LE(startText, runLogTime(after));
}
