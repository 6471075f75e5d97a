#pragma once

#include "engine/RunLog.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnis {

// Writes the run log off the engine's path: the engine hands over records, a thread of the writer formats them and
// writes them in batches, within a few milliseconds, so a run that dies keeps what it did. At most a bounded number
// of records wait; a run that outpaces the writer waits for it rather than growing without end.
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

    void add(NodeRunRecord record);
    // The record of a node that has just run, taken straight into the queue (see fillNodeRun).
    void addNodeRun(const WorkflowNode& node, const WorkflowContext& context, std::int64_t pass,
        std::chrono::system_clock::time_point start, std::chrono::microseconds duration);
    // A line of the run itself (JSON text without a line break), in order with the records.
    void addRunLine(std::string line);
    // Waits until everything handed over is written.
    void flush();

    // Node lines left out because an output reached its limit (over all outputs), once written.
    std::uint64_t omitted() const;
    // The first write that failed, if any (the log goes on without that output).
    std::string problem() const;

    // How many records may wait before `add` waits for the writer.
    static constexpr std::size_t kMaxWaiting = 16384;

private:
    struct Entry {
        NodeRunRecord record;
        std::string runLine; // set for a line of the run itself
    };
    struct OutputState {
        Output output;
        std::uint64_t written = 0;
        std::uint64_t omitted = 0;
        bool failed = false;
    };

    void _work();
    void _push(Entry entry);
    // Waits while the queue is full; the lock is held.
    void _waitForRoom(std::unique_lock<std::mutex>& lock);
    // The next free entry of the queue (the lock is held).
    Entry& _nextEntry();

    const RunLogSecrets _secrets;
    std::vector<OutputState> _outputs;
    mutable std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _room;
    std::condition_variable _done;
    // The first `_waitingCount` entries wait; the ones after them were written and are kept for their buffers.
    std::vector<Entry> _waiting;
    std::size_t _waitingCount = 0;
    std::uint64_t _handedOver = 0;
    std::uint64_t _written = 0;
    bool _flushWanted = false;
    bool _closing = false;
    std::uint64_t _omitted = 0;
    std::string _problem;
    std::thread _thread;
};

} // namespace tarnis
