#pragma once

#include "plugin/http/WebapiMethod.h"
#include "plugin/http/WebapiPlugin.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

namespace tarnis {

class WorkflowPluginManager;

// Controller of the plugin management screen: which user plugin is selected, creating and deleting plugins and
// removing methods. It never touches a widget; `changed` asks the screen to redraw.
class PluginMethodListLogic final : public QObject {
    Q_OBJECT
public:
    explicit PluginMethodListLogic(WorkflowPluginManager& registry, QObject* parent = nullptr);

    const WebapiPluginPtr& currentPlugin() const { return _currentPlugin; }
    void selectPlugin(const std::string& pluginId);
    // The registry's user plugins that are web API plugins, in its order.
    std::vector<WebapiPluginPtr> userPlugins() const;
    // The web API methods of the selected plugin, in its order; none without a plugin.
    std::vector<WebapiMethodPtr> methods() const;

    // A new web API plugin, registered but not yet saved, becomes the selected one.
    void newPlugin();
    // Deletes the selected plugin's files, then saves the remaining plugins; the first remaining one is selected
    // even when that save fails (the failure is passed on).
    QCoro::Task<> removeCurrentPlugin();
    // Removes the method from the selected plugin and saves the plugin; a save failure is passed on.
    QCoro::Task<> removeMethod(WebapiMethodPtr method);
    // Saves the selected plugin, when there is one.
    QCoro::Task<bool> save();

    // A new, unnamed method appended to the selected plugin (not saved): the method editor fills it in.
    WebapiMethodPtr addNewMethod();
    // Builds a method from a curl command line and appends it (not saved). A plugin without an address takes the
    // command's origin. The credentials found (their names in `secretNames`) become secret defaults when secrets
    // can be protected on this machine (`secretsKept` then true), else required parameters left empty. Fails with a
    // clear message for a command it cannot take; nothing is changed then.
    WebapiMethodPtr addMethodFromCurl(
        const std::string& commandLine, std::vector<std::string>* secretNames, bool* secretsKept = nullptr);
    // Takes back a method added above that the editor left unsaved.
    void discardMethod(const WebapiMethodPtr& method);

    // Asks the screen to redraw.
    void refresh() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();

private:
    WorkflowPluginManager& _registry;
    WebapiPluginPtr _currentPlugin;
};

} // namespace tarnis
