/*
 * Keeps two lists of plugins, the user's and the built-in ones, and fills them from different
 * sources. Built-in plugins come from registered factories when a registry is constructed; stored
 * user plugins come from plugin.json files by way of readPluginText and addPlugin. Both lists grow
 * through addOrReplace, which matches by id within one list, so a user plugin may share its id
 * with a built-in one and then hides it in getPlugin. Loading collects errors folder by folder,
 * while saving stops at the first one.
 */
#include "plugin/WorkflowPluginManager.h"

#include "files/AppDirs.h"
#include "common/Failure.h"
#include "json/JsonText.h"
#include "files/FileIO.h"
#include "plugin/http/WebapiPlugin.h"
#include "serialization/SerDes.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace tarnis {

namespace {

std::vector<WorkflowPluginManager::NativePluginFactory>& nativeFactories()
{
    static std::vector<WorkflowPluginManager::NativePluginFactory> factories;
    return factories;
}

// Lets addNativePluginFactory see whether the shared registry exists without creating it, which
// calling instance() would do.
WorkflowPluginManager*& sharedInstance()
{
    static WorkflowPluginManager* instance = nullptr;
    return instance;
}

WorkflowPluginPtr readPluginFile(const std::string& file)
{
    return WorkflowPluginManager::readPluginText(readTextFile(file));
}

} // namespace

WorkflowPluginPtr WorkflowPluginManager::readPluginText(const std::string& text)
{
    Value map;
    try {
        map = parseForeignJson(text);
    } catch (const Value::parse_error&) {
        throw Failure("不是有效的 JSON");
    }
    if (!map.is_object())
        throw Failure("内容不是 JSON 对象");
    auto plugin = SerDes::deserialize<WorkflowPlugin>(map);
    if (!plugin)
        throw Failure("无法读取插件");
    // The methods get the id of the plugin just read, whatever pluginId the text gave them.
    plugin->buildMethodRelationship();
    return plugin;
}

std::string PluginLoadError::text() const
{
    return "插件文件 " + path + " 无法读取（" + message + "），该插件未加载";
}

WorkflowPluginManager& WorkflowPluginManager::instance()
{
    // Lives until the program ends, like every store.
    static WorkflowPluginManager* manager = [] {
        // The constructor runs the factories inside this static's initialiser, so a factory must
        // not call instance(): entering the initialiser again is undefined behaviour.
        auto* created = new WorkflowPluginManager();
        sharedInstance() = created;
        return created;
    }();
    return *manager;
}

void WorkflowPluginManager::addNativePluginFactory(NativePluginFactory factory)
{
    nativeFactories().push_back(factory);
    // A registry built later picks the factory up in its constructor, but an existing one would
    // miss it, so the factory runs here. Either way it runs once for the shared registry.
    if (auto* shared = sharedInstance())
        shared->regNativePlugin(factory());
}

WorkflowPluginManager::WorkflowPluginManager()
{
    for (const auto& factory : nativeFactories())
        regNativePlugin(factory());
}

std::string WorkflowPluginManager::pluginDirectory()
{
    return applicationSubdirectory("plugins");
}

QCoro::Task<std::string> WorkflowPluginManager::getPluginPath()
{
    co_return pluginDirectory();
}

QCoro::Task<> WorkflowPluginManager::loadPlugins()
{
    co_await loadPluginsFromDir(co_await getPluginPath());
}

QCoro::Task<> WorkflowPluginManager::loadPluginsFromDir(std::string path)
{
    // The errors describe the latest load alone. The plugins are not cleared, so one whose folder
    // has vanished is still listed after a reload.
    _loadErrors.clear();
    const QDir dir(QString::fromStdString(path));
    if (!dir.exists())
        co_return;
    // Sorting by name settles which duplicate wins: if folders a and b both hold id "x", b is read
    // last and its plugin takes the place of a's.
    const QFileInfoList entries = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // Leftovers of saves that died.
        removeDeadTemporaryFiles(entry.filePath().toStdString());
        const std::string file = joinPath(entry.filePath().toStdString(), WorkflowPlugin::kFileName);
        // A folder without plugin.json is skipped silently and is no load error.
        if (!QFileInfo::exists(QString::fromStdString(file)))
            continue;
        try {
            addPlugin(readPluginFile(file));
        } catch (const std::exception& error) {
            // Whoever loads reports `loadErrors` (a notice in the app, standard error in the runner).
            _loadErrors.push_back({file, failureText(error)});
        }
    }
}

WorkflowPluginPtr WorkflowPluginManager::getPlugin(const std::string& id) const
{
    for (const auto* list : {&_plugins, &_nativePlugins}) {
        for (const auto& plugin : *list) {
            if (plugin->id() == id)
                return plugin;
        }
    }
    return nullptr;
}

std::vector<WorkflowPluginPtr> WorkflowPluginManager::getAllPlugins() const
{
    std::vector<WorkflowPluginPtr> all = _plugins;
    all.insert(all.end(), _nativePlugins.begin(), _nativePlugins.end());
    return all;
}

WorkflowPluginPtr WorkflowPluginManager::browserPlugin() const
{
    for (const auto& plugin : _nativePlugins) {
        if (plugin->type == PluginType::browser)
            return plugin;
    }
    return nullptr;
}

void WorkflowPluginManager::addOrReplace(std::vector<WorkflowPluginPtr>& list, WorkflowPluginPtr plugin)
{
    for (auto& existing : list) {
        if (existing->samePlugin(*plugin)) {
            // Assigning keeps the position in the list; whoever still holds the old pointer keeps
            // the old object.
            existing = std::move(plugin);
            return;
        }
    }
    list.push_back(std::move(plugin));
}

void WorkflowPluginManager::addPlugin(WorkflowPluginPtr plugin)
{
    addOrReplace(_plugins, std::move(plugin));
}

void WorkflowPluginManager::regNativePlugin(WorkflowPluginPtr plugin)
{
    // A factory may return null to register nothing.
    if (plugin)
        addOrReplace(_nativePlugins, std::move(plugin));
}

WorkflowPluginPtr WorkflowPluginManager::newWebApiPlugin()
{
    auto plugin = std::make_shared<WebapiPlugin>();
    addPlugin(plugin);
    return plugin;
}

QCoro::Task<> WorkflowPluginManager::removePlugin(WorkflowPluginPtr plugin)
{
    co_await plugin->removeFile();
    for (auto it = _plugins.begin(); it != _plugins.end(); ++it) {
        if ((*it)->samePlugin(*plugin)) {
            _plugins.erase(it);
            // erase invalidates the iterator, so the loop has to end here.
            break;
        }
    }
}

QCoro::Task<std::optional<bool>> WorkflowPluginManager::savePlugins()
{
    // A copy: saving must not be disturbed by a plugin added or removed meanwhile.
    const auto plugins = _plugins;
    for (const auto& plugin : plugins) {
        try {
            // Plugins saved before a failing one keep their new files; nothing is rolled back.
            co_await plugin->save();
        } catch (const std::exception& error) {
            qWarning().noquote() << "插件保存失败:" << QString::fromStdString(plugin->id())
                                 << QString::fromStdString(failureText(error));
            co_return std::nullopt;
        }
    }
    co_return true;
}

} // namespace tarnis
