#pragma once

#include "plugin/WorkflowPlugin.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace tarnis {

class DualSyncTable;
class PluginMethod;
class WorkflowParam;
class WorkflowPluginManager;

// The modal choosers of plugins, methods and parameters.
class SelectionDialogs final {
public:
    // "选择插件方法": every plugin of the registry as a collapsible entry listing its methods; the chosen method,
    // or null on "取消". The entry expanded last starts expanded the next time.
    static QCoro::Task<std::shared_ptr<PluginMethod>> show(QWidget* context, WorkflowPluginManager& registry);

    // "选择插件": one row per plugin; null on "取消", and at once (nothing shown) when there are no plugins.
    static QCoro::Task<WorkflowPluginPtr> showPluginSelectionDialog(QWidget* context);
    static QCoro::Task<WorkflowPluginPtr> showPluginSelectionDialog(
        QWidget* context, std::vector<WorkflowPluginPtr> plugins);

    // The methods of `plugin` (first the plugin chooser when there is none). A plugin without methods gives a
    // notice and nothing. "重新选择插件" goes back to the plugin chooser; what is chosen then is the result.
    static QCoro::Task<std::optional<PluginWithMethod>> showPluginMethodSelectionDialog(
        QWidget* context, WorkflowPluginPtr plugin = nullptr);

    // "选择参数": the path of the chosen parameter relative to `root` ("" for the root itself), or nothing.
    static QCoro::Task<std::optional<QString>> showParamSelectorDialog(
        QWidget* context, std::shared_ptr<WorkflowParam> root);
};

// "选择表": the chosen table, or null on "取消".
class TableSelectionDialog final {
public:
    static QCoro::Task<std::shared_ptr<DualSyncTable>> show(
        QWidget* context, std::vector<std::shared_ptr<DualSyncTable>> tables);
};

} // namespace tarnis
