#pragma once

#include "workflow/element/WorkflowNode.h"

namespace tarnis {

// Finds every match of a regular expression in a source text and recomposes each match with a "$n" template.
class WorkflowNodeRegex final : public WorkflowNode {
public:
    static constexpr const char* kTypeKey = "d0a6005d-e109-4143-bfc8-1e4e4f1a59bf";

    explicit WorkflowNodeRegex(NodeParts parts = {});

    std::string typeKey() const override { return kTypeKey; }
    bool stepWaits() const override { return false; }
    void runStep() override;
    Value toJson() const override;
    void writeJson(JsonTextWriter& out) const override;
    static std::shared_ptr<WorkflowNodeRegex> fromJson(const Value& map);

    // The text to search and the expression (string, typed in), created when missing.
    WorkflowParamPtr source();
    WorkflowParamPtr regex();
    // The first output sub-parameter, which names the field of each result; "result" (string) when missing.
    WorkflowParamPtr outField();
    void buildDefaultParam() override;
    // Types the output parameter: object for a single result, otherwise the array type that holds the field's type.
    void setOutputParamValueType(bool isArray, DataType fieldType);
    // What a run publishes for this pattern and text, with the node's template, field and output type; fails as the
    // run does on a pattern that is not valid or a scan that runs away.
    Value extract(const std::string& pattern, const std::string& text);

    std::optional<std::string> format; // the recomposition template
};

} // namespace tarnis
