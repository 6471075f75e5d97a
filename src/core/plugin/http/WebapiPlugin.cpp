/*
 * Moves a web API plugin's address, fixed headers, methods and token between memory and JSON. The
 * token lives in three fields that must agree: the clear value, its stored form and the unreadable
 * flag. Loading fills them through readStoredSecret(), setAuthParamValue() resets them, and
 * toJson() makes a missing stored form and then reuses it. An unreadable token has no clear value,
 * yet its stored text is written back unchanged.
 */
#include "plugin/http/WebapiPlugin.h"

#include "common/Failure.h"
#include "json/JsonReaders.h"
#include "plugin/http/WebapiMethodParam.h"
#include "security/SecretProtector.h"

#include <QDebug>

namespace tarnis {

namespace {

// The only place that knows how a token is kept at rest.
struct StoredSecret {
    std::optional<std::string> value; // the clear token; nothing when unreadable
    bool wasProtected = false;
    bool unreadable = false;
    std::string problem; // why it is unreadable; never holds the secret
};

// Sorts the outcome into three cases: decrypted, legacy clear text, which has no protected form
// yet, and unavailable, which carries a message instead of a value.
StoredSecret readStoredSecret(const std::string& stored)
{
    UnprotectResult result = SecretProtector::forCurrentUser().unprotect(stored);
    switch (result.status) {
    case UnprotectResult::Status::decrypted:
        return StoredSecret{std::move(result.value), true, false, {}};
    case UnprotectResult::Status::legacy:
        return StoredSecret{std::move(result.value), false, false, {}};
    case UnprotectResult::Status::unavailable:
        break;
    }
    return StoredSecret{std::nullopt, false, true, std::move(result.message)};
}

std::string protectSecret(const std::string& clear)
{
    return SecretProtector::forCurrentUser().protect(clear);
}

} // namespace

WebapiPlugin::WebapiPlugin(std::optional<std::string> id)
    : WorkflowPlugin(PluginType::webapi, std::move(id))
{
}

// Clearing the stored form is what makes toJson() protect the new value; otherwise the old token
// would be saved. Ending the unreadable state also gives up the text kept for it.
void WebapiPlugin::setAuthParamValue(std::optional<std::string> value)
{
    _authParamValue = std::move(value);
    _storedAuthParamValue.clear();
    _unreadable = false;
}

Value WebapiPlugin::toJson() const
{
    Value map = WorkflowPlugin::toJson();
    map["type"] = PluginTypes::value(PluginType::webapi);
    map["url"] = url.value_or("");
    Value headers = Value::array();
    for (const auto& entry : header)
        headers.push_back(entry.toJson());
    map["header"] = std::move(headers);
    map["authType"] = WebapiAuthTypes::value(authType);
    map["authParamLocation"] = WebParamLocations::value(authParamLocation);
    // Protects once and keeps the result, so later saves write the same text.
    if (!_unreadable && _storedAuthParamValue.empty() && _authParamValue && !_authParamValue->empty())
        _storedAuthParamValue = protectSecret(*_authParamValue);
    // The condition is the whole `||` expression: an unreadable or non-empty token writes the
    // stored form, an empty or absent one writes "".
    map["authParamValue"] = _unreadable || (_authParamValue && !_authParamValue->empty()) ? _storedAuthParamValue : "";
    map["authParamName"] = authParamName.value_or("");
    return map;
}

WebapiPluginPtr WebapiPlugin::fromJson(const Value& map)
{
    auto plugin = std::make_shared<WebapiPlugin>();
    readCommon(map, *plugin);
    plugin->url = checkString(field(map, "url"));
    plugin->authParamName = checkString(field(map, "authParamName"));
    if (auto stored = checkString(field(map, "authParamValue")); stored && !stored->empty()) {
        StoredSecret secret = readStoredSecret(*stored);
        plugin->_authParamValue = std::move(secret.value);
        plugin->_unreadable = secret.unreadable;
        // A token in clear text, as older files hold it, gets protected at the next save.
        if (secret.wasProtected || secret.unreadable)
            plugin->_storedAuthParamValue = *stored;
        if (secret.unreadable) {
            qWarning().noquote() << "插件" << QString::fromStdString(plugin->id())
                                 << "的认证参数值无法解密，需重新填写:" << QString::fromStdString(secret.problem);
        }
    } else {
        // Memory keeps the difference between an absent value and an empty one, though toJson()
        // writes both as "".
        plugin->_authParamValue = std::move(stored);
    }
    plugin->methods.clear();
    for (auto& method : parseMapList<WebapiMethod>(field(map, "methods"), &WebapiMethod::fromJson))
        plugin->methods.push_back(std::move(method));
    // Entries that are not objects are skipped.
    for (const auto& entry : parseList(field(map, "header"))) {
        if (entry.is_object())
            plugin->header.push_back(WebapiHeader::fromJson(entry));
    }
    // An absent type falls back to "token" and an absent location to "HEADER"; an unknown text
    // throws and the whole load fails.
    plugin->authType = WebapiAuthTypes::fromValue(checkString(field(map, "authType"), "token").value());
    plugin->authParamLocation =
        WebParamLocations::fromValue(checkString(field(map, "authParamLocation"), "HEADER").value());
    return plugin;
}

QCoro::Task<bool> WebapiPlugin::validate()
{
    if (!url || url->empty())
        throw Failure("插件地址必须提供");
    co_return co_await WorkflowPlugin::validate();
}

std::vector<std::optional<std::string>> WebapiPlugin::secretValues() const
{
    // The token's entry is present even when it has no value, while an input adds one only when
    // its secret default is set.
    std::vector<std::optional<std::string>> secrets {_authParamValue};
    for (const auto& method : methods) {
        for (const auto& input : method->inputs()) {
            const auto param = std::dynamic_pointer_cast<WebapiMethodParam>(input);
            if (param && param->secret && param->defaultValue)
                secrets.push_back(param->defaultValue);
        }
    }
    return secrets;
}

WebapiPluginPtr WebapiPlugin::copy() const
{
    auto copied = std::make_shared<WebapiPlugin>(id());
    copyTo(*copied);
    return copied;
}

// The three token fields go together: a stored form left over in the target would be saved in
// place of the copied token. The methods are not among the copied fields.
void WebapiPlugin::copyTo(WebapiPlugin& target) const
{
    target.setId(id());
    target.setName(name());
    target.description = description;
    target.url = url;
    target.header = header;
    target.authType = authType;
    target.authParamLocation = authParamLocation;
    target.authParamName = authParamName;
    target._authParamValue = _authParamValue;
    target._storedAuthParamValue = _storedAuthParamValue;
    target._unreadable = _unreadable;
}

} // namespace tarnis
