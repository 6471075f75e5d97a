#pragma once

#include "workflow/element/WorkflowNode.h"

namespace tarnis {

// Where every run starts: no input slot, one output slot.
class WorkflowNodeBegin final : public WorkflowNode {
public:
    static constexpr const char* kTypeKey = "480a41ad-e6e7-4706-8a8f-47593935095a";

    explicit WorkflowNodeBegin(NodeParts parts = {});

    std::string typeKey() const override { return kTypeKey; }
    bool stepWaits() const override { return false; }
    // Stores no keys of its own.
    void writeJson(JsonTextWriter& out) const override { writeNodeJson(out); }
    static std::shared_ptr<WorkflowNodeBegin> fromJson(const Value& map);
};

} // namespace tarnis
