#pragma once

#include "plugin/WorkflowPlugin.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnis {

// A plugin folder that could not be read.
struct PluginLoadError {
    std::string path;
    std::string message;

    // What the user is told: the file, the reason, and that the plugin was not loaded.
    std::string text() const;
};

// The registry of plugins: the user's plugins, read from the plugins directory, and the built-in ones. It owns the
// plugin objects; nodes and screens hold references to them.
class WorkflowPluginManager final {
public:
    using NativePluginFactory = std::function<WorkflowPluginPtr()>;

    // The process-wide registry, created on first use.
    static WorkflowPluginManager& instance();
    // Built-in plugins register themselves here; each factory runs when a registry is constructed (at once for the
    // shared registry when it already exists).
    static void addNativePluginFactory(NativePluginFactory factory);

    WorkflowPluginManager();
    WorkflowPluginManager(const WorkflowPluginManager&) = delete;
    WorkflowPluginManager& operator=(const WorkflowPluginManager&) = delete;

    // "<application directory>/plugins/" with its trailing separator, created when missing.
    static std::string pluginDirectory();
    QCoro::Task<std::string> getPluginPath();

    QCoro::Task<> loadPlugins();
    // Reads plugins/<folder>/plugin.json of every sub-directory. A folder whose file cannot be read is skipped and
    // recorded in `loadErrors`; the others still load. The unreadable file is left as it is.
    QCoro::Task<> loadPluginsFromDir(std::string path);
    const std::vector<PluginLoadError>& loadErrors() const { return _loadErrors; }
    // The plugin that a plugin.json text holds; throws a Failure for a text that is no plugin.
    static WorkflowPluginPtr readPluginText(const std::string& text);

    // A user plugin first, then a built-in one; nothing when neither has the id.
    WorkflowPluginPtr getPlugin(const std::string& id) const;
    std::vector<WorkflowPluginPtr> getAllPlugins() const;
    // The built-in browser plugin, when registered.
    WorkflowPluginPtr browserPlugin() const;

    // Replace the plugin with the same id, otherwise append.
    void addPlugin(WorkflowPluginPtr plugin);
    void regNativePlugin(WorkflowPluginPtr plugin);

    // A new web API plugin with all defaults, registered but not yet saved.
    WorkflowPluginPtr newWebApiPlugin();
    QCoro::Task<> removePlugin(WorkflowPluginPtr plugin);
    // Saves every user plugin in order; nothing when a save failed (the rest are then not saved).
    QCoro::Task<std::optional<bool>> savePlugins();

    const std::vector<WorkflowPluginPtr>& plugins() const { return _plugins; }
    const std::vector<WorkflowPluginPtr>& nativePlugins() const { return _nativePlugins; }
    // Lets go of the user plugins in memory, as a new process starts; `loadPlugins` reads them again.
    void forgetUserPlugins() { _plugins.clear(); }

private:
    static void addOrReplace(std::vector<WorkflowPluginPtr>& list, WorkflowPluginPtr plugin);

    std::vector<WorkflowPluginPtr> _plugins;
    std::vector<WorkflowPluginPtr> _nativePlugins;
    std::vector<PluginLoadError> _loadErrors;
};

} // namespace tarnis
