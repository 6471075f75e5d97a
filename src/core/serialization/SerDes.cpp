/*
 * Builds objects from the type key stored with them and writes that key back out. One table maps a
 * key to a factory that takes a Value; the other maps it to a reader of parsed simdjson text, and
 * accepts a key only once the first table has it. Deserializing throws when the key is missing or
 * unknown, while readElement returns null so that the caller can fall back to a Value. Neither
 * table has a lock, so registration must be over before threads share them.
 */
#include "serialization/SerDes.h"

#include "json/JsonText.h"
#include "json/TypeCheck.h"

#include <simdjson.h>

#include <unordered_map>

namespace tarnis {

namespace {

std::unordered_map<std::string, SerDes::Factory>& registry()
{
    static std::unordered_map<std::string, SerDes::Factory> factories;
    return factories;
}

std::unordered_map<std::string_view, SerDes::ElementReader>& elementReaders()
{
    // The keys are views into the strings held by registry(): a rehash there does not move them,
    // but erasing a factory would leave a dangling key here.
    static std::unordered_map<std::string_view, SerDes::ElementReader> readers;
    return readers;
}

} // namespace

Value BaseObject::toJson() const
{
    Value map = Value::object();
    map["typeKey"] = typeKey();
    return map;
}

void BaseObject::writeJson(JsonTextWriter& out) const
{
    out.value(toJson());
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

void SerDes::registerElementReader(const std::string& typeKey, ElementReader reader)
{
    // The view's text is the registered factory's key, which lives as long as the registry.
    auto factory = registry().find(typeKey);
    if (factory == registry().end())
        throw ArgumentError("类型 " + typeKey + " 未注册");
    if (!elementReaders().emplace(factory->first, reader).second)
        throw ArgumentError("类型 " + typeKey + " 已注册");
}

BaseObjectPtr SerDes::readElement(const simdjson::dom::element& map)
{
    simdjson::dom::object object;
    if (map.get_object().get(object) != simdjson::SUCCESS)
        return nullptr;
    // Only the first field counts: {"id":1,"typeKey":"X"} gives null even when X has a reader. The
    // end test keeps an empty map from being dereferenced.
    const auto first = object.begin();
    if (first == object.end() || first.key() != "typeKey")
        return nullptr;
    std::string_view typeKey;
    if (first.value().get_string().get(typeKey) != simdjson::SUCCESS)
        return nullptr;
    const auto& readers = elementReaders();
    const auto reader = readers.find(typeKey);
    return reader == readers.end() ? nullptr : reader->second(map);
}

std::string SerDes::_resolveTypeKey(const Value& map)
{
    // A null value passes on to the next name, so {"typeKey":null,"runtimeType":"X"} gives X; a
    // value that is neither null nor text is an error and ends the search.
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
    // A typeKey among the object's own entries replaces the value set above.
    for (auto& [key, value] : own.items())
        map[key] = std::move(value);
    return map;
}

} // namespace tarnis
