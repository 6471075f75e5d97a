#pragma once

#include "json/Value.h"
#include "llm/LLMDeveloper.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarnis {

// One connection to a chat-completion service. The API key is held in clear text in memory only; `toJson` writes
// it protected.
class LLMModelConfig final {
public:
    static constexpr const char* kDefaultName = "未命名";

    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> apiKey;
    std::optional<LLMDeveloper> developer;
    std::optional<std::string> baseUrl;
    // Read and written back unchanged; nothing else uses it.
    std::optional<std::string> iv;

    // A configuration with a new id and nothing else.
    LLMModelConfig();

    // Keys "id", "name", "apiKey", "developer", "baseUrl", "iv" in this order; absent values are null. The key is
    // written protected; a stored key that could not be unprotected is written back as it was read while no new key
    // has been entered.
    Value toJson() const;

    // "id" and "iv" are read leniently; "name", "apiKey" and "baseUrl" must be text or null (TypeFailure otherwise);
    // "developer" that names no known developer is kept as read (see `developerProblem`).
    static std::shared_ptr<LLMModelConfig> fromJson(const Value& map);

    // True when the file held a key that cannot be unprotected here (written by another user or machine); `apiKey`
    // is then absent until a new key is entered.
    bool apiKeyUnreadable() const { return _unreadableApiKey.has_value(); }
    // Why the stored key cannot be used, for the user; empty when it can.
    std::string apiKeyProblem() const;

    // Why the configuration cannot be used as stored (a developer this version does not know); empty when it can.
    std::string developerProblem() const;

    // The name shown in lists: the name, or "未命名" when there is none.
    std::string displayName() const;

    bool operator==(const LLMModelConfig& other) const { return id == other.id; }

private:
    // The stored form of a key that cannot be unprotected, kept so that saving never loses it.
    std::optional<std::string> _unreadableApiKey;
    std::string _apiKeyProblem;
    // The stored developer value when it names no known developer; written back unchanged.
    std::optional<std::string> _unknownDeveloper;
};

using LLMModelConfigPtr = std::shared_ptr<LLMModelConfig>;

} // namespace tarnis

template <>
struct std::hash<tarnis::LLMModelConfig> {
    std::size_t operator()(const tarnis::LLMModelConfig& config) const noexcept
    {
        return std::hash<std::string>()(config.id);
    }
};
