/*
 * Takes one prompt from the node's settings to a decoded JSON value. Settings are checked before
 * anything is sent; then the prompt is filled, the chat request awaited, and its answer passed
 * through the Markdown extraction before decoding.
 */
#include "llm/LLMPromptStep.h"

#include "common/Failure.h"
#include "json/JsonText.h"
#include "llm/MarkdownJson.h"

namespace tarnis {

QCoro::Task<std::optional<Value>> runLLMPromptStep(LLMPromptStep step, const LLMModelConfigs& configs)
{
    if (!step.prompt)
        throw Failure("缺少提示词");
    if (!step.llmConfigId)
        throw Failure("未配置大模型");
    // Held for the whole request, so deleting the configuration meanwhile is harmless.
    LLMModelConfigPtr config = step.llmConfigId->empty() ? nullptr : configs.configWithId(*step.llmConfigId);
    if (!config)
        throw Failure("未找到大模型配置");
    if (const std::string problem = config->developerProblem(); !problem.empty())
        throw Failure("大模型配置“" + config->displayName() + "”无法使用：" + problem);
    // Only an absent developer gets here without being `deepseek`; an unknown stored one has
    // already failed through `developerProblem`.
    if (config->developer != LLMDeveloper::deepseek)
        co_return std::nullopt;

    const std::string filled = step.resolveVar ? step.resolveVar(*step.prompt) : *step.prompt;
    // Lives in the coroutine's frame, so it outlasts the request awaited below.
    ChatDeepseek chat(config);
    chat.setTimeout(step.timeout);
    const std::optional<std::string> answer = co_await chat.request(filled);
    if (!answer)
        throw Failure("内容未解析");
    const std::optional<std::string> json = extractJsonFromMarkdown(*answer);
    if (!json)
        throw Failure("内容未解析");
    co_return parseForeignJson(*json);
}

} // namespace tarnis
