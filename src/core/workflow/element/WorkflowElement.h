#pragma once

#include "serialization/BaseObject.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarnis {

enum class ElementType {
    node,
    slot,
};

namespace ElementTypes {

const char* value(ElementType type);
const char* label(ElementType type);
ElementType fromValue(std::string_view text);

} // namespace ElementTypes

// A thing on the workflow graph with an id: a node, a slot, or a plain element (a transient spy point).
class WorkflowElement : public BaseObject {
public:
    static constexpr const char* kTypeKey = "ca5fc804-35b3-4e6d-a684-70a1e32d30ee";

    explicit WorkflowElement(std::optional<std::string> id = std::nullopt, ElementType elementType = ElementType::node);

    std::string typeKey() const override { return kTypeKey; }
    Value toJson() const override;
    void writeJson(JsonTextWriter& out) const override;
    static std::shared_ptr<WorkflowElement> fromJson(const Value& map);

    void showHighlight() { highlighted = true; }
    void hideHighlight() { highlighted = false; }

    std::string id;
    ElementType elementType;
    bool highlighted = false; // not stored

protected:
    // The opening of the map `toJson` writes: '{', the type key, "id" and "elementType", with no trailing comma.
    void writeElementFields(JsonTextWriter& out, std::string_view typeKey) const;
};

} // namespace tarnis
