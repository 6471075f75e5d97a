/*
 * Holds the edits of one plugin in a copy until they are saved. Setters write to the copy and then
 * signal either that a text value changed, which needs no redraw, or that the header rows or
 * authorisation choices changed, which does. `save` makes no check of its own before it copies the
 * settings back, so callers await `validate` first.
 */
#include "forms/WebapiPluginEditorLogic.h"

#include "common/Failure.h"

namespace tarnis {

// `plugin` must not be null, as it is copied at once. The copy is made through `_plugin`, which
// therefore has to stay declared before `_tmpPlugin`.
WebapiPluginEditorLogic::WebapiPluginEditorLogic(WebapiPluginPtr plugin, QObject* parent)
    : QObject(parent)
    , _plugin(std::move(plugin))
    , _tmpPlugin(_plugin->copy())
{
}

void WebapiPluginEditorLogic::setName(const std::string& name)
{
    _tmpPlugin->setName(name);
    Q_EMIT fieldEdited();
}

void WebapiPluginEditorLogic::setDescription(const std::string& description)
{
    _tmpPlugin->description = description;
    Q_EMIT fieldEdited();
}

void WebapiPluginEditorLogic::setUrl(const std::string& url)
{
    _tmpPlugin->url = url;
    Q_EMIT fieldEdited();
}

void WebapiPluginEditorLogic::addHeader()
{
    _tmpPlugin->header.push_back({});
    Q_EMIT headersChanged();
}

void WebapiPluginEditorLogic::removeHeader(std::size_t index)
{
    // Later headers move down by one: after removing index 1 of three, the old index 2 becomes 1.
    // Rows that captured an index must be rebuilt, which the signal brings about.
    if (index < _tmpPlugin->header.size())
        _tmpPlugin->header.erase(_tmpPlugin->header.begin() + static_cast<std::ptrdiff_t>(index));
    Q_EMIT headersChanged();
}

void WebapiPluginEditorLogic::setHeaderKey(std::size_t index, const std::string& key)
{
    if (index >= _tmpPlugin->header.size())
        return;
    _tmpPlugin->header[index].key = key;
    Q_EMIT fieldEdited();
}

void WebapiPluginEditorLogic::setHeaderValue(std::size_t index, const std::string& value)
{
    if (index >= _tmpPlugin->header.size())
        return;
    _tmpPlugin->header[index].value = value;
    Q_EMIT fieldEdited();
}

void WebapiPluginEditorLogic::setAuthType(WebapiAuthType type)
{
    _tmpPlugin->authType = type;
    Q_EMIT authChanged();
}

void WebapiPluginEditorLogic::setAuthParamLocation(WebParamLocation location)
{
    _tmpPlugin->authParamLocation = location;
    Q_EMIT authChanged();
}

void WebapiPluginEditorLogic::setAuthParamName(const std::string& name)
{
    _tmpPlugin->authParamName = name;
    Q_EMIT fieldEdited();
}

void WebapiPluginEditorLogic::setAuthParamValue(const std::string& value)
{
    _tmpPlugin->setAuthParamValue(value);
    Q_EMIT fieldEdited();
}

namespace {

// What the editor changes of a plugin, the token in clear (its stored form changes with every protection).
Value settingsOf(const WebapiPlugin& plugin)
{
    // The qualified call takes just the base class's part; the rest is added by hand below. A new
    // editable field must be added here too, or `hasChanges` will not notice it.
    Value map = plugin.WorkflowPlugin::toJson();
    map.erase("methods");
    // Unset and empty compare equal, so typing into an unset field and clearing it again is no
    // change.
    map["url"] = plugin.url.value_or("");
    Value headers = Value::array();
    for (const auto& entry : plugin.header)
        headers.push_back(entry.toJson());
    map["header"] = std::move(headers);
    map["authType"] = WebapiAuthTypes::value(plugin.authType);
    map["authParamLocation"] = WebParamLocations::value(plugin.authParamLocation);
    map["authParamName"] = plugin.authParamName.value_or("");
    map["authParamValue"] = plugin.authParamValue().value_or("");
    return map;
}

} // namespace

bool WebapiPluginEditorLogic::hasChanges() const
{
    return settingsOf(*_tmpPlugin) != settingsOf(*_plugin);
}

QCoro::Task<std::optional<std::string>> WebapiPluginEditorLogic::validate()
{
    // Copies the pointer, not the plugin: it keeps the object alive while the check is suspended,
    // even if the controller goes away.
    WebapiPluginPtr copy = _tmpPlugin;
    try {
        co_await copy->validate();
    } catch (const std::exception& error) {
        co_return failureText(error);
    }
    co_return std::nullopt;
}

QCoro::Task<bool> WebapiPluginEditorLogic::save()
{
    // Held locally for the same reason; nothing after the wait touches the controller.
    WebapiPluginPtr plugin = _plugin;
    _tmpPlugin->copyTo(*plugin);
    co_return co_await plugin->save();
}

} // namespace tarnis
