#pragma once

#include "workflow/element/WorkflowNode.h"

namespace tarnis {

// Stops a run to ask the user for one text and passes it on as output.value.
class WorkflowNodeInput final : public WorkflowNode {
public:
    static constexpr const char* kTypeKey = "637706e9-0c5b-4b30-8d69-b0b2f1889f15";

    explicit WorkflowNodeInput(NodeParts parts = {});

    std::string typeKey() const override { return kTypeKey; }
    // Stores no keys of its own.
    void writeJson(JsonTextWriter& out) const override { writeNodeJson(out); }
    QCoro::Task<> childExecute() override;
    static std::shared_ptr<WorkflowNodeInput> fromJson(const Value& map);

    // The output's "value" sub-parameter (string, set at run time), created when missing. Its type decides how
    // the entered text is converted.
    WorkflowParamPtr inputValueParam();
    void buildDefaultParam() override { inputValueParam(); }
};

} // namespace tarnis
