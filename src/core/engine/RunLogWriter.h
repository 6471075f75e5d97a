#pragma once

#include "engine/RunLog.h"
#include "engine/RunLogCoding.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tarnis {

// Writes the run log off the engine's path: the engine hands over records, a thread of the writer formats them and
// writes them in batches, so a run that dies keeps what it did. Records are taken as bytes (values copied, nothing
// formatted) and handed over a batch at a time: when a batch is full, when `publish` is called (the engine does before
// a node that may wait, and whenever it lets the event loop run, every few milliseconds), and on `flush`. At most a
// bounded number of records wait; a run that outpaces the writer waits for it rather than growing without end.
// Records are added from one thread.
class RunLogWriter final {
public:
    struct Output {
        std::FILE* file = nullptr;
        bool ownsFile = true;
        // Whether the run's own lines (its start, pauses and end) go here too, or only the node executions.
        bool runLines = false;
        // Node lines past this many bytes are counted, not written; 0 for no limit.
        std::uint64_t maxBytes = 0;
    };

    explicit RunLogWriter(RunLogSecrets secrets);
    ~RunLogWriter();
    RunLogWriter(const RunLogWriter&) = delete;
    RunLogWriter& operator=(const RunLogWriter&) = delete;

    // Before the first line only.
    void addOutput(Output output);
    // Opens (creating or emptying) a file for the log; throws a Failure naming it when it cannot.
    static std::FILE* openFile(const std::string& path, bool append = false);

    void add(const NodeRunRecord& record);
    // The record of a node that has just run, read off the node and the context (see fillNodeRun), with its start
    // and end in ticks of `runLogTicks`, after an `anchor` in the same run.
    void addNodeRunTicks(const WorkflowNode& node, const WorkflowContext& context, std::int64_t pass,
        std::uint64_t began, std::uint64_t ended)
    {
        _failures += _encoder.addNodeRunTicks(_filling, node, context, pass, began, ended);
        ++_executions;
        _added();
    }
    // Node records taken in a run's passes (not a node run on its own), and how many told a failure; read on the
    // adding thread.
    std::int64_t executions() const { return _executions; }
    std::int64_t failures() const { return _failures; }
    // Ties ticks to time for the records that follow. The engine anchors as a run starts or goes on, after whatever
    // happened meanwhile: the nodes are compared with their descriptions again.
    void anchor()
    {
        _encoder.recheck();
        RunLogEncoder::addAnchor(_filling);
    }
    // A line of the run itself (JSON text without a line break), in order with the records; handed over at once.
    void addRunLine(std::string_view line);
    // Hands the records taken so far to the writer's thread. The engine calls it whenever it lets anything else run,
    // after which the nodes are compared with their descriptions again (see RunLogEncoder::recheck).
    void publish()
    {
        _encoder.recheck();
        if (_filling.records > 0)
            _publish();
    }
    // Waits until everything handed over is written.
    void flush();

    // Node lines left out because an output reached its limit (over all outputs), once written.
    std::uint64_t omitted() const;
    // The first write that failed, if any (the log goes on without that output).
    std::string problem() const;

    // Records in one handover at most, and how many may wait before `add` waits for the writer.
    static constexpr std::size_t kBatchRecords = 4096;
    static constexpr std::size_t kMaxBatches = 4;
    static constexpr std::size_t kMaxWaiting = kBatchRecords * kMaxBatches;

private:
    struct OutputState {
        Output output;
        std::uint64_t written = 0;
        std::uint64_t omitted = 0;
        bool failed = false;
    };

    void _work();
    void _publish();
    // After each record: a full batch goes at once.
    void _added()
    {
        if (_filling.records >= kBatchRecords || _filling.size() >= kBatchBytes)
            _publish();
    }
    void _write(const RunLogBytes& batch, std::string& text, std::vector<RunLogFormatter::Line>& lines);

    static constexpr std::size_t kBatchBytes = 1 << 20;

    std::vector<OutputState> _outputs;
    // The engine's side, touched by the adding thread only, on cache lines of its own: a line shared with what the
    // writer's thread changes would travel between the cores with every record.
    alignas(64) RunLogEncoder _encoder;
    RunLogBytes _filling;
    std::int64_t _executions = 0;
    std::int64_t _failures = 0;
    // The writer thread's side.
    alignas(64) RunLogFormatter _formatter;

    alignas(64) mutable std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _room;
    std::condition_variable _done;
    // Batches handed over, oldest first, and emptied ones kept for their buffers.
    std::deque<RunLogBytes> _waiting;
    std::vector<RunLogBytes> _spare;
    std::uint64_t _handedOver = 0;
    std::uint64_t _written = 0;
    bool _closing = false;
    std::uint64_t _omitted = 0;
    std::string _problem;
    std::thread _thread;
};

} // namespace tarnis
