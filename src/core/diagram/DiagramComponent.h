#pragma once

#include "common/Listeners.h"
#include "diagram/DiagramTypes.h"
#include "serialization/BaseObject.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnis {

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
        return std::dynamic_pointer_cast<T>(data);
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
