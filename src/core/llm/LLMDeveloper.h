#pragma once

#include <string_view>

namespace tarnis {

// The service family of a language-model configuration.
enum class LLMDeveloper {
    deepseek,
};

namespace LLMDevelopers {

// The stored JSON value, e.g. "deepseek".
const char* value(LLMDeveloper developer);
// The Chinese label shown on screens.
const char* label(LLMDeveloper developer);
// The developer whose JSON value equals the text; ArgumentError "Unknown value: " + text otherwise.
LLMDeveloper fromValue(std::string_view text);
// Every developer in declaration order.
const LLMDeveloper* all(std::size_t* count);

} // namespace LLMDevelopers

} // namespace tarnis
