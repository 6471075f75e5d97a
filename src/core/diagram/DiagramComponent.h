#pragma once

#include "common/Listeners.h"
#include "diagram/DiagramTypes.h"
#include "serialization/BaseObject.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

namespace tarnis {

// `dynamic_cast<T*>(&object)`, remembered by the object's class: where T lies within an object depends only on its
// class, and a search down the class tree for each of thousands of components is a good part of reading a document.
template <class T>
T* knownCast(BaseObject& object)
{
    struct Known {
        const std::type_info* type = nullptr;
        std::ptrdiff_t offset = 0;
        bool is = false;
    };
    thread_local std::array<Known, 32> known {};
    const std::type_info& type = typeid(object);
    Known& entry = known[(reinterpret_cast<std::uintptr_t>(&type) >> 4) % known.size()];
    if (entry.type != &type) {
        T* cast = dynamic_cast<T*>(&object);
        entry.type = &type;
        entry.is = cast != nullptr;
        entry.offset = cast ? reinterpret_cast<char*>(cast) - reinterpret_cast<char*>(&object) : 0;
    }
    return entry.is ? reinterpret_cast<T*>(reinterpret_cast<char*>(&object) + entry.offset) : nullptr;
}

// One node, port or spy point on the canvas.
class DiagramComponent final {
public:
    static constexpr const char* kNode = "node";
    static constexpr const char* kPort = "port";
    static constexpr const char* kSpyPoint = "spy_point";
    static constexpr const char* kNodeResult = "nodeResult";

    std::string id;
    DiagramPoint position;
    DiagramSize size;
    DiagramSize minSize{4, 4};
    std::optional<std::string> type;
    std::int64_t zOrder = 0;
    std::optional<std::string> parentId;
    std::vector<std::string> childrenIds;
    std::vector<DiagramConnection> connections;
    std::shared_ptr<BaseObject> data;

    // Observers of this component alone (the canvas repaints just what changed).
    Listeners<> changed;

    bool isType(const char* name) const { return type && *type == name; }
    template <class T>
    std::shared_ptr<T> dataAs() const
    {
        if (!data)
            return nullptr;
        T* cast = knownCast<T>(*data);
        return cast ? std::shared_ptr<T>(data, cast) : nullptr;
    }
    DiagramPoint centre() const { return {position.x + size.width / 2, position.y + size.height / 2}; }
    // A copy of every field but the listeners.
    std::shared_ptr<DiagramComponent> clone() const;
};

class DiagramLink final {
public:
    std::string id;
    std::string sourceComponentId;
    std::string targetComponentId;
    DiagramLinkStyle style;
    std::vector<DiagramPoint> points;
    bool jointsVisible = false;
    std::optional<MyLinkData> data;

    Listeners<> changed;

    // A copy of every field but the listeners.
    std::shared_ptr<DiagramLink> clone() const;
};

using DiagramComponentPtr = std::shared_ptr<DiagramComponent>;
using DiagramLinkPtr = std::shared_ptr<DiagramLink>;

} // namespace tarnis
