/*
 * Gives graph elements their identity and stored form: an id, an element type and the text that
 * stands for it. Subclasses extend either `toJson` or the text begun by `writeElementFields`, so
 * both must carry the same keys.
 */
#include "workflow/element/WorkflowElement.h"

#include "common/Guid.h"
#include "json/JsonReaders.h"
#include "json/JsonText.h"
#include "workflow/types/EnumTable.h"

namespace tarnis {

namespace {

// The second column is the stored text, so changing it would break the reading of data already
// written.
constexpr EnumRow<ElementType> kRows[] = {
    {ElementType::node, "node", "节点"},
    {ElementType::slot, "slot", "插槽"},
};

} // namespace

namespace ElementTypes {

const char* value(ElementType type)
{
    return enumRowOf(kRows, type).value;
}

const char* label(ElementType type)
{
    return enumRowOf(kRows, type).label;
}

ElementType fromValue(std::string_view text)
{
    return enumFromValue(kRows, text);
}

} // namespace ElementTypes

// Only an absent id gets a new GUID; a given one is kept, even when it is empty.
WorkflowElement::WorkflowElement(std::optional<std::string> id, ElementType elementType)
    : id(id ? std::move(*id) : genGUIDStr())
    , elementType(elementType)
{
}

Value WorkflowElement::toJson() const
{
    Value map = BaseObject::toJson();
    map["id"] = id;
    map["elementType"] = ElementTypes::value(elementType);
    return map;
}

// Leaves the object open: the caller appends its keys, then writes the closing brace.
void WorkflowElement::writeElementFields(JsonTextWriter& out, std::string_view typeKey) const
{
    out.raw("{\"typeKey\":");
    out.string(typeKey);
    out.raw(",\"id\":");
    out.string(id);
    out.raw(",\"elementType\":");
    out.string(ElementTypes::value(elementType));
}

void WorkflowElement::writeJson(JsonTextWriter& out) const
{
    // A subclass may add keys to `toJson`; only this class's own map is known here.
    if (typeid(*this) != typeid(WorkflowElement)) {
        BaseObject::writeJson(out);
        return;
    }
    writeElementFields(out, kTypeKey);
    out.raw("}");
}

std::shared_ptr<WorkflowElement> WorkflowElement::fromJson(const Value& map)
{
    return std::make_shared<WorkflowElement>(checkString(field(map, "id")),
        ElementTypes::fromValue(checkString(field(map, "elementType"), "node").value()));
}

} // namespace tarnis
