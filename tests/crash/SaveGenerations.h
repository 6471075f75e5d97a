#pragma once

// The content that the crash-safety saver writes, numbered by generation. The saver process and the test that kills
// it apply the same changes to the same stored content, so that the test knows every generation's content exactly.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnis {
class LLMModelConfigs;
class WebapiPlugin;
class WorkflowTask;
} // namespace tarnis

namespace tarnis::crash {

enum class Store { task, plugin, models };

const char* storeName(Store store);
std::optional<Store> storeFromName(std::string_view name);

// Generation `g` of each store, made from the content read from its file. Each changes the file's length, so that
// a file holding pieces of two generations cannot pass for either.
void applyGeneration(WorkflowTask& task, std::int64_t g);
void applyGeneration(WebapiPlugin& plugin, std::int64_t g);
void applyGeneration(LLMModelConfigs& models, std::int64_t g);

// The generation that the content carries; nothing when it carries none.
std::optional<std::int64_t> generationOf(const WorkflowTask& task);
std::optional<std::int64_t> generationOf(const WebapiPlugin& plugin);
std::optional<std::int64_t> generationOf(const LLMModelConfigs& models);

// The secret that generation `g` stores, so that the test can check what the file decodes to.
std::string secretOf(std::int64_t g, std::size_t index);

} // namespace tarnis::crash
