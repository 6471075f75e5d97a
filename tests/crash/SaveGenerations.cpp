/*
 * Stamps a generation number into a task, a web API plugin or the model configurations, and reads
 * it back. applyGeneration takes the old mark off the stored name, appends the new one and refills
 * padding or secrets from g; generationOf parses the mark again. What is written depends on g and
 * the unmarked name, so two processes that start from the same content build the same generation.
 */
#include "SaveGenerations.h"

#include "llm/LLMModelConfigs.h"
#include "plugin/http/WebapiPlugin.h"
#include "task/WorkflowTask.h"

#include <charconv>

namespace tarnis::crash {

namespace {

constexpr std::string_view kMark = " #";

std::string named(const std::string& base, std::int64_t g)
{
    return base + std::string(kMark) + std::to_string(g);
}

std::optional<std::int64_t> numberAfterMark(const std::optional<std::string>& name)
{
    if (!name)
        return std::nullopt;
    // The last mark counts, so a base name may hold one itself: "a #b #12" gives 12.
    const auto at = name->rfind(kMark);
    if (at == std::string::npos)
        return std::nullopt;
    std::int64_t g = 0;
    const char* first = name->data() + at + kMark.size();
    const char* last = name->data() + name->size();
    const auto [end, error] = std::from_chars(first, last, g);
    // The digits must reach the end of the name: "a #12x" gives nothing, and so does a number too
    // large for 64 bits.
    if (error != std::errc() || end != last)
        return std::nullopt;
    return g;
}

std::string stripMark(const std::optional<std::string>& name)
{
    if (!name)
        return {};
    const auto at = name->rfind(kMark);
    return at == std::string::npos ? *name : name->substr(0, at);
}

// A few kilobytes whose length depends on the generation.
std::string padding(std::int64_t g)
{
    // g = 9 gives 2 * 1031 = 2062 times 'j', and a multiple of 7 gives an empty string.
    // Neighbouring generations differ in length. g must not be negative, as the cast would turn
    // the remainder into a huge size.
    return std::string(static_cast<std::size_t>(g % 7) * 1031, static_cast<char>('a' + g % 26));
}

} // namespace

const char* storeName(Store store)
{
    switch (store) {
    case Store::task:
        return "task";
    case Store::plugin:
        return "plugin";
    case Store::models:
        return "models";
    }
    return "task";
}

std::optional<Store> storeFromName(std::string_view name)
{
    for (const Store store : {Store::task, Store::plugin, Store::models}) {
        if (name == storeName(store))
            return store;
    }
    return std::nullopt;
}

std::string secretOf(std::int64_t g, std::size_t index)
{
    return "sk-" + std::to_string(g) + "-" + std::to_string(index) + "-秘密";
}

void applyGeneration(WorkflowTask& task, std::int64_t g)
{
    task.name = named(stripMark(task.name), g);
    auto& variables = task.variables();
    auto pad = variables.variableWithName("padding");
    if (!pad)
        pad = variables.newVariable("padding");
    pad->inputValue = padding(g);
}

std::optional<std::int64_t> generationOf(const WorkflowTask& task)
{
    return numberAfterMark(task.name);
}

void applyGeneration(WebapiPlugin& plugin, std::int64_t g)
{
    plugin.setName(named(stripMark(plugin.name()), g));
    plugin.description = padding(g);
    plugin.setAuthParamValue(secretOf(g, 0));
}

std::optional<std::int64_t> generationOf(const WebapiPlugin& plugin)
{
    return numberAfterMark(plugin.name());
}

void applyGeneration(LLMModelConfigs& models, std::int64_t g)
{
    for (std::size_t i = 0; i < models.configs.size(); ++i) {
        auto& config = *models.configs[i];
        config.name = named(stripMark(config.name), g);
        // The index keeps the keys of one generation apart.
        config.apiKey = secretOf(g, i);
    }
    if (!models.configs.empty())
        models.configs.front()->iv = padding(g);
}

std::optional<std::int64_t> generationOf(const LLMModelConfigs& models)
{
    if (models.configs.empty())
        return std::nullopt;
    return numberAfterMark(models.configs.front()->name);
}

} // namespace tarnis::crash
