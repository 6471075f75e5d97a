/*
 * Answers questions about node kinds from a constant table holding each kind's text value, Chinese
 * label and type key. Lookups by kind index the table directly, while the lookup by text scans it.
 * A second constant array lists the kinds for callers that walk through them.
 */
#include "workflow/types/WorkflowNodeType.h"

#include "common/Failure.h"

#include <string>

namespace tarnis::WorkflowNodeTypes {

namespace {

struct Row {
    WorkflowNodeType type;
    const char* value;
    const char* label;
    const char* typeKey;
};

// Row order must match the enum, because row() uses the enumerator's value as the index. A row
// inserted in the middle would shift the answers for every kind after it.
constexpr Row kRows[] = {
    {WorkflowNodeType::start, "start", "开始", "480a41ad-e6e7-4706-8a8f-47593935095a"},
    {WorkflowNodeType::end, "end", "结束", "7c4acab4-ad0f-42fb-812f-d0191f964518"},
    {WorkflowNodeType::plugin, "plugin", "插件", "c17e4b8c-e065-4f0a-aebf-50b643b9b470"},
    {WorkflowNodeType::browser, "browser", "浏览器", "0da8ad53-de98-440e-b035-ae378bd80d47"},
    {WorkflowNodeType::table, "table", "数据表", "719fd4d4-35fc-4078-b25b-bcd4f5e1184f"},
    {WorkflowNodeType::varOperation, "var_operation", "变量", "05b6be14-dc8b-443c-8ea2-1467e7b2f9a3"},
    {WorkflowNodeType::ifCondition, "ifCondition", "IF条件", "9e1ebe77-2f68-4f3d-93df-9a74ec63ccb8"},
    {WorkflowNodeType::objectMerge, "object_merge", "对象合并", "a3de2f8d-dd65-455c-b81c-db91118025cc"},
    {WorkflowNodeType::strConcatenation, "str_concatenation", "字符串拼接", "7942dc48-d7a3-41f5-b4e7-4c184de5aa77"},
    {WorkflowNodeType::numOperation, "num_operation", "数字运算", "eeb99ab4-b931-4d89-8b5d-1c5c0b4f2f04"},
    {WorkflowNodeType::llm, "llm", "大模型", "17fbd1a4-75b8-4f58-9bca-5ffd0d1cfeec"},
    {WorkflowNodeType::userInput, "user_input", "用户输入", "637706e9-0c5b-4b30-8d69-b0b2f1889f15"},
    {WorkflowNodeType::regex, "regex", "正则表达式提取", "d0a6005d-e109-4143-bfc8-1e4e4f1a59bf"},
    {WorkflowNodeType::waiting, "waiting", "等待", "7c9d17eb-c372-48e4-8075-dc990e7831c9"},
};

// Kept separately from kRows, so a new kind has to be added to both arrays.
constexpr WorkflowNodeType kAll[] = {WorkflowNodeType::start, WorkflowNodeType::end, WorkflowNodeType::plugin,
    WorkflowNodeType::browser, WorkflowNodeType::table, WorkflowNodeType::varOperation, WorkflowNodeType::ifCondition,
    WorkflowNodeType::objectMerge, WorkflowNodeType::strConcatenation, WorkflowNodeType::numOperation,
    WorkflowNodeType::llm, WorkflowNodeType::userInput, WorkflowNodeType::regex, WorkflowNodeType::waiting};

// Expects a declared enumerator; the index is not checked. For example, browser has value 3 and
// selects the fourth row.
const Row& row(WorkflowNodeType type)
{
    return kRows[static_cast<int>(type)];
}

} // namespace

const char* value(WorkflowNodeType type)
{
    return row(type).value;
}

const char* label(WorkflowNodeType type)
{
    return row(type).label;
}

const char* classTypeKey(WorkflowNodeType type)
{
    return row(type).typeKey;
}

WorkflowNodeType fromValue(std::string_view text)
{
    // The match is exact and case-sensitive, and spellings vary between rows: "ifCondition" is
    // found, while "if_condition" reaches the throw.
    for (const auto& r : kRows) {
        if (text == r.value)
            return r.type;
    }
    throw ArgumentError("Unknown value: " + std::string(text));
}

// The span views a static array, so it stays valid for the whole program and callers need not copy
// it.
std::span<const WorkflowNodeType> all()
{
    return kAll;
}

} // namespace tarnis::WorkflowNodeTypes
