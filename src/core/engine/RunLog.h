#pragma once

#include "json/Value.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnis {

class WorkflowContext;
class WorkflowNode;

// One execution of one node in a run, as the run log keeps it.
struct NodeRunRecord {
    std::int64_t pass = 0; // 1 for the begin node's pass
    std::string nodeId;
    std::string name;
    std::string kind; // the node kind's label
    std::chrono::system_clock::time_point start;
    std::chrono::microseconds duration {0};
    std::string state; // "success" or "failure"
    std::string failure; // the failure's text, empty on success
    Value inputs; // the resolved inputs, by name, cut to a bounded excerpt, secrets masked
    Value output; // the stored output, cut and masked the same way
};

// The longest text an excerpt keeps of one value; longer ones end in "…（共 N 字节）".
inline constexpr std::size_t kRunLogExcerptBytes = 2048;

// The secrets the program holds now (plugin tokens, model keys), which the log masks wherever a value echoes them.
// Gathered once per run.
std::vector<std::optional<std::string>> runLogSecrets();

// The record of a node that has just run: its state, inputs and output read off the node and the run's context.
NodeRunRecord recordNodeRun(const WorkflowNode& node, const WorkflowContext& context, std::int64_t pass,
    std::chrono::system_clock::time_point start, std::chrono::microseconds duration,
    const std::vector<std::optional<std::string>>& secrets);

// One line of the run log (JSON, no line break inside): {"pass", "nodeId", "name", "kind", "start" (UTC, ISO 8601
// with milliseconds), "durationMs", "state", "failure", "inputs", "output"}.
std::string runLogLine(const NodeRunRecord& record);

} // namespace tarnis
