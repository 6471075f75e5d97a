#pragma once

#include "workflow/element/WorkflowNode.h"

namespace tarnis {

// Fills a text template with the values of its input sub-parameters.
class WorkflowNodeStringConcatenation final : public WorkflowNode {
public:
    static constexpr const char* kTypeKey = "7942dc48-d7a3-41f5-b4e7-4c184de5aa77";

    explicit WorkflowNodeStringConcatenation(NodeParts parts = {});

    std::string typeKey() const override { return kTypeKey; }
    bool stepWaits() const override { return false; }
    void runStep() override;
    Value toJson() const override;
    void writeJson(JsonTextWriter& out) const override;
    static std::shared_ptr<WorkflowNodeStringConcatenation> fromJson(const Value& map);

    // The template with every "{{name}}" of an input sub-parameter replaced by its value.
    std::string resolveVar(const std::string& text) const;

    std::optional<std::string> pattern; // the template
};

} // namespace tarnis
