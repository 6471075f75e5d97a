#include "workflow/llm/LLMModelConfig.h"

#include "common/Failure.h"
#include "common/Guid.h"
#include "common/JsonReaders.h"

namespace tarnis {

namespace {

// A field that must be text or null.
std::optional<std::string> strictText(const Value& map, const char* key)
{
    const Value& value = field(map, key);
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        throw TypeFailure(std::string("大模型配置的 \"") + key + "\" 必须是文本或 null");
    return value.get<std::string>();
}

// Stand-ins until secrets are protected at rest.
std::string protectSecretText(const std::string& text)
{
    return text;
}

std::optional<std::string> readStoredSecretText(const std::string& stored)
{
    return stored;
}

Value optionalText(const std::optional<std::string>& text)
{
    return text ? Value(*text) : Value();
}

} // namespace

LLMModelConfig::LLMModelConfig()
    : id(genGUIDStr())
{
}

Value LLMModelConfig::toJson() const
{
    Value map = Value::object();
    map["id"] = id;
    map["name"] = optionalText(name);
    if (apiKey)
        map["apiKey"] = protectSecretText(*apiKey);
    else
        map["apiKey"] = optionalText(_unreadableApiKey);
    map["developer"] = developer ? Value(LLMDevelopers::value(*developer)) : Value();
    map["baseUrl"] = optionalText(baseUrl);
    map["iv"] = optionalText(iv);
    return map;
}

std::shared_ptr<LLMModelConfig> LLMModelConfig::fromJson(const Value& map)
{
    auto config = std::make_shared<LLMModelConfig>();
    // An empty id would make every such configuration equal to every other one.
    if (auto id = checkString(field(map, "id")); id && !id->empty())
        config->id = *id;
    config->name = strictText(map, "name");
    if (auto stored = strictText(map, "apiKey")) {
        // Clear text from earlier versions is taken as the key and written protected at the next save.
        std::optional<std::string> key = readStoredSecretText(*stored);
        if (key)
            config->apiKey = std::move(key);
        else
            config->_unreadableApiKey = std::move(stored);
    }
    const Value& developer = field(map, "developer");
    if (!developer.is_null())
        config->developer = LLMDevelopers::fromValue(developer.is_string() ? developer.get<std::string>() : textOf(developer));
    config->baseUrl = strictText(map, "baseUrl");
    config->iv = checkString(field(map, "iv"));
    return config;
}

std::string LLMModelConfig::apiKeyProblem() const
{
    if (apiKey || !_unreadableApiKey)
        return {};
    return "已保存的APIKey无法解密（可能由其他用户或在其他电脑上保存），请重新填写APIKey";
}

std::string LLMModelConfig::displayName() const
{
    return name ? *name : kDefaultName;
}

} // namespace tarnis
