/*
 * Builds modal choosers from one pattern: a column of rows, each finishing the dialog with its own
 * index, and a coroutine that waits on `run` and looks that index up in the list the rows came
 * from. Rows and list must therefore keep the same order. The list sits in the coroutine's frame,
 * so it outlives the wait. A negative code or one past the end gives an empty result. The method
 * chooser falls back on the plugin chooser when it has no plugin; choosing a parameter is left to
 * `ParamSelectorDialog`.
 */
#include "controls/SelectionDialogs.h"

#include "controls/ChoiceRow.h"
#include "controls/DialogFrame.h"
#include "controls/Icons.h"
#include "controls/ParamSelectorDialog.h"
#include "controls/Theme.h"
#include "dataset/DualSyncTable.h"
#include "plugin/PluginMethod.h"
#include "plugin/PluginType.h"
#include "plugin/WorkflowPluginManager.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarnis {

namespace {

QString text(const std::optional<std::string>& value)
{
    return QString::fromStdString(value.value_or(""));
}

bool hasText(const std::optional<std::string>& value)
{
    // A value that is set but empty counts as missing, so callers use their placeholder for both.
    return value && !value->empty();
}

// A scrolling column inside a dialog's body, at most `maxHeight` high.
QVBoxLayout* scrollingColumn(DialogFrame* dialog, int maxHeight = 420)
{
    auto* scroll = new QScrollArea(dialog);
    // Lets the inner widget follow the area's width and grow with the rows that callers add after
    // this returns. Its layout is put in place before `setWidget`, as QScrollArea asks.
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(maxHeight);
    scroll->setMinimumWidth(420);
    auto* inner = new QWidget(scroll);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    scroll->setWidget(inner);
    dialog->body()->addWidget(scroll);
    return column;
}

// The item's name, or "<unnamed> (ID: <id>)" when it has none.
QString titleOf(const std::optional<std::string>& name, const char* unnamed, const std::string& id)
{
    if (hasText(name))
        return text(name);
    return QString::fromUtf8(unnamed) + QStringLiteral(" (ID: ") + QString::fromStdString(id) + QStringLiteral(")");
}

// A row that closes the dialog with `code` when chosen.
void choosesCode(ChoiceRow* row, DialogFrame* dialog, std::size_t code)
{
    // With the dialog as context the connection ends when the dialog is deleted, so the captured
    // pointer is not used after that. Codes are row indexes from 0 up, which leaves the negative
    // numbers for other outcomes.
    QObject::connect(row, &ChoiceRow::clicked, dialog, [dialog, code] { dialog->finishWith(static_cast<int>(code)); });
}

QString& lastExpandedPlugin()
{
    // One id for the whole process, shared by all calls of `show` and not stored beyond it.
    static QString id;
    return id;
}

} // namespace

QCoro::Task<std::shared_ptr<PluginMethod>> SelectionDialogs::show(QWidget* context, WorkflowPluginManager& registry)
{
    auto* dialog = new DialogFrame(context, QStringLiteral("选择插件方法"));
    auto* column = scrollingColumn(dialog);
    // A flat list over all plugins, filled in step with the rows: if the first plugin has 3
    // methods they get codes 0 to 2, and the second plugin's first method gets 3.
    std::vector<PluginMethodPtr> methods;
    const auto plugins = registry.getAllPlugins();
    for (const auto& plugin : plugins) {
        const QString pluginId = QString::fromStdString(plugin->id());
        const auto name = plugin->name();
        auto* header = new ChoiceRow(hasText(name) ? text(name) : QStringLiteral("未命名插件"),
            hasText(plugin->description) ? text(plugin->description) : QStringLiteral("无描述"), {},
            IconKind::extension, dialog);
        column->addWidget(header);
        auto* list = new QWidget(dialog);
        auto* listLayout = new QVBoxLayout(list);
        listLayout->setContentsMargins(28, 0, 0, 4);
        listLayout->setSpacing(2);
        for (const auto& method : plugin->methods) {
            auto* row = new ChoiceRow(hasText(method->name) ? text(method->name) : QStringLiteral("未命名方法"),
                hasText(method->description) ? text(method->description) : QStringLiteral("无描述"), {},
                IconKind::function, list);
            // The size before the push is the index this method is about to take.
            choosesCode(row, dialog, methods.size());
            methods.push_back(method);
            listLayout->addWidget(row);
        }
        list->setVisible(lastExpandedPlugin() == pluginId);
        column->addWidget(list);
        QObject::connect(header, &ChoiceRow::clicked, dialog, [list, pluginId] {
            // isHidden tells the list's own state, whereas isVisible would also depend on its
            // parents being shown.
            const bool open = list->isHidden();
            list->setVisible(open);
            // Only opening is remembered: collapsing an entry leaves its id in place. Opening one
            // does not close the others, so several can be open and the last one opened counts.
            if (open)
                lastExpandedPlugin() = pluginId;
        });
    }
    // Takes up the spare height, so that a few rows stay together at the top.
    column->addStretch(1);
    dialog->addButton(QStringLiteral("取消"), DialogFrame::cancelled);
    const int code = co_await dialog->run();
    if (code < 0 || static_cast<std::size_t>(code) >= methods.size())
        co_return std::shared_ptr<PluginMethod>();
    co_return methods[static_cast<std::size_t>(code)];
}

QCoro::Task<WorkflowPluginPtr> SelectionDialogs::showPluginSelectionDialog(QWidget* context)
{
    co_return co_await showPluginSelectionDialog(context, WorkflowPluginManager::instance().getAllPlugins());
}

QCoro::Task<WorkflowPluginPtr> SelectionDialogs::showPluginSelectionDialog(
    QWidget* context, std::vector<WorkflowPluginPtr> plugins)
{
    if (plugins.empty())
        co_return WorkflowPluginPtr();
    auto* dialog = new DialogFrame(context, QStringLiteral("选择插件"));
    auto* column = scrollingColumn(dialog);
    for (std::size_t i = 0; i < plugins.size(); ++i) {
        const auto& plugin = plugins[i];
        const auto name = plugin->name();
        // Without a name the title reads like "未命名插件 (ID: p1)", so several unnamed plugins can
        // still be told apart.
        auto* row = new ChoiceRow(titleOf(name, "未命名插件", plugin->id()),
            hasText(plugin->description) ? text(plugin->description) : QString(),
            QString::fromUtf8(PluginTypes::value(plugin->type)), IconKind::extension, dialog);
        choosesCode(row, dialog, i);
        column->addWidget(row);
    }
    column->addStretch(1);
    dialog->addButton(QStringLiteral("取消"), DialogFrame::cancelled);
    const int code = co_await dialog->run();
    if (code < 0 || static_cast<std::size_t>(code) >= plugins.size())
        co_return WorkflowPluginPtr();
    co_return plugins[static_cast<std::size_t>(code)];
}

QCoro::Task<std::optional<PluginWithMethod>> SelectionDialogs::showPluginMethodSelectionDialog(
    QWidget* context, WorkflowPluginPtr plugin)
{
    // Must differ from the row indexes and from `DialogFrame::cancelled`.
    constexpr int kChoosePluginAgain = -2;
    // Each pass offers the methods of one plugin. Only the wish for another plugin starts a new
    // pass; the other outcomes return.
    for (;;) {
        if (!plugin) {
            plugin = co_await showPluginSelectionDialog(context);
            if (!plugin)
                co_return std::nullopt;
        }
        const QString name = text(plugin->name());
        // This ends the whole choice: after the notice the plugin chooser does not come back.
        if (plugin->methods.empty()) {
            auto* notice = new DialogFrame(context, QStringLiteral("提示"));
            notice->body()->addWidget(new QLabel(
                QStringLiteral("插件 \"") + name + QStringLiteral("\" 没有可用方法"), notice));
            notice->addButton(QStringLiteral("确定"), 0, true);
            co_await notice->run();
            co_return std::nullopt;
        }
        auto* dialog = new DialogFrame(context, name + QStringLiteral(" - 选择方法"));
        auto* column = scrollingColumn(dialog);
        // A copy, so the codes keep pointing at the methods shown even if the plugin's list
        // changes while the dialog is open.
        const auto methods = plugin->methods;
        for (std::size_t i = 0; i < methods.size(); ++i) {
            const auto& method = methods[i];
            QString details;
            if (hasText(method->description))
                details = text(method->description) + QStringLiteral("\n");
            // With a description the version goes on a second line, as "版本: v3" for version code
            // 3; without one it stands alone.
            details += QStringLiteral("版本: v") + QString::number(method->versionCode);
            auto* row = new ChoiceRow(
                titleOf(method->name, "未命名方法", method->id()), details, {}, IconKind::function, dialog);
            choosesCode(row, dialog, i);
            column->addWidget(row);
        }
        column->addStretch(1);
        auto* again = dialog->addLeadingButton(QStringLiteral("重新选择插件"));
        QObject::connect(again, &QPushButton::clicked, dialog, [dialog] { dialog->finishWith(kChoosePluginAgain); });
        dialog->addButton(QStringLiteral("取消"), DialogFrame::cancelled);
        const int code = co_await dialog->run();
        // Tested before the range check, which would take -2 for a cancel. The null plugin makes
        // the next pass open the plugin chooser.
        if (code == kChoosePluginAgain) {
            plugin = nullptr;
            continue;
        }
        if (code < 0 || static_cast<std::size_t>(code) >= methods.size())
            co_return std::nullopt;
        co_return PluginWithMethod{plugin, methods[static_cast<std::size_t>(code)]};
    }
}

QCoro::Task<std::optional<QString>> SelectionDialogs::showParamSelectorDialog(
    QWidget* context, std::shared_ptr<WorkflowParam> root)
{
    auto* dialog = new ParamSelectorDialog(context, std::move(root));
    co_return co_await dialog->choose();
}

QCoro::Task<std::shared_ptr<DualSyncTable>> TableSelectionDialog::show(
    QWidget* context, std::vector<std::shared_ptr<DualSyncTable>> tables)
{
    auto* dialog = new DialogFrame(context, QStringLiteral("选择表"));
    // Without tables the dialog still opens, with the cancel button alone; whatever code it ends
    // with is then out of range and gives null.
    if (!tables.empty()) {
        auto* column = scrollingColumn(dialog);
        for (std::size_t i = 0; i < tables.size(); ++i) {
            auto* row =
                new ChoiceRow(titleOf(tables[i]->name(), "未命名表", tables[i]->id()), {}, {}, std::nullopt, dialog);
            choosesCode(row, dialog, i);
            column->addWidget(row);
        }
        column->addStretch(1);
    }
    dialog->addButton(QStringLiteral("取消"), DialogFrame::cancelled);
    const int code = co_await dialog->run();
    if (code < 0 || static_cast<std::size_t>(code) >= tables.size())
        co_return std::shared_ptr<DualSyncTable>();
    co_return tables[static_cast<std::size_t>(code)];
}

} // namespace tarnis
