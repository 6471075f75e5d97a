/*
 * Ties each developer to its stored text and its screen label through one table, indexed by the
 * enumerator going out and searched by text coming in.
 */
#include "llm/LLMDeveloper.h"

#include "common/Failure.h"

#include <string>

namespace tarnis::LLMDevelopers {

namespace {

struct Row {
    LLMDeveloper developer;
    const char* value;
    const char* label;
};

// Rows must follow the enum's declaration order, since `value` and `label` index by the
// enumerator's number.
constexpr Row kRows[] = {
    {LLMDeveloper::deepseek, "deepseek", "deepseek官方"},
};

constexpr LLMDeveloper kAll[] = {LLMDeveloper::deepseek};

} // namespace

const char* value(LLMDeveloper developer)
{
    return kRows[static_cast<int>(developer)].value;
}

const char* label(LLMDeveloper developer)
{
    return kRows[static_cast<int>(developer)].label;
}

LLMDeveloper fromValue(std::string_view text)
{
    for (const auto& row : kRows) {
        if (text == row.value)
            return row.developer;
    }
    throw ArgumentError("Unknown value: " + std::string(text));
}

const LLMDeveloper* all(std::size_t* count)
{
    *count = std::size(kAll);
    return kAll;
}

} // namespace tarnis::LLMDevelopers
