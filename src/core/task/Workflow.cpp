#include "task/Workflow.h"

#include "common/Guid.h"
#include "common/JsonReaders.h"

namespace tarnis {

Workflow::Workflow(std::optional<std::string> id, std::string name, std::optional<std::string> jsonContent)
    : id(id ? std::move(*id) : genGUIDStr())
    , name(std::move(name))
    , jsonContent(std::move(jsonContent))
{
}

Value Workflow::toJson() const
{
    Value map = Value::object();
    map["id"] = id;
    map["name"] = name;
    map["jsonContent"] = jsonContent.value_or("");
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

} // namespace tarnis
