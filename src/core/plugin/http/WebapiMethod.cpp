/*
 * Stores and loads a web API method and derives its output parameters from a sample response.
 * describe() walks a JSON value recursively into a tree of named and typed parameters, which
 * constructOutputParams() takes over without its root. copyTo() depends on toJson() and fromJson()
 * agreeing, since it copies through them.
 */
#include "plugin/http/WebapiMethod.h"

#include "common/Failure.h"
#include "common/Guid.h"
#include "json/JsonReaders.h"

namespace tarnis {

namespace {

// Declared ahead because describe() and describeEntries() call each other, one level of nesting
// per round.
WorkflowParamPtr describe(const Value& value, const std::string& name);

void describeEntries(const Value& map, WorkflowParam& param)
{
    for (const auto& [key, entry] : map.items())
        param.addSubParam(describe(entry, key));
}

// Judges a list by its first element; later ones are not looked at, so [1, "a"] counts as a list
// of integers.
DataType arrayTypeOf(const Value& first)
{
    if (first.is_number_integer())
        return DataType::typeArrayInteger;
    if (first.is_number_float())
        return DataType::typeArrayNumber;
    if (first.is_string())
        return DataType::typeArrayString;
    if (first.is_object())
        return DataType::typeArrayObject;
    throw Failure("Unsupported array type in rawData");
}

WorkflowParamPtr describe(const Value& value, const std::string& name)
{
    // Null and booleans keep this string type. An empty list has no element to judge and becomes a
    // list of strings. For [{"b": 1}] the parameter gets a sub-parameter b of type integer.
    DataType type = DataType::typeString;
    if (value.is_number_integer())
        type = DataType::typeInteger;
    else if (value.is_number_float())
        type = DataType::typeNumber;
    else if (value.is_object())
        type = DataType::typeObject;
    else if (value.is_array())
        type = value.empty() ? DataType::typeArrayString : arrayTypeOf(value.front());
    auto param = std::make_shared<WorkflowParam>(name, type);
    if (value.is_object())
        describeEntries(value, *param);
    else if (type == DataType::typeArrayObject)
        describeEntries(value.front(), *param);
    return param;
}

} // namespace

WebapiMethod::WebapiMethod(std::string pluginId, std::optional<std::string> name,
    std::optional<std::string> description, std::optional<std::string> id)
    : PluginMethod(std::move(pluginId), std::move(name), std::move(description), std::move(id))
{
}

Value WebapiMethod::toJson() const
{
    Value map = PluginMethod::toJson();
    map["url"] = url.value_or("");
    map["requestMethod"] = requestMethod ? Value(ApiRequestMethods::code(*requestMethod)) : Value("");
    map["contentType"] = HttpRequestContentTypes::value(contentType);
    return map;
}

std::shared_ptr<WebapiMethod> WebapiMethod::fromJson(const Value& map)
{
    // A map without an id gets a freshly generated one.
    auto method = std::make_shared<WebapiMethod>(
        "", std::nullopt, std::nullopt, checkString(field(map, "id")).value_or(genGUIDStr()));
    readCommon(map, *method);
    method->url = checkString(field(map, "url"));
    method->requestMethod = ApiRequestMethods::fromCode(checkInt(field(map, "requestMethod"), 0));
    method->contentType = HttpRequestContentTypes::fromValue(
        checkString(field(map, "contentType"), "application/json").value());
    return method;
}

QCoro::Task<bool> WebapiMethod::validate()
{
    if (!url || url->empty())
        throw Failure("请输入路径");
    for (const auto& param : inputs()) {
        if (auto methodParam = std::dynamic_pointer_cast<WebapiMethodParam>(param))
            methodParam->validate();
    }
    co_return co_await PluginMethod::validate();
}

void WebapiMethod::copyTo(WebapiMethod& target) const
{
    // The round trip builds new parameter objects, so later edits to the target's parameters do
    // not reach this method.
    const auto copy = fromJson(Value::parse(toJson().dump()));
    target.name = copy->name;
    target.url = copy->url;
    target.requestMethod = copy->requestMethod;
    target.description = copy->description;
    replaceParams(*target.inputParam, copy->inputs());
    replaceParams(*target.outputParam, copy->outputs());
    target.contentType = copy->contentType;
    target.versionCode = versionCode;
}

WebapiMethodParamPtr WebapiMethod::newInputParam()
{
    auto param = std::make_shared<WebapiMethodParam>(WebParamLocation::body, "", DataType::typeString);
    inputParam->addSubParam(param);
    return param;
}

void WebapiMethod::constructOutputParams(const Value& rawData)
{
    // The root is dropped and its children become the outputs: an object gives its fields, a list
    // of objects the fields of its first element, and a plain value none.
    const auto root = describe(rawData, "root");
    replaceParams(*outputParam, root->subParams());
}

} // namespace tarnis
