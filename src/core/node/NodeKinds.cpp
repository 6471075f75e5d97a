// The table of node kinds. The questions of lower layers about kinds (WorkflowNodeTypes, WorkflowNode::newNode) are
// answered here, beside the kinds' classes, so that the node frame's own source does not depend on them.

#include "node/NodeKinds.h"

#include "common/Failure.h"
#include "node/WorkflowNodeBegin.h"
#include "node/WorkflowNodeBrowser.h"
#include "node/WorkflowNodeCondition.h"
#include "node/WorkflowNodeEnd.h"
#include "node/WorkflowNodeInput.h"
#include "node/WorkflowNodeLLM.h"
#include "node/WorkflowNodeObjectMerge.h"
#include "node/WorkflowNodeOperation.h"
#include "node/WorkflowNodePlugin.h"
#include "node/WorkflowNodeRegex.h"
#include "node/WorkflowNodeStringConcatenation.h"
#include "node/WorkflowNodeTable.h"
#include "node/WorkflowNodeVar.h"
#include "node/WorkflowNodeWaiting.h"

#include <array>
#include <iterator>
#include <string>

namespace tarnis {

namespace {

template <class T>
constexpr NodeKind kind(WorkflowNodeType type, const char* value, const char* label, bool addable = true)
{
    return {type, value, label, T::kTypeKey, addable,
        []() -> std::shared_ptr<WorkflowNode> { return WorkflowNode::make<T>(); },
        [](const Value& map) -> std::shared_ptr<WorkflowNode> { return T::fromJson(map); }};
}

using enum WorkflowNodeType;

// In the order of the add menu. The end node comes last: without it no path could be closed explicitly through
// the window.
constexpr NodeKind kKinds[] = {
    kind<WorkflowNodeBegin>(start, "start", "开始", false),
    // Unbound until a method is attached; an unbound node fails its run with "插件或方法未配置".
    kind<WorkflowNodePlugin>(plugin, "plugin", "插件"),
    kind<WorkflowNodeBrowser>(browser, "browser", "浏览器"),
    kind<WorkflowNodeTable>(table, "table", "数据表"),
    kind<WorkflowNodeVar>(varOperation, "var_operation", "变量"),
    kind<WorkflowNodeCondition>(ifCondition, "ifCondition", "IF条件"),
    kind<WorkflowNodeObjectMerge>(objectMerge, "object_merge", "对象合并"),
    kind<WorkflowNodeStringConcatenation>(strConcatenation, "str_concatenation", "字符串拼接"),
    kind<WorkflowNodeOperation>(numOperation, "num_operation", "数字运算"),
    kind<WorkflowNodeLLM>(llm, "llm", "大模型"),
    kind<WorkflowNodeInput>(userInput, "user_input", "用户输入"),
    kind<WorkflowNodeRegex>(regex, "regex", "正则表达式提取"),
    kind<WorkflowNodeWaiting>(waiting, "waiting", "等待"),
    kind<WorkflowNodeEnd>(end, "end", "结束"),
};
constexpr std::size_t kCount = std::size(kKinds);

// The row of each kind by the enumerator's value; every enumerator from 0 up has exactly one row.
constexpr auto kRowOf = [] {
    std::array<std::size_t, kCount> rows {};
    std::array<bool, kCount> seen {};
    for (std::size_t i = 0; i < kCount; ++i) {
        const auto index = static_cast<std::size_t>(kKinds[i].type);
        if (index >= kCount || seen[index])
            throw "a node kind without a row, or with two";
        seen[index] = true;
        rows[index] = i;
    }
    return rows;
}();

constexpr auto kAll = [] {
    std::array<WorkflowNodeType, kCount> types {};
    for (std::size_t i = 0; i < kCount; ++i)
        types[i] = static_cast<WorkflowNodeType>(i);
    return types;
}();

constexpr auto kAddable = [] {
    constexpr std::size_t count = [] {
        std::size_t n = 0;
        for (const auto& k : kKinds)
            n += k.addable;
        return n;
    }();
    std::array<WorkflowNodeType, count> types {};
    std::size_t at = 0;
    for (const auto& k : kKinds) {
        if (k.addable)
            types[at++] = k.type;
    }
    return types;
}();

} // namespace

std::span<const NodeKind> nodeKinds()
{
    return kKinds;
}

const NodeKind& nodeKind(WorkflowNodeType type)
{
    const auto index = static_cast<std::size_t>(type);
    if (index >= kCount)
        throw UnsupportedError("未知的节点类型 " + std::to_string(index));
    return kKinds[kRowOf[index]];
}

std::shared_ptr<WorkflowNode> WorkflowNode::newNode(WorkflowNodeType type)
{
    return nodeKind(type).make();
}

namespace WorkflowNodeTypes {

const char* value(WorkflowNodeType type)
{
    return nodeKind(type).value;
}

const char* label(WorkflowNodeType type)
{
    return nodeKind(type).label;
}

const char* classTypeKey(WorkflowNodeType type)
{
    return nodeKind(type).typeKey;
}

WorkflowNodeType fromValue(std::string_view text)
{
    for (const auto& k : kKinds) {
        if (text == k.value)
            return k.type;
    }
    throw ArgumentError("Unknown value: " + std::string(text));
}

std::span<const WorkflowNodeType> all()
{
    return kAll;
}

std::span<const WorkflowNodeType> addable()
{
    return kAddable;
}

} // namespace WorkflowNodeTypes

} // namespace tarnis
