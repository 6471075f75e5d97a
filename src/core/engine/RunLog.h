#pragma once

#include "json/Value.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnis {

class WorkflowContext;
class WorkflowNode;

// The secrets the program holds now (plugin tokens, model keys), which the log masks wherever a value echoes them.
using RunLogSecrets = std::vector<std::optional<std::string>>;

// One execution of one node in a run, as the run log keeps it. It is taken on the engine's path, so it holds the
// values as they were (not cut, not masked): `runLogLine` and `runLogExcerpt` cut and mask them.
struct NodeRunRecord {
    std::int64_t pass = 0; // 1 for the begin node's pass
    std::string nodeId;
    std::string name;
    std::string_view kind; // the node kind's label
    std::chrono::system_clock::time_point start;
    std::chrono::microseconds duration {0};
    std::string_view state; // "success", "failure", or "stopped" for a node of the pass that a stop cut off
    std::string failure; // the failure's text, empty otherwise
    std::vector<std::pair<std::string, Value>> inputs; // the resolved direct inputs that hold a value, by name
    Value output; // the stored output map, null when the node has none
};

// The longest text an excerpt keeps of one value; longer ones end in "…（共 N 字节）".
inline constexpr std::size_t kRunLogExcerptBytes = 2048;

// Gathered once per run, on the user-interface thread.
RunLogSecrets runLogSecrets();

// The record of a node that has just run: its state, inputs and output read off the node and the run's context.
NodeRunRecord recordNodeRun(const WorkflowNode& node, const WorkflowContext& context, std::int64_t pass,
    std::chrono::system_clock::time_point start, std::chrono::microseconds duration);
// The same, into a record whose buffers are reused.
void fillNodeRun(NodeRunRecord& record, const WorkflowNode& node, const WorkflowContext& context, std::int64_t pass,
    std::chrono::system_clock::time_point start, std::chrono::microseconds duration);
// The record of a node that a stop request kept from running.
NodeRunRecord recordStoppedNode(const WorkflowNode& node, std::int64_t pass);

// What the log shows of one value: short values as they are; longer ones (or ones that echo a secret) as the start of
// their text; "***" for an input named like a credential (`name` empty for an output).
Value runLogExcerpt(std::string_view name, const Value& value, const RunLogSecrets& secrets);

// One line of the run log (JSON, no line break inside): {"pass", "nodeId", "name", "kind", "start" (UTC, ISO 8601
// with milliseconds), "durationMs", "state", "failure", "inputs", "output"}, values cut and secrets masked.
std::string runLogLine(const NodeRunRecord& record, const RunLogSecrets& secrets = {});
// The same, appended to `out` (the log's writer formats its batches into one buffer).
void appendRunLogLine(std::string& out, const NodeRunRecord& record, const RunLogSecrets& secrets);

// "2024-05-01T08:30:00.123Z".
std::string runLogTime(std::chrono::system_clock::time_point time);

} // namespace tarnis
