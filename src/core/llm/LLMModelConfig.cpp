#include "llm/LLMModelConfig.h"

#include "common/Failure.h"
#include "common/Guid.h"
#include "json/JsonReaders.h"
#include "security/SecretProtector.h"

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
        map["apiKey"] = SecretProtector::forCurrentUser().protect(*apiKey);
    else
        map["apiKey"] = optionalText(_unreadableApiKey);
    // A developer this version does not know is written back as it was read until another one is chosen.
    map["developer"] = developer ? Value(LLMDevelopers::value(*developer))
        : _unknownDeveloper      ? Value(*_unknownDeveloper)
                                 : Value();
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
        UnprotectResult key = SecretProtector::forCurrentUser().unprotect(*stored);
        if (key.available()) {
            config->apiKey = std::move(key.value);
        } else {
            config->_unreadableApiKey = std::move(stored);
            config->_apiKeyProblem = std::move(key.message);
        }
    }
    const Value& developer = field(map, "developer");
    if (!developer.is_null()) {
        try {
            config->developer = LLMDevelopers::fromValue(textOf(developer));
        } catch (const ArgumentError&) {
            // Written by a newer version, or by hand: the configuration stays, unusable, and saving keeps it.
            config->_unknownDeveloper = textOf(developer);
        }
    }
    config->baseUrl = strictText(map, "baseUrl");
    config->iv = checkString(field(map, "iv"));
    return config;
}

std::string LLMModelConfig::developerProblem() const
{
    if (developer || !_unknownDeveloper)
        return {};
    return "未知的开发商 “" + *_unknownDeveloper + "”，请重新选择";
}

std::string LLMModelConfig::apiKeyProblem() const
{
    if (apiKey || !_unreadableApiKey)
        return {};
    return "已保存的APIKey不可用：" + _apiKeyProblem + "，请重新填写";
}

std::string LLMModelConfig::displayName() const
{
    return name ? *name : kDefaultName;
}

} // namespace tarnis
