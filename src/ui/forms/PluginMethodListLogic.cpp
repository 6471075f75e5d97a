/*
 * Keeps one web API plugin selected and applies the plugin screen's edits to it. The selection is
 * a shared pointer, so changes to its methods act directly on that plugin object in memory.
 * Writing to storage is a separate step: a method is added first, then either saved or discarded.
 * Some operations emit `changed` themselves, while adding or discarding a method leaves the redraw
 * to the caller.
 */
#include "forms/PluginMethodListLogic.h"

#include "common/Failure.h"
#include "common/Guid.h"
#include "plugin/WorkflowPluginManager.h"
#include "plugin/http/CurlImport.h"
#include "security/SecretProtector.h"

#include <algorithm>

namespace tarnis {

// The registry is held by reference and must outlive this object.
PluginMethodListLogic::PluginMethodListLogic(WorkflowPluginManager& registry, QObject* parent)
    : QObject(parent)
    , _registry(registry)
{
    const auto plugins = userPlugins();
    if (!plugins.empty())
        _currentPlugin = plugins.front();
}

// An unknown id keeps the present selection, yet `changed` is still emitted.
void PluginMethodListLogic::selectPlugin(const std::string& pluginId)
{
    for (const auto& plugin : userPlugins()) {
        if (plugin->id() == pluginId) {
            _currentPlugin = plugin;
            break;
        }
    }
    Q_EMIT changed();
}

std::vector<WebapiPluginPtr> PluginMethodListLogic::userPlugins() const
{
    std::vector<WebapiPluginPtr> result;
    for (const auto& plugin : _registry.plugins()) {
        // Plugins of another type fail the cast and are left out.
        if (auto webapi = std::dynamic_pointer_cast<WebapiPlugin>(plugin))
            result.push_back(std::move(webapi));
    }
    return result;
}

std::vector<WebapiMethodPtr> PluginMethodListLogic::methods() const
{
    std::vector<WebapiMethodPtr> result;
    if (!_currentPlugin)
        return result;
    for (const auto& method : _currentPlugin->methods) {
        if (auto webapi = std::dynamic_pointer_cast<WebapiMethod>(method))
            result.push_back(std::move(webapi));
    }
    return result;
}

void PluginMethodListLogic::newPlugin()
{
    _currentPlugin = std::dynamic_pointer_cast<WebapiPlugin>(_registry.newWebApiPlugin());
    Q_EMIT changed();
}

QCoro::Task<> PluginMethodListLogic::removeCurrentPlugin()
{
    if (!_currentPlugin)
        co_return;
    // This copy keeps the plugin alive across the awaits, whatever happens to the selection
    // meanwhile.
    WorkflowPluginPtr removed = _currentPlugin;
    co_await _registry.removePlugin(removed);
    // The outcome is held back until the selection has moved on and listeners were told, and only
    // then raised as a failure.
    const auto saved = co_await _registry.savePlugins();
    const auto remaining = userPlugins();
    _currentPlugin = remaining.empty() ? nullptr : remaining.front();
    Q_EMIT changed();
    if (!saved)
        throw Failure("插件保存失败");
}

QCoro::Task<> PluginMethodListLogic::removeMethod(WebapiMethodPtr method)
{
    // The selection may change while the save is awaited; the local pointer makes sure the edited
    // plugin is the one saved.
    WebapiPluginPtr plugin = _currentPlugin;
    if (!plugin || !method)
        co_return;
    auto& list = plugin->methods;
    // Matches by pointer, not by id or name, so it must be the very object from the list.
    list.erase(std::remove(list.begin(), list.end(), std::static_pointer_cast<PluginMethod>(method)), list.end());
    // Listeners see the shorter list before the save ends, and a failed save does not put the
    // method back.
    Q_EMIT changed();
    co_await plugin->save();
}

QCoro::Task<bool> PluginMethodListLogic::save()
{
    WebapiPluginPtr plugin = _currentPlugin;
    if (plugin)
        co_await plugin->save();
    // The result is true even with nothing selected; an exception from the save passes through
    // instead.
    co_return true;
}

WebapiMethodPtr PluginMethodListLogic::addNewMethod()
{
    if (!_currentPlugin)
        return nullptr;
    auto method = std::make_shared<WebapiMethod>(_currentPlugin->id(), std::nullopt, std::nullopt, genGUIDStr());
    method->requestMethod = ApiRequestMethod::post;
    _currentPlugin->methods.push_back(method);
    // Runs after the append so that the new method is included.
    _currentPlugin->buildMethodRelationship();
    return method;
}

WebapiMethodPtr PluginMethodListLogic::addMethodFromCurl(
    const std::string& commandLine, std::vector<std::string>* secretNames, bool* secretsKept)
{
    if (!_currentPlugin)
        return nullptr;
    // Parsing comes before any change, so a command it rejects leaves the plugin as it was.
    const CurlRequest request = parseCurlCommand(commandLine);
    std::string base = _currentPlugin->url.value_or("");
    // An unset address and an empty one are treated alike.
    const bool adoptOrigin = base.empty();
    if (adoptOrigin)
        base = request.origin();
    // A secret is kept only where it can be written protected: without a usable key it is left out.
    bool keep = true;
    // A trial run on a throwaway value: only whether it throws matters, and the result is dropped.
    try {
        (void)SecretProtector::forCurrentUser().protect("-");
    } catch (const std::exception&) {
        keep = false;
    }
    if (secretsKept)
        *secretsKept = keep;
    auto method = methodFromCurl(
        request, _currentPlugin->id(), base, secretNames, keep ? CurlSecrets::protect : CurlSecrets::drop);
    method->setId(genGUIDStr());
    // The address is stored only once the method has been built, so an exception while building
    // leaves it unset.
    if (adoptOrigin)
        _currentPlugin->url = base;
    _currentPlugin->methods.push_back(method);
    _currentPlugin->buildMethodRelationship();
    return method;
}

// Looks only in the selected plugin, so the selection must not have moved since the method was
// added. A method that is not in the list changes nothing.
void PluginMethodListLogic::discardMethod(const WebapiMethodPtr& method)
{
    if (!_currentPlugin || !method)
        return;
    auto& list = _currentPlugin->methods;
    list.erase(std::remove(list.begin(), list.end(), std::static_pointer_cast<PluginMethod>(method)), list.end());
}

} // namespace tarnis
