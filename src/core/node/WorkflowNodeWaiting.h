#pragma once

#include "workflow/element/WorkflowNode.h"

#include <chrono>

namespace tarnis {

// Pauses the run for the number of milliseconds in its "duration" input.
class WorkflowNodeWaiting final : public WorkflowNode {
public:
    static constexpr const char* kTypeKey = "7c9d17eb-c372-48e4-8075-dc990e7831c9";
    static constexpr std::int64_t kDefaultDuration = 1000;

    explicit WorkflowNodeWaiting(NodeParts parts = {});

    std::string typeKey() const override { return kTypeKey; }
    // Stores no keys of its own.
    void writeJson(JsonTextWriter& out) const override { writeNodeJson(out); }
    QCoro::Task<> childExecute() override;
    static std::shared_ptr<WorkflowNodeWaiting> fromJson(const Value& map);

    // The "duration" input (integer, typed in, 1000 ms), created when missing.
    WorkflowParamPtr duration();
    void buildDefaultParam() override { duration(); }
    // How long a run waits: the resolved duration, 1000 ms when it has none, never below 0.
    std::chrono::milliseconds waitDuration();
};

} // namespace tarnis
