#pragma once

#include "llm/LLMModelConfig.h"

#include <memory>
#include <string>
#include <vector>

namespace tarnis {

// The application-wide list of language-model configurations, stored in models/models.mdl below the application
// directory.
class LLMModelConfigs final {
public:
    static constexpr const char* kFileName = "models.mdl";

    std::vector<LLMModelConfigPtr> configs;

    LLMModelConfigs() = default;
    LLMModelConfigs(const LLMModelConfigs&) = delete;
    LLMModelConfigs& operator=(const LLMModelConfigs&) = delete;

    // The one list of the application.
    static LLMModelConfigs& instance();

    // "<application directory>/models/", created when missing. Throws a Failure when it cannot be created.
    static std::string getModelPath();
    static std::string filePath();

    // Replaces `configs` with the file's configurations. False when there is no file (the list is unchanged).
    // A file that cannot be read leaves the list unchanged and is moved aside (renamed with a ".corrupt-<time>"
    // suffix) so that a later save cannot replace it; the Failure raised then says where it went.
    bool load();

    // Writes {"configs": [...]} atomically. False on any failure, with the reason in `lastProblem`. A file that this
    // list has not been loaded from yet is read first and its configurations are kept ahead of the ones in memory,
    // so that saving before a successful load never drops stored configurations.
    bool save();

    // The configurations that a models.mdl text holds; throws a Failure for a text that cannot be used.
    static std::vector<LLMModelConfigPtr> readText(const std::string& text);

    // Appends a configuration named "未命名" with a new id and returns it.
    LLMModelConfigPtr newConfig();

    // The first configuration with that id, or nothing.
    LLMModelConfigPtr configWithId(const std::string& id) const;

    // What went wrong in the last `load` or `save` (a failure, or a file moved aside); empty when nothing did.
    const std::string& lastProblem() const { return _lastProblem; }

private:
    std::vector<LLMModelConfigPtr> _readFile(const std::string& path) const;
    [[noreturn]] void _keepAside(const std::string& path, const std::string& reason);
    void _adoptStoredFile(const std::string& path);

    // True once the file on disk is known to hold nothing that `configs` lacks: after a load, after the file was
    // found missing or moved aside, and after a save.
    bool _inSyncWithFile = false;
    std::string _lastProblem;
};

} // namespace tarnis
