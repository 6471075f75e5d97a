#include "task/Workflow.h"

#include "common/Guid.h"
#include "json/JsonReaders.h"

namespace tarnis {

Workflow::Workflow(std::optional<std::string> id, std::string name, std::optional<std::string> jsonContent)
    : id(id ? std::move(*id) : genGUIDStr())
    , name(std::move(name))
    , jsonContent(std::move(jsonContent))
{
}

Value Workflow::toJson(bool withContent) const
{
    Value map = Value::object();
    map["id"] = id;
    map["name"] = name;
    map["jsonContent"] = withContent ? jsonContent.value_or("") : std::string();
    return map;
}

std::shared_ptr<Workflow> Workflow::fromJson(const Value& map)
{
    auto workflow = std::make_shared<Workflow>(checkString(field(map, "id")),
        checkString(field(map, "name")).value_or("未命名"), checkString(field(map, "jsonContent")));
    // The diagram is kept as text; anything else only survives as its text form, which no longer reads as one.
    const Value& content = field(map, "jsonContent");
    if (!content.is_null() && !content.is_string())
        ReadNotes::add("工作流“" + workflow->name + "”的图内容不是文本，无法打开");
    return workflow;
}

std::shared_ptr<Workflow> Workflow::fromJson(Value&& map)
{
    auto content = map.is_object() ? map.find("jsonContent") : map.end();
    if (content == map.end() || !content->is_string() || isNullText(content->get_ref<const std::string&>()))
        return fromJson(static_cast<const Value&>(map));
    std::string text = std::move(content->get_ref<std::string&>());
    *content = nullptr; // read as "no text yet", then given the text taken
    auto workflow = fromJson(static_cast<const Value&>(map));
    workflow->jsonContent = std::move(text);
    return workflow;
}

} // namespace tarnis
