/*
 * Ties each node action to its stored text and label through one table, which is scanned in both
 * directions. Unknown text throws, while a member without a row would fall back to the first one,
 * `run`.
 */
#include "workflow/types/NodeAction.h"

#include "workflow/types/EnumTable.h"

namespace tarnis::NodeActions {

namespace {

// `delete` is a reserved word in C++, so the member `deleteNode` differs from its stored text
// "delete".
constexpr EnumRow<NodeAction> kRows[] = {
    {NodeAction::run, "run", "独立运行"},
    {NodeAction::deleteNode, "delete", "删除"},
    {NodeAction::update, "update", "更新"},
    {NodeAction::pluginDetail, "pluginDetail", "插件详情"},
    {NodeAction::runTo, "runTo", "运行到此处"},
    {NodeAction::setBreakpoint, "setBreakpoint", "设置断点"},
    {NodeAction::clearBreakpoint, "clearBreakpoint", "取消断点"},
};

} // namespace

const char* value(NodeAction action)
{
    return enumRowOf(kRows, action).value;
}

const char* label(NodeAction action)
{
    return enumRowOf(kRows, action).label;
}

NodeAction fromValue(std::string_view text)
{
    return enumFromValue(kRows, text);
}

} // namespace tarnis::NodeActions
