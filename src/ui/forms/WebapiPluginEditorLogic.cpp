#include "forms/WebapiPluginEditorLogic.h"

#include "common/Failure.h"

namespace tarnis {

WebapiPluginEditorLogic::WebapiPluginEditorLogic(WebapiPluginPtr plugin, QObject* parent)
    : QObject(parent)
    , _plugin(std::move(plugin))
    , _tmpPlugin(_plugin->copy())
{
}

void WebapiPluginEditorLogic::addHeader()
{
    _tmpPlugin->header.push_back({});
    Q_EMIT changed();
}

void WebapiPluginEditorLogic::removeHeader(std::size_t index)
{
    if (index < _tmpPlugin->header.size())
        _tmpPlugin->header.erase(_tmpPlugin->header.begin() + static_cast<std::ptrdiff_t>(index));
    Q_EMIT changed();
}

void WebapiPluginEditorLogic::setAuthType(WebapiAuthType type)
{
    _tmpPlugin->authType = type;
    Q_EMIT changed();
}

void WebapiPluginEditorLogic::setAuthParamLocation(WebParamLocation location)
{
    _tmpPlugin->authParamLocation = location;
    Q_EMIT changed();
}

QCoro::Task<std::optional<std::string>> WebapiPluginEditorLogic::validate()
{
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
    WebapiPluginPtr plugin = _plugin;
    _tmpPlugin->copyTo(*plugin);
    co_return co_await plugin->save();
}

} // namespace tarnis
