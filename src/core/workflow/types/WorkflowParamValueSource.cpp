/*
 * Converts a parameter's value source to its text value or Chinese label, and a text value back to
 * its source, with one table behind all three.
 */
#include "workflow/types/WorkflowParamValueSource.h"

#include "workflow/types/EnumTable.h"

namespace tarnis::WorkflowParamValueSources {

namespace {

// The text values drop the enumerators' "from" prefix: fromNodeOutput is "nodeOutput". Renaming an
// enumerator therefore leaves the text unchanged.
constexpr EnumRow<WorkflowParamValueSource> kRows[] = {
    {WorkflowParamValueSource::fromNodeOutput, "nodeOutput", "节点输出"},
    {WorkflowParamValueSource::fromInput, "input", "手动输入"},
    {WorkflowParamValueSource::fromDataset, "dataset", "数据集"},
    {WorkflowParamValueSource::fromRuntime, "runtime", "运行时系统赋值"},
};

} // namespace

const char* value(WorkflowParamValueSource source)
{
    return enumRowOf(kRows, source).value;
}

const char* label(WorkflowParamValueSource source)
{
    return enumRowOf(kRows, source).label;
}

WorkflowParamValueSource fromValue(std::string_view text)
{
    return enumFromValue(kRows, text);
}

} // namespace tarnis::WorkflowParamValueSources
