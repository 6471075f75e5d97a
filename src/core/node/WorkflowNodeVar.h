#pragma once

#include "workflow/element/WorkflowNode.h"

namespace tarnis {

enum class VarOperation {
    read,
    write,
};

namespace VarOperations {

std::int64_t code(VarOperation operation);
const char* label(VarOperation operation);
VarOperation fromValue(std::int64_t code);

} // namespace VarOperations

// Reads task variables into the run or writes values into them. Each direct input sub-parameter names a variable.
// The input parameter, named "variables", is also the output parameter.
class WorkflowNodeVar final : public WorkflowNode {
public:
    static constexpr const char* kTypeKey = "05b6be14-dc8b-443c-8ea2-1467e7b2f9a3";

    explicit WorkflowNodeVar(NodeParts parts = {});

    std::string typeKey() const override { return kTypeKey; }
    bool stepWaits() const override { return false; }
    void runStep() override;
    Value toJson() const override;
    void writeJson(JsonTextWriter& out) const override;
    // "operation" defaults to read; a code that names no operation fails.
    static std::shared_ptr<WorkflowNodeVar> fromJson(const Value& map);

    void buildDefaultParam() override;
    WorkflowParamPtr outputParam() const override { return inputParam(); }
    bool hasOutputParam() const override { return operation == VarOperation::read; }

    VarOperation operation = VarOperation::read;
};

} // namespace tarnis
