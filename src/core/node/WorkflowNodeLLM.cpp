/*
 * Builds prompts from the node's parameters and runs them against the configured chat service.
 * genHTMLParsePrompt writes a template with {{name}} placeholders into prompt; at run time
 * childExecute hands that template to runLLMPromptStep together with resolveVar, which fills the
 * placeholders from the input values. A generated prompt does not follow later changes to the
 * parameters' names until it is generated again.
 */
#include "node/WorkflowNodeLLM.h"

#include "llm/LLMPromptStep.h"

#include "common/Failure.h"
#include "json/JsonReaders.h"
#include "node/ResolveVar.h"
#include "workflow/types/EnumTable.h"

namespace tarnis {

namespace {

constexpr CodedEnumRow<LLMTemplate> kTemplates[] = {
    {LLMTemplate::htmlParse, 0, "HTML内容分析"},
};

} // namespace

namespace LLMTemplates {

std::int64_t number(LLMTemplate value)
{
    return enumRowOf(kTemplates, value).code;
}

const char* label(LLMTemplate value)
{
    return enumRowOf(kTemplates, value).label;
}

LLMTemplate fromValue(std::int64_t number)
{
    return enumFromCode(kTemplates, number);
}

} // namespace LLMTemplates

WorkflowNodeLLM::WorkflowNodeLLM(NodeParts parts)
    : WorkflowNode(WorkflowNodeType::llm, std::move(parts))
{
}

Value WorkflowNodeLLM::toJson() const
{
    Value map = Value::object();
    map["llmConfigId"] = llmConfigId.value_or("");
    map["prompt"] = prompt.value_or("");
    Value base = WorkflowNode::toJson(); // a named map: items() of a temporary would dangle
    // The common keys go in second, so they would win over a key of the same name set above.
    for (auto& [key, value] : base.items())
        map[key] = std::move(value);
    return map;
}

std::shared_ptr<WorkflowNodeLLM> WorkflowNodeLLM::fromJson(const Value& map)
{
    auto node = make<WorkflowNodeLLM>(normalNodeFromJson(map));
    node->llmConfigId = checkString(field(map, "llmConfigId"), "");
    node->prompt = checkString(field(map, "prompt"));
    return node;
}

std::string WorkflowNodeLLM::resolveVar(const std::string& text) const
{
    // The qualifier is needed because the member of the same name hides the free function.
    return tarnis::resolveVar(text, *inputParam());
}

void WorkflowNodeLLM::genPromptWithTemplate(LLMTemplate value)
{
    if (value == LLMTemplate::htmlParse)
        genHTMLParsePrompt();
}

void WorkflowNodeLLM::genHTMLParsePrompt()
{
    const auto output = outputParam();
    if (output->subParams().empty())
        throw Failure("缺少输入或输出参数");
    // An input "html" described as "网页" adds the line "网页:" and the line "{{html}}"; an output
    // "title" described as "标题" adds "title:<标题>".
    std::string text;
    for (const auto& input : inputParam()->subParams())
        text += input->description + ":\n{{" + input->name + "}}\n\n";
    text += "根据上面的内容说明，提取以下数据，以json格式输出:\n";
    for (const auto& field : output->subParams())
        text += field->name + ":<" + field->description + ">\n";
    prompt = std::move(text);
}

} // namespace tarnis

namespace tarnis {

QCoro::Task<> WorkflowNodeLLM::childExecute()
{
    // The lambda below holds a bare this, so the coroutine keeps the node alive until the answer
    // has arrived and been published.
    auto keepAlive = shared_from_this();
    LLMPromptStep step{prompt, llmConfigId, [this](const std::string& text) { return resolveVar(text); }};
    auto running = runLLMPromptStep(std::move(step));
    if (auto output = co_await std::move(running))
        setOutputData(std::move(*output));
}

} // namespace tarnis
