/*
 * Keeps one log file per run of a task and reads those files back. RunHistoryRecorder follows the
 * engine through three listeners: a starting run opens a writer on a fresh file after pruning old
 * ones, a pause or resume adds an event line, and a stop adds the end line with its counts. The
 * free functions read the same files, either a summary from the first line and the tail or the
 * whole run line by line. File names begin with the start time, so name order serves both listing
 * and pruning. A non-null _writer means that a run is open.
 */
#include "engine/RunHistory.h"

#include "common/Failure.h"
#include "common/Guid.h"
#include "diagram/DiagramComponent.h"
#include "diagram/DiagramModel.h"
#include "diagram/WorkflowGraph.h"
#include "engine/WorkflowEngine.h"
#include "files/AppDirs.h"
#include "files/FileIO.h"
#include "task/Workflow.h"
#include "task/WorkflowContext.h"
#include "task/WorkflowTask.h"
#include "workflow/element/WorkflowNode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <optional>

namespace tarnis {

namespace {

// listRunHistory and pruneRunHistory spell the same ending out in their "*.jsonl" filters; a
// change here has to be made there too.
constexpr const char* kExtension = ".jsonl";
// A run's first line and its end line are short; the tail read for the end line is generous.
constexpr qint64 kHeadBytes = 64 * 1024;
constexpr qint64 kTailBytes = 64 * 1024;

std::string fileNameFor(std::chrono::system_clock::time_point start)
{
    // Runs started in the same millisecond still get names in the order they started.
    static std::chrono::system_clock::time_point last;
    // Two runs started at .123 get .123 and .124, and a clock set back still yields a later stamp
    // than the last one. The name may therefore lie slightly after the "start" in the file's first
    // line.
    const auto stamp = std::max(std::chrono::time_point_cast<std::chrono::milliseconds>(start),
        std::chrono::time_point_cast<std::chrono::milliseconds>(last) + std::chrono::milliseconds(1));
    last = stamp;
    // "2024-05-01T08:30:00.123Z" → "20240501-083000-123": names sort in time order.
    std::string name;
    for (char c : runLogTime(stamp)) {
        if (c >= '0' && c <= '9')
            name.push_back(c);
        // 8 is the length of the date; 15 is the date, its dash and six digits of time. Each dash
        // moves the size past the mark, so a skipped character that follows adds no second dash.
        if (name.size() == 8 || name.size() == 15)
            name.push_back('-');
    }
    // `last` orders names within one process; the GUID part keeps apart names that two processes
    // form in the same millisecond.
    return name + "-" + genGUIDStr().substr(0, 8) + kExtension;
}

// Parses without exceptions: a broken or cut line comes back as a discarded value, which is no
// object, so callers test is_object() before using it.
Value parseLine(const QByteArray& line)
{
    return Value::parse(line.constData(), line.constData() + line.size(), nullptr, false);
}

// A missing key or one of another type reads as empty, so an odd line cannot make the readers
// throw.
std::string textOf(const Value& map, const char* key)
{
    const auto found = map.find(key);
    return found != map.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::int64_t numberOf(const Value& map, const char* key, std::int64_t otherwise)
{
    const auto found = map.find(key);
    return found != map.end() && found->is_number_integer() ? found->get<std::int64_t>() : otherwise;
}

// Reads the run's first line into the summary; throws when it is not a run's.
void readHead(QFile& file, RunSummary& summary)
{
    // A first line longer than the limit is cut here and then fails to parse. Afterwards the file
    // stands just past the line, where both callers go on reading.
    const QByteArray first = file.readLine(kHeadBytes).trimmed();
    const Value head = parseLine(first);
    if (!head.is_object() || !head.contains("run"))
        throw Failure("运行记录无法读取: " + QFileInfo(file.fileName()).fileName().toStdString() + "（不是运行记录）");
    summary.runId = textOf(head, "run");
    summary.workflowId = textOf(head, "workflowId");
    summary.workflowName = textOf(head, "workflowName");
    summary.start = textOf(head, "start");
    summary.by = textOf(head, "by");
    // The key is written just for single runs, so its absence means false.
    const auto single = head.find("single");
    summary.single = single != head.end() && single->is_boolean() && single->get<bool>();
    // Holds until an event line says otherwise; a run without any event yet is still going on or
    // was cut off.
    summary.state = "running";
}

// Applies one of the run's own lines to the summary.
void applyEvent(const Value& event, RunSummary& summary)
{
    // Each event sets the state on its own, so applying the last one alone (readRunSummary) or all
    // in order (readRunHistory) ends in the same state. Other kinds change nothing.
    const std::string kind = textOf(event, "event");
    if (kind == "pause") {
        summary.state = "pause";
        summary.pauseReason = textOf(event, "reason");
    } else if (kind == "resume") {
        summary.state = "running";
        summary.pauseReason.clear();
    } else if (kind == "end") {
        // Taken from the line because a run can also end as "pause", when a paused run was started
        // anew instead of resumed.
        summary.state = textOf(event, "state");
        summary.pauseReason.clear();
        summary.executions = numberOf(event, "executions", -1);
        summary.failures = numberOf(event, "failures", -1);
        summary.omitted = numberOf(event, "omitted", 0);
    }
}

QString qPath(const std::string& path)
{
    return QString::fromStdString(path);
}

} // namespace

std::string runHistoryDirectory(const std::string& taskId)
{
    // Checked before the id becomes part of a path. The recorder turns this failure into its
    // `problem`, while listRunHistory lets it through to its caller.
    if (!isPlainFileName(taskId))
        throw Failure("任务 ID 不能用作文件夹名: " + taskId);
    return joinPath(joinPath(getApplicationDirectory(), "runs"), taskId);
}

RunSummary readRunSummary(const std::string& path)
{
    QFile file(qPath(path));
    if (!file.open(QIODevice::ReadOnly))
        throw Failure("运行记录无法读取: " + path);
    RunSummary summary;
    summary.path = path;
    readHead(file, summary);
    // The run's last event lies near the end of its file.
    const qint64 from = std::max(file.pos(), file.size() - kTailBytes);
    // A file of 200000 bytes is read from 134464 on. One of 10000 bytes would give a negative
    // offset, so reading starts right after the first line instead.
    file.seek(from);
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Goes backwards to the newest readable event. When the tail holds none, the state stays
    // "running" from readHead.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        // Matches just those lines whose first key is "event", so an event line must be written
        // with that key in front. Node lines begin with "pass".
        if (!it->startsWith("{\"event\""))
            continue;
        const Value event = parseLine(*it);
        // An event line cut off in the middle fails to parse, and the search moves on to the one
        // before it.
        if (event.is_object()) {
            applyEvent(event, summary);
            break;
        }
    }
    return summary;
}

RunHistoryListing listRunHistory(const std::string& taskId)
{
    RunHistoryListing listing;
    const QDir dir(qPath(runHistoryDirectory(taskId)));
    // A task without a folder has no runs yet, which is an empty listing and not a problem.
    if (!dir.exists())
        return listing;
    const QStringList names = dir.entryList({QStringLiteral("*.jsonl")}, QDir::Files, QDir::Name | QDir::Reversed);
    for (const QString& name : names) {
        // Caught per file, so one unreadable run does not hide the others.
        try {
            listing.runs.push_back(readRunSummary(dir.filePath(name).toStdString()));
        } catch (const std::exception& error) {
            listing.problems.push_back(failureText(error));
        }
    }
    return listing;
}

RunDetail readRunHistory(const std::string& path, std::size_t maxExecutions)
{
    QFile file(qPath(path));
    if (!file.open(QIODevice::ReadOnly))
        throw Failure("运行记录无法读取: " + path);
    RunDetail detail;
    detail.summary.path = path;
    readHead(file, detail.summary);
    std::int64_t lineNumber = 1;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        ++lineNumber;
        if (line.isEmpty())
            continue;
        // Past the limit only the events matter; node lines are counted without being read.
        if (detail.executions.size() >= maxExecutions && !line.startsWith("{\"event\"")) {
            // With a limit of 2 and five node lines, two are returned and `more` is 3. An
            // unreadable line past the limit is counted here as well, not reported.
            ++detail.more;
            continue;
        }
        const Value value = parseLine(line);
        if (!value.is_object()) {
            detail.problems.push_back("第 " + std::to_string(lineNumber) + " 行无法读取，已跳过");
            continue;
        }
        if (value.contains("event"))
            applyEvent(value, detail.summary);
        else
            detail.executions.push_back(value);
    }
    return detail;
}

void pruneRunHistory(const std::string& directory, std::size_t keepRuns, std::uint64_t keepBytes)
{
    const QDir dir(qPath(directory));
    // Ascending names put the oldest run first, which is the order of deletion.
    QFileInfoList files = dir.entryInfoList({QStringLiteral("*.jsonl")}, QDir::Files, QDir::Name);
    std::uint64_t total = 0;
    for (const QFileInfo& file : files)
        total += static_cast<std::uint64_t>(file.size());
    std::size_t count = static_cast<std::size_t>(files.size());
    for (const QFileInfo& file : files) {
        // Both limits must hold before it stops: 31 small files with keepRuns 29 lose the two
        // oldest, and keepRuns 0 empties the folder.
        if (count <= keepRuns && total <= keepBytes)
            break;
        // A file that cannot be removed stays in the count and the total, so a newer one goes in
        // its place.
        if (!QFile::remove(file.absoluteFilePath()))
            continue;
        --count;
        // The size is still known after the removal because QFileInfo caches what the first loop
        // asked for.
        total -= static_cast<std::uint64_t>(file.size());
    }
}

RunHistoryRecorder::RunHistoryRecorder(WorkflowEngine& engine, std::string by, RunHistoryLimits limits)
    : _engine(engine)
    , _by(std::move(by))
    , _limits(limits)
{
    // The listeners capture `this`, so the destructor has to remove them, and the engine must
    // outlive the recorder.
    _startingListener = _engine.runStarting.add([this](bool resume) { _onStarting(resume); });
    _stateListener = _engine.stateChanged.add([this](EngineState state) { _onState(state); });
    // The log counts a run's executions itself: nothing listens to each node, which lets the engine hand the log its
    // records straight. A node run on its own comes only this way.
    _singleListener = _engine.singleRan.add([this](const NodeRunRecord& record) { _onSingle(record); });
}

RunHistoryRecorder::~RunHistoryRecorder()
{
    _engine.runStarting.remove(_startingListener);
    _engine.stateChanged.remove(_stateListener);
    _engine.singleRan.remove(_singleListener);
    if (_writer) {
        // Takes the log off the engine only if it is still this recorder's, leaving one set by
        // someone else in place. No end line is written here.
        if (_engine.runLog() == _writer)
            _engine.setRunLog(nullptr);
        _writer->flush();
    }
}

void RunHistoryRecorder::flush()
{
    if (_writer)
        _writer->flush();
}

namespace {

// How many of the newest runs on disk are searched for a node's last inputs.
constexpr std::size_t kRunsSearched = 5;

// Whether the log kept the value as it was: not cut, not masked.
bool keptWhole(const Value& value)
{
    // Cut or masked lists and maps are logged as strings too, so a value of another type was kept
    // as it was.
    if (!value.is_string())
        return true;
    const std::string& text = value.get_ref<const std::string&>();
    // The marker is the one cutText in RunLog.cpp appends; the two must change together.
    return text != "***" && !(text.find("…（共 ") != std::string::npos && text.ends_with(" 字节）"));
}

// What a node took at its last execution, as its log record lists it; nothing for a node that has not run.
std::optional<std::vector<std::pair<std::string, Value>>> inputsOfLastRun(const WorkflowNode& node)
{
    if (node.executionResult.state == NodeExecutionState::ready)
        return std::nullopt;
    std::vector<std::pair<std::string, Value>> inputs;
    for (const auto& input : node.inputParam()->subParams()) {
        // Nulls are left out as fillNodeRun leaves them out, so both sources give lists of the
        // same shape.
        if (!input->runtimeValue.is_null())
            inputs.emplace_back(input->name, input->runtimeValue);
    }
    return inputs;
}

} // namespace

void RunHistoryRecorder::_keepLastInputs()
{
    for (const auto& [id, component] : _engine.workflowContext().graph().model().componentMap()) {
        if (!component->isType(DiagramComponent::kNode))
            continue;
        if (const auto node = component->dataAs<WorkflowNode>()) {
            // A node that has not run keeps the entry it had from an earlier run.
            if (auto inputs = inputsOfLastRun(*node))
                _lastInputs[node->id] = std::move(*inputs);
        }
    }
}

// The pointer leads into _lastInputs, whose elements stay put when the map grows; the list behind
// it is replaced when that node's inputs are taken again.
const std::vector<std::pair<std::string, Value>>* RunHistoryRecorder::lastInputs(const std::string& nodeId) const
{
    // The node itself while it still has them, what it had when a run paused or ended, else the history.
    WorkflowNodePtr node;
    try {
        node = _engine.workflowContext().graph().getNodeWithId(nodeId);
    } catch (const std::exception&) {
    }
    if (node) {
        if (auto inputs = inputsOfLastRun(*node))
            return &(_lastInputs[nodeId] = std::move(*inputs));
    }
    if (const auto found = _lastInputs.find(nodeId); found != _lastInputs.end())
        return &found->second;
    RunHistoryListing listing;
    try {
        listing = listRunHistory(_engine.task()->id);
    } catch (const std::exception&) {
        return nullptr;
    }
    const std::size_t searched = std::min(listing.runs.size(), kRunsSearched);
    for (std::size_t run = 0; run < searched; ++run) {
        RunDetail detail;
        try {
            // Read without a limit: the node's last execution may lie beyond the default number of
            // lines.
            detail = readRunHistory(listing.runs[run].path, std::numeric_limits<std::size_t>::max());
        } catch (const std::exception&) {
            continue;
        }
        for (auto line = detail.executions.rbegin(); line != detail.executions.rend(); ++line) {
            // Lines of stopped nodes come from recordStoppedNode, which fills in no inputs.
            if (line->value("nodeId", std::string()) != nodeId || line->value("state", std::string()) == "stopped")
                continue;
            std::vector<std::pair<std::string, Value>> inputs;
            const Value logged = line->value("inputs", Value::object());
            if (logged.is_object()) {
                for (const auto& [name, value] : logged.items()) {
                    if (keptWhole(value))
                        inputs.emplace_back(name, value);
                }
            }
            // Kept in the map, so the disk is searched once per node that was found; the list may
            // be empty.
            return &(_lastInputs[nodeId] = std::move(inputs));
        }
    }
    return nullptr;
}

void RunHistoryRecorder::_onStarting(bool resume)
{
    const auto now = std::chrono::system_clock::now();
    // A resume without an open writer falls through and gets a file of its own.
    if (resume && _writer) {
        _writer->addRunLine(Value::object({{"event", "resume"}, {"at", runLogTime(now)}}).dump());
        return;
    }
    // A paused run started anew instead of continued ends where it paused.
    if (_writer)
        _finish("pause");
    _openWriter(now, false);
    _engine.setRunLog(_writer);
}

void RunHistoryRecorder::_openWriter(std::chrono::system_clock::time_point now, bool single)
{
    _executions = 0;
    _failures = 0;
    _problem.clear();
    auto writer = std::make_shared<RunLogWriter>(runLogSecrets());
    for (const auto& output : _extra)
        writer->addOutput(output);
    if (_writesHistory) {
        try {
            const std::string directory = runHistoryDirectory(_engine.task()->id);
            if (!QDir().mkpath(qPath(directory)))
                throw Failure("无法创建运行记录文件夹: " + directory);
            // Room for the new run at its largest.
            const std::uint64_t room = _limits.maxRunBytes + kHeadBytes;
            // With the default limits, 29 runs and 64 MiB - 16 MiB - 64 KiB = 50266112 bytes may
            // stay. The comparisons keep the unsigned subtractions from wrapping at small limits.
            pruneRunHistory(directory, _limits.maxRuns > 0 ? _limits.maxRuns - 1 : 0,
                _limits.maxBytes > room ? _limits.maxBytes - room : 0);
            _path = joinPath(directory, fileNameFor(now));
            writer->addOutput({RunLogWriter::openFile(_path), true, true, _limits.maxRunBytes});
        } catch (const std::exception& error) {
            // The writer goes on with the extra outputs alone.
            _path.clear();
            _problem = failureText(error);
        }
    }
    const auto& workflow = _engine.workflow();
    Value head = Value::object();
    head["run"] = genGUIDStr();
    head["taskId"] = _engine.task()->id;
    head["workflowId"] = workflow ? workflow->id : std::string();
    head["workflowName"] = workflow ? workflow->name : std::string();
    head["start"] = runLogTime(now);
    head["by"] = _by;
    if (single)
        head["single"] = true;
    // Bytes in a name that are not UTF-8 are replaced; the default handler would throw.
    writer->addRunLine(head.dump(-1, ' ', false, Value::error_handler_t::replace));
    _writer = std::move(writer);
}

void RunHistoryRecorder::_onSingle(const NodeRunRecord& record)
{
    // Inside a paused run the node's line joins that run; on its own it is a run of one execution.
    if (_writer) {
        _writer->addRunLine(runLogLine(record, runLogSecrets()));
        return;
    }
    if (!_writesHistory && _extra.empty())
        return;
    _openWriter(record.start, true);
    _writer->addRunLine(runLogLine(record, runLogSecrets()));
    // Set here because this line goes in as a finished run line, and _finish adds these counts to
    // the writer's own.
    _executions = 1;
    _failures = record.state == "failure" ? 1 : 0;
    _finish("stopped");
}

void RunHistoryRecorder::_onState(EngineState state)
{
    // Comes before the writer check, as lastInputs needs these even when no file is open.
    if (state == EngineState::pause || state == EngineState::stopped)
        _keepLastInputs();
    if (!_writer)
        return;
    if (state == EngineState::pause) {
        Value event = Value::object();
        event["event"] = "pause";
        event["at"] = runLogTime(std::chrono::system_clock::now());
        switch (_engine.pauseReason()) {
        case PauseReason::failure:
            event["reason"] = "failure";
            break;
        case PauseReason::breakpoint:
            event["reason"] = "breakpoint";
            break;
        case PauseReason::step:
            event["reason"] = "step";
            break;
        case PauseReason::target:
            event["reason"] = "target";
            break;
        case PauseReason::none:
            break;
        }
        if (auto next = _engine.nextNode())
            event["nodeId"] = next->id;
        _writer->addRunLine(event.dump());
        _writer->flush();
    } else if (state == EngineState::stopped) {
        _finish("stopped");
    }
}

void RunHistoryRecorder::_finish(const std::string& state)
{
    _writer->flush();
    Value end = Value::object();
    end["event"] = "end";
    end["at"] = runLogTime(std::chrono::system_clock::now());
    end["state"] = state;
    end["executions"] = _executions + _writer->executions();
    end["failures"] = _failures + _writer->failures();
    end["omitted"] = static_cast<std::int64_t>(_writer->omitted());
    _writer->addRunLine(end.dump());
    _writer->flush();
    // A failure to open the file, noted earlier, is not overwritten by what the writer reports.
    if (_problem.empty())
        _problem = _writer->problem();
    if (_engine.runLog() == _writer)
        _engine.setRunLog(nullptr);
    // The null pointer tells the handlers that no run is open, so the next start opens a new file.
    _writer.reset();
}

} // namespace tarnis
