#pragma once

#include "common/Failure.h"
#include "serialization/BaseObject.h"

#include <functional>
#include <string>
#include <string_view>
#include <typeinfo>

namespace simdjson::dom {
class element;
} // namespace simdjson::dom

namespace tarnis {

// The registry of serialisable classes: type key → factory. Filled once at start-up and only grows.
class SerDes final {
public:
    using Factory = std::function<BaseObjectPtr(const Value&)>;

    // Adds a factory. Registering a key twice is a programming error (argument error).
    static void registerType(Factory factory, const std::string& typeKey);
    static bool isRegistered(const std::string& typeKey);

    // A reader of a class straight from parsed text, for documents of thousands of objects: it takes only the form
    // the class's `writeJson` writes and gives nothing for anything else, which is then read from a Value (with its
    // leniency, notes and errors). It never throws for what it does not take.
    using ElementReader = BaseObjectPtr (*)(const simdjson::dom::element& map);
    static void registerElementReader(const std::string& typeKey, ElementReader reader);
    // The object the map's leading "typeKey" names, read by that class's element reader; nothing when the map does
    // not start with a type key, the class has no such reader or the reader does not take the map.
    static BaseObjectPtr readElement(const simdjson::dom::element& map);

    // Builds the object that the map's type key names; it must be a T.
    template <class T = BaseObject>
    static std::shared_ptr<T> deserialize(const Value& map)
    {
        BaseObjectPtr object = _deserializeAny(map);
        auto typed = std::dynamic_pointer_cast<T>(object);
        if (!typed && object)
            throw TypeFailure("type '" + object->typeKey() + "' is not a subtype of the expected class");
        return typed;
    }

    // The object's `toJson` with its type key first.
    static Value serialize(const BaseObject& object);

    // typeKey, else runtimeType, else __typename.
    static std::string _resolveTypeKey(const Value& map);

private:
    static BaseObjectPtr _deserializeAny(const Value& map);
};

// A builder for the lenient readers that builds each element as the class its own type key names.
template <class T>
std::shared_ptr<T> deserializeAs(const Value& map)
{
    return SerDes::deserialize<T>(map);
}

} // namespace tarnis
