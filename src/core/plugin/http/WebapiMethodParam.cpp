#include "plugin/http/WebapiMethodParam.h"

#include "common/Failure.h"
#include "json/JsonReaders.h"

namespace tarnis {

WebapiMethodParam::WebapiMethodParam(
    WebParamLocation location, std::string name, DataType valueType, ParamOptions options, bool must)
    : WorkflowParamWebapi(location, std::move(name), valueType, std::move(options))
    , must(must)
{
}

Value WebapiMethodParam::toJson() const
{
    Value map = WorkflowParamWebapi::toJson();
    map["must"] = must;
    return map;
}

std::shared_ptr<WebapiMethodParam> WebapiMethodParam::fromJson(const Value& map)
{
    const auto read = WorkflowParamWebapi::fromJson(map);
    ParamOptions options = optionsOf(*read);
    options.role = OutputParamRole::normal;
    auto param = std::make_shared<WebapiMethodParam>(
        read->location, read->name, read->valueType, std::move(options), checkBool(field(map, "must"), false));
    adoptSubParams(*read, *param);
    return param;
}

void WebapiMethodParam::validate() const
{
    if (must && runtimeValue.is_null())
        throw Failure("参数必填:" + name);
    for (const auto& sub : subParams()) {
        if (auto methodParam = std::dynamic_pointer_cast<WebapiMethodParam>(sub))
            methodParam->validate();
    }
}

} // namespace tarnis
