#pragma once

#include "engine/RunLog.h"
#include "engine/RunLogWriter.h"
#include "json/Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarnis {

class WorkflowEngine;
enum class EngineState;

// The run history of a task: one JSON Lines file per run under "runs/<task id>/" in the application directory,
// named after the run's start (UTC) so that names sort oldest first. A file's first line describes the run
// ({"run", "taskId", "workflowId", "workflowName", "start", "by"}), then come the node executions (the run log's
// lines) and the run's own events ({"event": "pause" | "resume" | "end", "at", ...}).
struct RunHistoryLimits {
    // Runs kept per task; the oldest go first.
    std::size_t maxRuns = 30;
    // Bytes kept per task, all runs together.
    std::uint64_t maxBytes = 64ull << 20;
    // Bytes of node lines in one run; later executions are counted in its end line, not written.
    std::uint64_t maxRunBytes = 16ull << 20;
};

// The folder of a task's history; throws a Failure for an id that cannot name a folder.
std::string runHistoryDirectory(const std::string& taskId);

// A run as its file tells it, without reading its node executions.
struct RunSummary {
    std::string path;
    std::string runId;
    std::string workflowId;
    std::string workflowName;
    std::string start; // as written, UTC ISO 8601
    std::string by; // "app" or "tarnis-run"
    bool single = false; // one node run on its own ("独立运行")
    // "running" (no end yet: going on, or cut off when the program died), "pause", or the end state ("stopped").
    std::string state;
    std::string pauseReason; // "failure", "breakpoint", "step", "target" while paused
    std::int64_t executions = -1; // from the end line; -1 when the run has not ended
    std::int64_t failures = -1;
    std::int64_t omitted = 0; // executions left out because the run reached its size limit
};

struct RunHistoryListing {
    std::vector<RunSummary> runs; // newest first
    std::vector<std::string> problems; // one per file that could not be read (skipped)
};

// The runs of a task, newest first; unreadable files are told, not fatal.
RunHistoryListing listRunHistory(const std::string& taskId);

struct RunDetail {
    RunSummary summary;
    std::vector<Value> executions; // the node lines, in order, at most the number asked for
    std::int64_t more = 0; // node lines past that number
    std::vector<std::string> problems; // lines that could not be read (a line cut off by a crash among them)
};

// Reads one run's file. Throws a Failure when the file cannot be read at all or its first line is not a run's.
RunDetail readRunHistory(const std::string& path, std::size_t maxExecutions = 5000);
RunSummary readRunSummary(const std::string& path);

// Deletes the oldest runs of the folder until at most `keepRuns` remain and they take at most `keepBytes`.
void pruneRunHistory(const std::string& directory, std::size_t keepRuns, std::uint64_t keepBytes);

// Keeps the history of every run of one engine: a new file when a run starts (after pruning the folder so that
// the limits hold with the new run at its largest), the run's pauses and end, and the node executions through a
// RunLogWriter set on the engine. A history that cannot be written is told by `problem` and the run goes on.
class RunHistoryRecorder final {
public:
    RunHistoryRecorder(WorkflowEngine& engine, std::string by, RunHistoryLimits limits = {});
    ~RunHistoryRecorder();
    RunHistoryRecorder(const RunHistoryRecorder&) = delete;
    RunHistoryRecorder& operator=(const RunHistoryRecorder&) = delete;

    // Outputs that every run's writer gets besides the history file (`tarnis-run --log`); before the first run.
    void addExtraOutput(RunLogWriter::Output output) { _extra.push_back(output); }
    // Whether to write a history file at all (false: only the extra outputs).
    void setWritesHistory(bool writes) { _writesHistory = writes; }

    // The file of the run going on or last run; empty before the first.
    const std::string& currentPath() const { return _path; }
    // The last problem met writing the history, or empty.
    const std::string& problem() const { return _problem; }
    // Writes out what is waiting.
    void flush();

    // The inputs of a node's last execution in this engine's runs (or on its own), else in the task's newest runs on
    // disk (values the log cut or masked left out: they cannot be given back as they were), by name; null when it
    // has none. They are read off the node, which keeps them until it runs again, and kept when a run pauses or
    // ends, so that nothing is gathered while nodes run.
    const std::vector<std::pair<std::string, Value>>* lastInputs(const std::string& nodeId) const;

private:
    void _onStarting(bool resume);
    void _openWriter(std::chrono::system_clock::time_point now, bool single);
    void _onSingle(const NodeRunRecord& record);
    void _onState(EngineState state);
    void _finish(const std::string& state);
    // Keeps the last inputs of every node that ran.
    void _keepLastInputs();

    WorkflowEngine& _engine;
    std::string _by;
    RunHistoryLimits _limits;
    std::vector<RunLogWriter::Output> _extra;
    bool _writesHistory = true;
    std::shared_ptr<RunLogWriter> _writer;
    std::string _path;
    std::string _problem;
    // Counts of a node run on its own, which the engine tells the recorder rather than the log.
    std::int64_t _executions = 0;
    std::int64_t _failures = 0;
    mutable std::unordered_map<std::string, std::vector<std::pair<std::string, Value>>> _lastInputs;
    std::uint64_t _startingListener = 0;
    std::uint64_t _stateListener = 0;
    std::uint64_t _singleListener = 0;
};

} // namespace tarnis
