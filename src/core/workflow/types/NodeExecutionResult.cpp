/*
 * Converts a run state to its text value or Chinese label, and a text value back to its state. All
 * three conversions read one table, so both directions use the same spelling.
 */
#include "workflow/types/NodeExecutionResult.h"

#include "workflow/types/EnumTable.h"

namespace tarnis::NodeExecutionStates {

namespace {

// A new state needs a row here too, since the enum alone gives it neither text nor label.
constexpr EnumRow<NodeExecutionState> kRows[] = {
    {NodeExecutionState::ready, "ready", "就绪"},
    {NodeExecutionState::running, "running", "运行中"},
    {NodeExecutionState::completed, "completed", "成功完成"},
    {NodeExecutionState::failed, "failed", "失败"},
};

} // namespace

const char* value(NodeExecutionState state)
{
    return enumRowOf(kRows, state).value;
}

const char* label(NodeExecutionState state)
{
    return enumRowOf(kRows, state).label;
}

NodeExecutionState fromValue(std::string_view text)
{
    return enumFromValue(kRows, text);
}

} // namespace tarnis::NodeExecutionStates
