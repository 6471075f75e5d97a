#pragma once

#include "engine/RunLog.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarnis {

class WorkflowParam;

// Copies a few bytes without a call: the log's records are made of many short pieces.
[[gnu::always_inline]] inline void copyBytes(char* to, const char* from, std::size_t n)
{
    if (n > 16) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        std::uint64_t head;
        std::uint64_t tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
        std::uint32_t head;
        std::uint32_t tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

// Whether the log's clock reads the processor's time-stamp counter (present and invariant), else the monotonic clock.
extern const bool runLogTicksAreCounter;

// A reading of a fast monotonic clock for the log's records. Reading the monotonic clock twice for every node would
// cost more than the rest of taking its record; the counter costs a fraction. The writer turns ticks into time with
// the anchors that the records carry (`RunLogEncoder::addAnchor`).
inline std::uint64_t runLogTicks()
{
#if defined(__x86_64__) || defined(__i386__)
    if (runLogTicksAreCounter)
        return __builtin_ia32_rdtsc();
#endif
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Records of the run log on their way from the engine to the log's writer: appended as bytes on the engine's path,
// which copies the values and nothing else, and made into lines on the writer's thread.
class RunLogBytes {
public:
    RunLogBytes() = default;
    RunLogBytes(RunLogBytes&& other) noexcept;
    RunLogBytes& operator=(RunLogBytes&& other) noexcept;
    RunLogBytes(const RunLogBytes&) = delete;
    RunLogBytes& operator=(const RunLogBytes&) = delete;
    ~RunLogBytes();

    // Room for `n` more bytes at the end, to be written at once.
    [[gnu::always_inline]] char* grow(std::size_t n)
    {
        if (_size + n > _capacity)
            _reserve(_size + n);
        char* at = _data + _size;
        _size += n;
        return at;
    }
    [[gnu::always_inline]] void put(const void* bytes, std::size_t n)
    {
        copyBytes(grow(n), static_cast<const char*>(bytes), n);
    }
    char* at(std::size_t offset) { return _data + offset; }
    std::string_view view() const { return {_data, _size}; }
    std::size_t size() const { return _size; }
    void clear() { _size = 0; }
    // For writing through a pointer of one's own: room for `n` more bytes, where the written bytes end, the end of
    // the room, and the new size once they are written.
    void reserveMore(std::size_t n)
    {
        if (_size + n > _capacity)
            _reserve(_size + n);
    }
    char* end() { return _data + _size; }
    char* roomEnd() { return _data + _capacity; }
    void setEnd(const char* end) { _size = static_cast<std::size_t>(end - _data); }

    // Records in the bytes (descriptions of nodes are not records).
    std::size_t records = 0;

private:
    void _reserve(std::size_t wanted);

    char* _data = nullptr;
    std::size_t _size = 0;
    std::size_t _capacity = 0;
};

// The engine's side. A node is described once (id, name, kind) and named by number after that, until its id or
// name changes. Used from one thread.
class RunLogEncoder {
public:
    // The record of a node that has just run, read off the node and the context as fillNodeRun reads them.
    void addNodeRun(RunLogBytes& bytes, const WorkflowNode& node, const WorkflowContext& context, std::int64_t pass,
        std::chrono::system_clock::time_point start, std::chrono::microseconds duration);
    // The same with the node's start and end in ticks of `runLogTicks`; whether the node failed.
    bool addNodeRunTicks(RunLogBytes& bytes, const WorkflowNode& node, const WorkflowContext& context,
        std::int64_t pass, std::uint64_t began, std::uint64_t ended);
    static void addRecord(RunLogBytes& bytes, const NodeRunRecord& record);
    // Ties the ticks to the clocks now: records in ticks are told in time from the last anchor before them.
    static void addAnchor(RunLogBytes& bytes);
    static void addRunLine(RunLogBytes& bytes, std::string_view line);

    // Nodes are compared with their descriptions again from here on. Between two calls the nodes' ids and names are
    // taken to stay as they are, and no node to go: the engine calls this whenever it lets anything else run (the
    // event loop, a node that waits), which is when a node can be renamed or removed. Without calls, every record
    // compares.
    void recheck()
    {
        ++_epoch;
        _rechecking = true;
    }

private:
    struct Known {
        std::string id;
        std::string name;
        std::uint32_t number = 0;
        // The time between two rechecks in which the node was last found as described; 0 for never.
        std::uint64_t checked = 0;
        // Where the context keeps the node's output, as found in that time (a context never moves its places).
        const WorkflowContext* context = nullptr;
        const Value* output = nullptr;
        // The node's inputs, as found in that time.
        const WorkflowParam* inputs = nullptr;
    };

    // The node's entry, described first when it is new or changed.
    Known& _describe(RunLogBytes& bytes, const WorkflowNode& node);
    [[gnu::noinline]] Known& _describeAgain(RunLogBytes& bytes, const WorkflowNode& node);
    // The record after its times: state, failure, inputs and output.
    template <class Cursor>
    bool _tail(Cursor& bytes, const WorkflowNode& node, Known& known, const WorkflowContext& context);

    std::unordered_map<const WorkflowNode*, Known> _known;
    // Entries of `_known` (which stay where they are) by node, for the nodes met lately.
    std::array<std::pair<const WorkflowNode*, Known*>, 16> _recent {};
    std::uint32_t _next = 0;
    // Without rechecks every record compares: each one is its own time.
    std::uint64_t _epoch = 1;
    bool _rechecking = false;
};

// The writer's side: the lines of encoded records, exactly as `appendRunLogLine` writes them for the same records.
class RunLogFormatter {
public:
    struct Line {
        std::size_t from;
        std::size_t size;
        bool runLine;
    };

    explicit RunLogFormatter(RunLogSecrets secrets);

    // Appends each record's line with its line break to `text`, and where it lies to `lines`.
    void format(std::string_view bytes, std::string& text, std::vector<Line>& lines);

private:
    struct Anchor {
        std::uint64_t ticks = 0;
        std::int64_t steadyNs = 0;
        std::int64_t wallNs = 0; // system clock, in its own duration's units
    };
    // Nanoseconds since `anchor` at `ticks`.
    double _sinceAnchor(std::uint64_t ticks) const;

    const RunLogSecrets _secrets;
    const bool _masking;
    Anchor _anchor;
    Anchor _firstAnchor;
    bool _anchored = false;
    // Nanoseconds per tick, measured from the first anchor to the writer's own reading at the start of a batch.
    double _nsPerTick = 1.0;
    // The JSON of each described node's keys: ,"nodeId":…,"name":…,"kind":…
    std::vector<std::string> _nodes;
};

} // namespace tarnis
