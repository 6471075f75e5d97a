/*
 * Converts an output parameter's role to its integer code or Chinese label, and a code back to its
 * role, all through one table.
 */
#include "workflow/types/OutputParamRole.h"

#include "workflow/types/EnumTable.h"

namespace tarnis::OutputParamRoles {

namespace {

// Codes are not enumerator positions: lastPage is at position 2 but has code 4, so casting between
// the two would give wrong roles.
constexpr CodedEnumRow<OutputParamRole> kRows[] = {
    {OutputParamRole::normal, 0, "无特殊作用"},
    {OutputParamRole::currentPage, 2, "翻页控制：当前页页码"},
    {OutputParamRole::lastPage, 4, "翻页控制：最后一页页码"},
    {OutputParamRole::userData, 6, "用户数据"},
};

} // namespace

std::int64_t code(OutputParamRole role)
{
    return enumRowOf(kRows, role).code;
}

const char* label(OutputParamRole role)
{
    return enumRowOf(kRows, role).label;
}

OutputParamRole fromValue(std::int64_t code)
{
    return enumFromCode(kRows, code);
}

} // namespace tarnis::OutputParamRoles
