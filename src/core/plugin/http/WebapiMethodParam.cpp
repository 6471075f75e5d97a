/*
 * Saves, loads and checks an input parameter, keeping a secret default protected in JSON and clear
 * in memory. fromJson() takes the stored text out before building the parameter and then
 * unprotects it; toJson() reuses the remembered protected text while the default still equals the
 * one it was made from. validate() goes down through the sub-parameters.
 */
#include "plugin/http/WebapiMethodParam.h"

#include "common/Failure.h"
#include "json/JsonReaders.h"
#include "security/SecretProtector.h"

#include <QDebug>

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
    if (!secret)
        return map;
    map["secret"] = true;
    if (defaultValue && !defaultValue->empty()) {
        // A run puts the default into the runtime value; a task saved after the run must not keep it in clear.
        if (!runtimeValue.is_null() && textOf(runtimeValue) == *defaultValue)
            map["runtimeValue"] = "null";
        // Protects again only when there is no remembered text or the default has changed since.
        // Both fields are set together, because one vouches for the other.
        if (_protected.empty() || _protectedFor != *defaultValue) {
            _protected = SecretProtector::forCurrentUser().protect(*defaultValue);
            _protectedFor = *defaultValue;
        }
        map["defaultValue"] = _protected;
    } else if (_unreadableDefault) {
        // Reached only without a new default, so a value entered since loading takes the place of
        // the unreadable text.
        map["defaultValue"] = *_unreadableDefault;
    }
    return map;
}

std::shared_ptr<WebapiMethodParam> WebapiMethodParam::fromJson(const Value& map)
{
    const auto read = WorkflowParamWebapi::fromJson(map);
    ParamOptions options = optionsOf(*read);
    options.role = OutputParamRole::normal;
    const bool secret = checkBool(field(map, "secret"), false);
    std::optional<std::string> stored;
    // exchange() empties the option, so the stored protected text cannot pass for the default if
    // unprotecting fails.
    if (secret && options.defaultValue && !options.defaultValue->empty())
        stored = std::exchange(options.defaultValue, std::nullopt);
    auto param = std::make_shared<WebapiMethodParam>(
        read->location, read->name, read->valueType, std::move(options), checkBool(field(map, "must"), false));
    param->secret = secret;
    if (stored) {
        UnprotectResult result = SecretProtector::forCurrentUser().unprotect(*stored);
        if (result.available()) {
            // A default in clear text (written by hand) is protected at the next save.
            if (result.status == UnprotectResult::Status::decrypted) {
                param->_protected = *stored;
                param->_protectedFor = result.value;
            }
            param->defaultValue = std::move(result.value);
        } else {
            param->_unreadableDefault = std::move(stored);
            qWarning().noquote() << "参数" << QString::fromStdString(param->name)
                                 << "的默认值无法解密，需重新填写:" << QString::fromStdString(result.message);
        }
    }
    adoptSubParams(*read, *param);
    return param;
}

void WebapiMethodParam::validate() const
{
    // Only the runtime value counts, so a default that has not been put there does not satisfy
    // `must`. An empty string passes, as it is not null.
    if (must && runtimeValue.is_null())
        throw Failure("参数必填:" + name);
    for (const auto& sub : subParams()) {
        if (auto methodParam = std::dynamic_pointer_cast<WebapiMethodParam>(sub))
            methodParam->validate();
    }
}

} // namespace tarnis
