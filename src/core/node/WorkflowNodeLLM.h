#pragma once

#include "workflow/element/WorkflowNode.h"

namespace tarnis {

// The built-in prompt templates, by their number in the template menu.
enum class LLMTemplate {
    htmlParse,
};

namespace LLMTemplates {

std::int64_t number(LLMTemplate value);
const char* label(LLMTemplate value);
LLMTemplate fromValue(std::int64_t number);

} // namespace LLMTemplates

// Sends a prompt filled with its inputs to a configured chat service and publishes the JSON of the answer. The
// output sub-parameters document the fields the prompt asks for.
class WorkflowNodeLLM final : public WorkflowNode {
public:
    static constexpr const char* kTypeKey = "17fbd1a4-75b8-4f58-9bca-5ffd0d1cfeec";

    explicit WorkflowNodeLLM(NodeParts parts = {});

    std::string typeKey() const override { return kTypeKey; }
    // Sends the filled prompt to the configured chat service and publishes the JSON found in the answer.
    QCoro::Task<> childExecute() override;
    // "llmConfigId" and "prompt" come first, then the common node keys.
    Value toJson() const override;
    static std::shared_ptr<WorkflowNodeLLM> fromJson(const Value& map);

    // The template with every "{{name}}" of an input sub-parameter replaced by its value.
    std::string resolveVar(const std::string& text) const;
    void genPromptWithTemplate(LLMTemplate value);
    // Builds the extraction prompt from the parameters' names and descriptions. Fails with "缺少输入或输出参数",
    // leaving the prompt alone, when there are no output sub-parameters.
    void genHTMLParsePrompt();

    std::optional<std::string> llmConfigId;
    std::optional<std::string> prompt;
};

} // namespace tarnis
