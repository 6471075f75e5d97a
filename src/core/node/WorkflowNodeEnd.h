#pragma once

#include "workflow/element/WorkflowNode.h"

namespace tarnis {

// Where a path stops: one input slot, no output slot.
class WorkflowNodeEnd final : public WorkflowNode {
public:
    static constexpr const char* kTypeKey = "7c4acab4-ad0f-42fb-812f-d0191f964518";

    explicit WorkflowNodeEnd(NodeParts parts = {});

    std::string typeKey() const override { return kTypeKey; }
    bool stepWaits() const override { return false; }
    // Stores no keys of its own.
    void writeJson(JsonTextWriter& out) const override { writeNodeJson(out); }
    static std::shared_ptr<WorkflowNodeEnd> fromJson(const Value& map);
};

} // namespace tarnis
