#pragma once

#include "workflow/element/WorkflowNode.h"

namespace tarnis {

// Merges the values of its input sub-parameters into one object.
class WorkflowNodeObjectMerge final : public WorkflowNode {
public:
    static constexpr const char* kTypeKey = "a3de2f8d-dd65-455c-b81c-db91118025cc";

    explicit WorkflowNodeObjectMerge(NodeParts parts = {});

    std::string typeKey() const override { return kTypeKey; }
    // Stores no keys of its own.
    void writeJson(JsonTextWriter& out) const override { writeNodeJson(out); }
    bool stepWaits() const override { return false; }
    void runStep() override;
    static std::shared_ptr<WorkflowNodeObjectMerge> fromJson(const Value& map);

    // Object values contribute their entries; scalar values are stored under the last segment of their node-output
    // path (failing with "参数名缺失" without one); arrays and empty values are skipped. Later entries win.
    Value mergeParamValues() const;
};

} // namespace tarnis
