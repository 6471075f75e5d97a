#include "workflow/element/WorkflowElement.h"

#include "common/Guid.h"
#include "json/JsonReaders.h"
#include "workflow/types/EnumTable.h"

namespace tarnis {

namespace {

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

std::shared_ptr<WorkflowElement> WorkflowElement::fromJson(const Value& map)
{
    return std::make_shared<WorkflowElement>(checkString(field(map, "id")),
        ElementTypes::fromValue(checkString(field(map, "elementType"), "node").value()));
}

} // namespace tarnis
