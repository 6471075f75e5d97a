#include "serialization/SerDes.h"

#include "json/TypeCheck.h"

#include <unordered_map>

namespace tarnis {

namespace {

std::unordered_map<std::string, SerDes::Factory>& registry()
{
    static std::unordered_map<std::string, SerDes::Factory> factories;
    return factories;
}

} // namespace

Value BaseObject::toJson() const
{
    Value map = Value::object();
    map["typeKey"] = typeKey();
    return map;
}

void SerDes::registerType(Factory factory, const std::string& typeKey)
{
    auto& factories = registry();
    if (factories.count(typeKey))
        throw ArgumentError("类型 " + typeKey + " 已注册");
    factories.emplace(typeKey, std::move(factory));
}

bool SerDes::isRegistered(const std::string& typeKey)
{
    return registry().count(typeKey) != 0;
}

std::string SerDes::_resolveTypeKey(const Value& map)
{
    for (const char* name : {"typeKey", "runtimeType", "__typename"}) {
        const Value& key = field(map, name);
        if (key.is_null())
            continue;
        if (!key.is_string())
            throwWrongType(key, "String");
        return key.get<std::string>();
    }
    throw Failure("JSON中未找到类型标识");
}

BaseObjectPtr SerDes::_deserializeAny(const Value& map)
{
    const std::string typeKey = _resolveTypeKey(map);
    auto& factories = registry();
    auto it = factories.find(typeKey);
    if (it == factories.end())
        throw UnsupportedError("未注册的类型: " + typeKey);
    return it->second(map);
}

Value SerDes::serialize(const BaseObject& object)
{
    Value map = Value::object();
    map["typeKey"] = object.typeKey();
    Value own = object.toJson();
    for (auto& [key, value] : own.items())
        map[key] = std::move(value);
    return map;
}

} // namespace tarnis
