/*
 * A table node and the enum tables behind its settings. The tables tie each enum value to its
 * saved code or text and to its display label, and the small namespaces look rows up in both
 * directions. toJson and fromJson use those saved forms, so a label can change without touching
 * stored workflows, while a code or value cannot.
 */
#include "workflow/node/WorkflowNodeTable.h"

#include "common/JsonReaders.h"
#include "workflow/EnumTable.h"

namespace tarnis {

namespace {

// The codes have gaps (0, 3, 5), so they are neither enum positions nor array indexes; convert
// through the functions below.
constexpr CodedEnumRow<TableOperator> kOperators[] = {
    {TableOperator::read, 0, "读取"},
    {TableOperator::write, 3, "写入"},
    {TableOperator::cursorReset, 5, "重置游标(指向记录第一条)"},
};

constexpr CodedEnumRow<TableReadNumberMode> kModes[] = {
    {TableReadNumberMode::one, 0, "单条读取"},
    {TableReadNumberMode::all, 5, "读取所有"},
};

constexpr EnumRow<TableOperatorDataLocation> kLocations[] = {
    {TableOperatorDataLocation::local, "local", "本地数据"},
    {TableOperatorDataLocation::cloud, "cloud", "云端数据"},
};

} // namespace

namespace TableOperators {

std::int64_t code(TableOperator op)
{
    return enumRowOf(kOperators, op).code;
}

const char* label(TableOperator op)
{
    return enumRowOf(kOperators, op).label;
}

TableOperator fromValue(std::int64_t code)
{
    return enumFromCode(kOperators, code);
}

} // namespace TableOperators

namespace TableReadNumberModes {

std::int64_t code(TableReadNumberMode mode)
{
    return enumRowOf(kModes, mode).code;
}

const char* label(TableReadNumberMode mode)
{
    return enumRowOf(kModes, mode).label;
}

TableReadNumberMode fromValue(std::int64_t code)
{
    return enumFromCode(kModes, code);
}

} // namespace TableReadNumberModes

namespace TableOperatorDataLocations {

const char* value(TableOperatorDataLocation location)
{
    return enumRowOf(kLocations, location).value;
}

const char* label(TableOperatorDataLocation location)
{
    return enumRowOf(kLocations, location).label;
}

TableOperatorDataLocation fromValue(std::string_view text)
{
    return enumFromValue(kLocations, text);
}

} // namespace TableOperatorDataLocations

WorkflowNodeTable::WorkflowNodeTable(NodeParts parts)
    : WorkflowNode(WorkflowNodeType::table, std::move(parts))
{
}

Value WorkflowNodeTable::toJson() const
{
    Value map = WorkflowNode::toJson();
    // An unbound node is written as "" rather than null; fromJson turns the empty text back into
    // no id.
    map["tableId"] = tableId.value_or("");
    map["fromOrTo"] = TableOperatorDataLocations::value(fromOrTo);
    map["operator"] = TableOperators::code(tableOperator);
    map["moveCursorAfterRead"] = moveCursorAfterRead;
    map["keyFields"] = keyFields;
    map["readNumberMode"] = TableReadNumberModes::code(readNumberMode);
    map["typeKey"] = kTypeKey; // written once more, in its place
    return map;
}

std::shared_ptr<WorkflowNodeTable> WorkflowNodeTable::fromJson(const Value& map)
{
    auto tableId = checkString(field(map, "tableId"));
    if (tableId && tableId->empty())
        tableId.reset(); // an unbound node is written with ""
    // The fallbacks passed here are "local", code 0 (read) and code 0 (single record). The
    // settings are converted before the node is made, so a failing conversion leaves no
    // half-filled node.
    const auto fromOrTo = TableOperatorDataLocations::fromValue(checkString(field(map, "fromOrTo"), "local").value());
    const auto op = TableOperators::fromValue(checkInt(field(map, "operator"), 0));
    const auto mode = TableReadNumberModes::fromValue(checkInt(field(map, "readNumberMode"), 0));

    auto node = make<WorkflowNodeTable>(normalNodeFromJson(map));
    node->tableId = std::move(tableId);
    node->fromOrTo = fromOrTo;
    node->tableOperator = op;
    // The cursor moves on after a read unless the stored value says otherwise.
    node->moveCursorAfterRead = checkBool(field(map, "moveCursorAfterRead"), true);
    node->keyFields = parseStringList(field(map, "keyFields"));
    node->readNumberMode = mode;
    return node;
}

bool WorkflowNodeTable::hasOutputParam() const
{
    // Fields left under the output parameter do not count once the operator is write or cursor
    // reset, so switching the operator is enough to hide them.
    return tableOperator == TableOperator::read && !outputParam()->subParams().empty();
}

} // namespace tarnis
