/*
 * Keeps a plugin method with its parameters and moves them to and from JSON. The JSON form also
 * serves to copy and compare: duplicate writes it and reads it back, isSameValue compares its
 * text. fromJson builds an empty method and lets readCommon fill it.
 */
#include "plugin/PluginMethod.h"

#include "common/Failure.h"
#include "common/Guid.h"
#include "json/JsonReaders.h"
#include "serialization/SerDes.h"

namespace tarnis {

namespace {

Value paramsJson(const std::vector<WorkflowParamPtr>& params)
{
    Value list = Value::array();
    for (const auto& param : params)
        list.push_back(param->toJson());
    return list;
}

} // namespace

PluginMethod::PluginMethod(std::string pluginId, std::optional<std::string> name,
    std::optional<std::string> description, std::optional<std::string> id)
    : pluginId(std::move(pluginId))
    , name(std::move(name))
    , description(std::move(description))
    , inputParam(newRoot())
    , outputParam(newRoot())
    , _id(std::move(id))
{
}

WorkflowParamPtr PluginMethod::newRoot()
{
    return std::make_shared<WorkflowParam>("root", DataType::typeObject);
}

void PluginMethod::replaceParams(WorkflowParam& root, const std::vector<WorkflowParamPtr>& params)
{
    // The old entries go first, so reading into a filled method replaces rather than appends.
    // `params` must not be the root's own list, which is emptied before the loop reads it.
    root.clearSubParams();
    for (const auto& param : params)
        root.addSubParam(param);
}

Value PluginMethod::toJson() const
{
    Value map = BaseObject::toJson();
    // id() is virtual, so a built-in method writes its fixed id rather than the stored field.
    map["id"] = id();
    map["pluginId"] = pluginId;
    map["name"] = name ? Value(*name) : Value();
    map["description"] = description ? Value(*description) : Value();
    map["versionCode"] = versionCode;
    map["inputParams"] = paramsJson(inputs());
    map["outputParams"] = paramsJson(outputs());
    return map;
}

void PluginMethod::readCommon(const Value& map, PluginMethod& method)
{
    // A missing key yields a new GUID, which WorkflowPlugin::buildMethodRelationship later
    // replaces with the owner's id.
    method.pluginId = checkString(field(map, "pluginId")).value_or(genGUIDStr());
    method.name = checkString(field(map, "name"));
    method.description = checkString(field(map, "description"));
    replaceParams(*method.inputParam, parseMapList<WorkflowParam>(field(map, "inputParams"), deserializeAs<WorkflowParam>));
    replaceParams(
        *method.outputParam, parseMapList<WorkflowParam>(field(map, "outputParams"), deserializeAs<WorkflowParam>));
    // A map without the key gives 0, while a method built in code starts at 1.
    method.versionCode = checkInt(field(map, "versionCode"), 0);
}

PluginMethodPtr PluginMethod::fromJson(const Value& map)
{
    auto method = std::make_shared<PluginMethod>("", std::nullopt, std::nullopt, checkString(field(map, "id")));
    readCommon(map, *method);
    return method;
}

WorkflowParamPtr PluginMethod::output() const
{
    return outputs().empty() ? outputParam : outputs().front();
}

WorkflowParamPtr PluginMethod::newOutputParam()
{
    auto param = std::make_shared<WorkflowParam>("", DataType::typeString);
    outputParam->addSubParam(param);
    return param;
}

void PluginMethod::removeInputParam(const WorkflowParam& param)
{
    inputParam->removeSubParam(param);
}

void PluginMethod::resolveParams(const std::vector<WorkflowParamPtr>& params)
{
    // Null alone counts as missing here: a runtime value of "" stays "", whereas
    // PluginExecutor::mergeParams would let the default take its place.
    for (const auto& param : params) {
        // A stored default reads back as "" when there was none, so an empty default counts as none.
        if (param->runtimeValue.is_null() && param->defaultValue && !param->defaultValue->empty())
            param->runtimeValue = *param->defaultValue;
    }
}

PluginMethodPtr PluginMethod::duplicate() const
{
    return SerDes::deserialize<PluginMethod>(Value::parse(SerDes::serialize(*this).dump()));
}

bool PluginMethod::isSameValue(const PluginMethod& other) const
{
    // The id and versionCode are part of the text, so two methods alike in all else differ after
    // one incVersionCode.
    return toJson().dump() == other.toJson().dump();
}

QCoro::Task<bool> PluginMethod::validate()
{
    // This is a coroutine, so the failure is stored in the task and reaches the caller on
    // co_await.
    if (!name || name->empty())
        throw Failure("名称必须输入");
    co_return true;
}

} // namespace tarnis
