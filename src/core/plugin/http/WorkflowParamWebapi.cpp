/*
 * Adds the place in an HTTP request to a plain workflow parameter, in memory and in JSON. Reading
 * lets the base class parse the map, then rebuilds the result as this type from the copied options
 * and adds the sub-parameters last.
 */
#include "plugin/http/WorkflowParamWebapi.h"

#include "json/JsonReaders.h"

namespace tarnis {

WorkflowParamWebapi::WorkflowParamWebapi(
    WebParamLocation location, std::string name, DataType valueType, ParamOptions options)
    : WorkflowParam(std::move(name), valueType, std::move(options))
    , location(location)
{
}

Value WorkflowParamWebapi::toJson() const
{
    Value map = WorkflowParam::toJson();
    map["location"] = WebParamLocations::value(location);
    return map;
}

// `fromJson` carries the parsed settings over through these options, so a field not copied here
// would be lost on reading.
ParamOptions WorkflowParamWebapi::optionsOf(const WorkflowParam& param)
{
    ParamOptions options;
    // The stored id is kept: a fresh one on every read would make each copy of a method differ from its original.
    options.id = param.id;
    options.description = param.description;
    options.valueConfig = param.valueConfig;
    options.runtimeValue = param.runtimeValue;
    options.defaultValue = param.defaultValue;
    options.inputValue = param.inputValue;
    options.open = param.open;
    options.role = param.role;
    return options;
}

// The options do not carry sub-parameters, hence this separate step; `from` is const and keeps its
// own list.
void WorkflowParamWebapi::adoptSubParams(const WorkflowParam& from, WorkflowParam& to)
{
    for (const auto& sub : from.subParams())
        to.addSubParam(sub);
}

std::shared_ptr<WorkflowParamWebapi> WorkflowParamWebapi::fromJson(const Value& map)
{
    const WorkflowParamPtr plain = WorkflowParam::fromJson(map);
    const auto location = WebParamLocations::fromValue(checkString(field(map, "location"), "BODY").value());
    auto param = std::make_shared<WorkflowParamWebapi>(location, plain->name, plain->valueType, optionsOf(*plain));
    adoptSubParams(*plain, *param);
    return param;
}

} // namespace tarnis
