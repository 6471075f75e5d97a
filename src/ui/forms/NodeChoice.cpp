/*
 * Turns a kind or a palette pick into a workflow node, by two routes. The palette route packs a
 * kind and up to two ids into each entry's value, and unpacks the picked value later to look the
 * plugin method up again. The menu route asks with dialogs, awaiting each answer. Both routes end
 * in the same helpers for nodes bound to a method or a table, and leave the other kinds to
 * TaskEditorLogic. The finished node is only returned; putting it into the task is left to the
 * caller.
 */
#include "forms/NodeChoice.h"

#include "common/Failure.h"
#include "controls/MessageUtil.h"
#include "controls/SelectionDialogs.h"
#include "dataset/DualSyncTable.h"
#include "forms/PluginMethodListPage.h"
#include "forms/TaskEditorLogic.h"
#include "forms/TaskTableEditorPage.h"
#include "node/WorkflowNodePlugin.h"
#include "node/WorkflowNodeTable.h"
#include "plugin/PluginMethod.h"
#include "plugin/WorkflowPlugin.h"
#include "plugin/WorkflowPluginManager.h"
#include "task/WorkflowTask.h"
#include "workflow/element/WorkflowNode.h"
#include "workflow/types/WorkflowNodeType.h"

#include <QPointer>

namespace tarnis::NodeChoice {

namespace {

// A plugin or browser node on one method of one plugin, named as the add menu names it.
WorkflowNodePtr methodNode(WorkflowNodeType type, const WorkflowPlugin& plugin, const PluginMethod& method)
{
    // The cast result is used without a null check, so the kind passed in must be plugin or
    // browser.
    auto node = std::dynamic_pointer_cast<WorkflowNodePlugin>(WorkflowNode::newNode(type));
    node->attachPluginMethod(method.id(), plugin.id());
    // A plugin "Shop" with a method "list" gives "Shop/list", while the same method on a browser
    // node gives just "list". A missing name counts as empty text.
    node->name = type == WorkflowNodeType::browser
        ? method.name.value_or("")
        : plugin.name().value_or("") + "/" + method.name.value_or("");
    return node;
}

// The node refers to the table by id and gets a fixed label, not the table's own name. The id is
// not checked here against the task's tables.
WorkflowNodePtr tableNode(const std::string& tableId)
{
    auto node = std::dynamic_pointer_cast<WorkflowNodeTable>(WorkflowNode::newNode(WorkflowNodeType::table));
    node->bindTable(tableId);
    node->name = "数据表";
    return node;
}

// Asks whether to make what is missing before a node can use it; true on the answer that makes it (Enter).
QCoro::Task<bool> offerToMake(QWidget* context, QString message, QString yes)
{
    // The number in each pair is what the dialog hands back for that button. Only 1 counts as
    // consent below, so any other result means no.
    std::vector<std::pair<int, QString>> answers;
    answers.emplace_back(0, QString::fromUtf8("取消"));
    answers.emplace_back(1, std::move(yes));
    QString title = QString::fromUtf8("提示");
    auto asking = MessageUtil::showChoiceDialog(context, std::move(title), std::move(message), std::move(answers), 1);
    const auto answer = co_await std::move(asking);
    co_return answer == 1;
}

// What a palette entry stands for: a kind, or a kind already bound to a method or a table.
QVariant paletteValue(WorkflowNodeType type, const std::string& first = {}, const std::string& second = {})
{
    // The positions are a contract with fromPalette: the kind as an int, then the plugin or table
    // id, then the method id. A plain kind leaves both ids empty, and a table leaves the last one
    // empty.
    return QVariantList {static_cast<int>(type), QString::fromStdString(first), QString::fromStdString(second)};
}

// The kinds that need a target, a method or a table, before their node can be made.
bool bound(WorkflowNodeType type)
{
    return type == WorkflowNodeType::plugin || type == WorkflowNodeType::browser || type == WorkflowNodeType::table;
}

} // namespace

// Entries carry ids rather than pointers, so a list that stays open while plugins change holds
// nothing stale but text.
std::vector<SearchEntry> paletteEntries(const WorkflowTask& task)
{
    std::vector<SearchEntry> entries;
    // These entries have no ids, so a plugin, browser or table kind picked here comes back from
    // fromPalette without a node.
    for (WorkflowNodeType type : WorkflowNodeTypes::addable())
        entries.push_back({nodeTypeIcon(type), QString::fromUtf8(WorkflowNodeTypes::label(type)), {}, paletteValue(type)});
    auto& plugins = WorkflowPluginManager::instance();
    const auto browser = plugins.browserPlugin();
    if (browser) {
        for (const auto& method : browser->methods)
            entries.push_back({IconKind::globe, QString::fromStdString(method->name.value_or("")),
                QStringLiteral("浏览器"), paletteValue(WorkflowNodeType::browser, browser->id(), method->id())});
    }
    for (const auto& plugin : plugins.getAllPlugins()) {
        // The browser plugin's methods were listed above as browser nodes; without this skip they
        // would appear a second time as plugin nodes.
        if (browser && plugin->id() == browser->id())
            continue;
        for (const auto& method : plugin->methods)
            entries.push_back({IconKind::extension, QString::fromStdString(method->name.value_or("")),
                QString::fromStdString(plugin->name().value_or("")),
                paletteValue(WorkflowNodeType::plugin, plugin->id(), method->id())});
    }
    for (const auto& table : task.tables())
        entries.push_back({IconKind::table, QString::fromStdString(table->name().value_or("")), QStringLiteral("数据表"),
            paletteValue(WorkflowNodeType::table, table->id())});
    return entries;
}

PaletteChoice fromPalette(const QVariant& chosen)
{
    // A value that is no list gives an empty one, and value() returns a default for a missing
    // position, so short input reads as kind 0 with empty ids instead of going out of range.
    const QVariantList parts = chosen.toList();
    const auto type = static_cast<WorkflowNodeType>(parts.value(0).toInt());
    const std::string first = parts.value(1).toString().toStdString();
    const std::string second = parts.value(2).toString().toStdString();
    if (!bound(type))
        return {type, TaskEditorLogic::createNode(type)};
    // A bound kind without an id is the general entry for that kind. The null node tells the
    // caller to ask for the target.
    if (first.empty())
        return {type, nullptr};
    if (type == WorkflowNodeType::table)
        return {type, tableNode(first)};
    const auto plugin = WorkflowPluginManager::instance().getPlugin(first);
    if (plugin) {
        // The method is searched by id in the plugin as it is now, not as it was when the entry
        // was built.
        for (const auto& method : plugin->methods) {
            if (method->id() == second)
                return {type, methodNode(type, *plugin, *method)};
        }
    }
    // Reached both when the plugin is gone and when it no longer has the method.
    throw Failure("未找到插件");
}

QCoro::Task<std::shared_ptr<WorkflowNode>> choose(
    QWidget* context, std::shared_ptr<WorkflowTask> task, WorkflowNodeType type)
{
    // The widget can be destroyed while a dialog is awaited, which sets this pointer to null. It
    // is checked after an await before the context is used again or a node is returned.
    QPointer<QWidget> alive(context);
    auto& plugins = WorkflowPluginManager::instance();
    switch (type) {
    case WorkflowNodeType::plugin: {
        // The browser plugin is part of this count but cannot serve a plugin node. With it
        // present, a size of 1 means there is nothing to pick; without it, only 0 does.
        if (plugins.getAllPlugins().size() <= (plugins.browserPlugin() ? 1u : 0u)) {
            // Nothing to choose from yet: offer the screen where plugins are made instead of an empty list.
            // Arguments are built before the co_await: g++ 12 mishandles temporaries inside a co_await expression.
            QString message = QStringLiteral("还没有 HTTP 插件。插件把网站的接口变成节点，现在去新建一个吗？");
            QString yes = QStringLiteral("去新建插件");
            auto asking = offerToMake(context, std::move(message), std::move(yes));
            const bool create = co_await std::move(asking);
            if (alive && create)
                co_await PluginMethodListPage::open();
            // No node results even if a plugin was just made; the user adds the node again
            // afterwards.
            co_return WorkflowNodePtr();
        }
        auto method = co_await SelectionDialogs::show(context, plugins);
        if (!alive || !method)
            co_return WorkflowNodePtr();
        // The dialog returns only the method, so its plugin is looked up by id, and a failed
        // lookup is reported as an error rather than as a declined choice.
        auto plugin = plugins.getPlugin(method->pluginId);
        if (!plugin)
            throw Failure("未找到插件");
        co_return methodNode(type, *plugin, *method);
    }
    case WorkflowNodeType::browser: {
        auto chosen = co_await SelectionDialogs::showPluginMethodSelectionDialog(context, plugins.browserPlugin());
        // A choice lacking either half is treated like a cancelled dialog.
        if (!alive || !chosen || !chosen->method || !chosen->plugin)
            co_return WorkflowNodePtr();
        co_return methodNode(type, *chosen->plugin, *chosen->method);
    }
    case WorkflowNodeType::table: {
        if (task->tables().empty()) {
            QString message = QStringLiteral("这个任务还没有数据表。数据表节点读写任务里的表，现在新建一个吗？");
            QString yes = QStringLiteral("新建数据表");
            auto asking = offerToMake(context, std::move(message), std::move(yes));
            const bool create = co_await std::move(asking);
            if (!alive || !create)
                co_return WorkflowNodePtr();
            co_await TaskTableEditorPage::open(task);
            // The tables are read again because the user may leave the table screen without making
            // one. If there is one now, the normal selection follows.
            if (!alive || task->tables().empty())
                co_return WorkflowNodePtr();
        }
        auto table = co_await TableSelectionDialog::show(context, task->tables());
        if (!alive || !table)
            co_return WorkflowNodePtr();
        co_return tableNode(table->id());
    }
    default:
        // The remaining kinds have no target to ask for, so they are made without any dialog.
        co_return TaskEditorLogic::createNode(type);
    }
}

} // namespace tarnis::NodeChoice
