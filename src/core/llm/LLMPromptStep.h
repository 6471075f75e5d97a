#pragma once

#include "json/Value.h"
#include "llm/ChatDeepseek.h"
#include "llm/LLMModelConfigs.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace tarnis {

// The language-model node's own step, apart from the node frame: checks the node's settings, fills the prompt, sends
// it and decodes the JSON found in the answer. Gives nothing when the configuration has no developer, in which case
// the node succeeds without output. Fails with "缺少提示词", "未配置大模型", "未找到大模型配置" or "内容未解析",
// or with the chat request's own failure.
struct LLMPromptStep {
    std::optional<std::string> prompt;
    std::optional<std::string> llmConfigId;
    // Fills the prompt template with the node's input values (the node's `resolveVar`).
    std::function<std::string(const std::string&)> resolveVar;
    std::chrono::milliseconds timeout = ChatDeepseek::kDefaultTimeout;
};

// Runs the step; the step is copied into the coroutine, the configuration list must outlive it.
QCoro::Task<std::optional<Value>> runLLMPromptStep(
    LLMPromptStep step, const LLMModelConfigs& configs = LLMModelConfigs::instance());

} // namespace tarnis
