/*
 * Lets a workflow step read, write or rewind a data table owned by the current task. The node
 * keeps just the table's id, so editing and running both look the table up through the node's
 * context and fail when it cannot be found. Binding a table or changing the operator rebuilds the
 * output fields; a run then branches on the operator and works through the table or its cursor.
 * The enum tables at the top supply the stored codes and the labels.
 */
#include "node/WorkflowNodeTable.h"

#include "common/Failure.h"
#include "dataset/DualSyncTable.h"
#include "task/WorkflowContext.h"
#include "task/WorkflowTask.h"

#include "json/JsonReaders.h"
#include "workflow/types/EnumTable.h"

namespace tarnis {

namespace {

// The codes are written into saved nodes, so changing one alters what existing data means. A new
// operator needs a row here for its code and label to be found.
constexpr CodedEnumRow<TableOperator> kOperators[] = {
    {TableOperator::read, 0, "读取"},
    {TableOperator::write, 3, "写入"},
    {TableOperator::cursorReset, 5, "重置游标(指向记录第一条)"},
};

constexpr CodedEnumRow<TableReadNumberMode> kModes[] = {
    {TableReadNumberMode::one, 0, "单条读取"},
    {TableReadNumberMode::all, 5, "读取所有"},
};

// Unlike the two tables above, this one is stored by its text value, not by a number.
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
    // The three enums are converted before the node is made, so a value without a matching member
    // fails before anything is built. The fallbacks are local, read and single record.
    const auto fromOrTo = TableOperatorDataLocations::fromValue(checkString(field(map, "fromOrTo"), "local").value());
    const auto op = TableOperators::fromValue(checkInt(field(map, "operator"), 0));
    const auto mode = TableReadNumberModes::fromValue(checkInt(field(map, "readNumberMode"), 0));

    auto node = make<WorkflowNodeTable>(normalNodeFromJson(map));
    node->tableId = std::move(tableId);
    node->fromOrTo = fromOrTo;
    node->tableOperator = op;
    node->moveCursorAfterRead = checkBool(field(map, "moveCursorAfterRead"), true);
    node->keyFields = parseStringList(field(map, "keyFields"));
    node->readNumberMode = mode;
    return node;
}

bool WorkflowNodeTable::hasOutputParam() const
{
    return tableOperator == TableOperator::read && !outputParam()->subParams().empty();
}

} // namespace tarnis

namespace tarnis {

namespace {

std::shared_ptr<WorkflowTask> currentTask(const WorkflowNode& node)
{
    // Null when the node has no context or the context has no task; callers treat both as a table
    // that cannot be found.
    WorkflowContext* context = WorkflowContext::of(node);
    return context ? context->task() : nullptr;
}

} // namespace

void WorkflowNodeTable::bindTable(const std::string& id)
{
    // The id is stored before the lookup, so it stays bound even when the rebuild fails.
    tableId = id;
    _buildParams();
}

void WorkflowNodeTable::changeOperator(TableOperator op)
{
    tableOperator = op;
    _buildParams();
}

void WorkflowNodeTable::_buildParams()
{
    // These checks come before the operator test, so switching to write or cursor reset also needs
    // a bound table that exists.
    if (!tableId || tableId->empty())
        throw Failure("未绑定表");
    auto task = currentTask(*this);
    auto table = task ? task->getTableById(*tableId) : nullptr;
    if (!table)
        throw Failure("表不存在");
    if (tableOperator != TableOperator::read)
        return;
    const auto output = outputParam();
    output->valueType = DataType::typeArrayObject;
    for (const auto& field : table->fields()) {
        // Fields are matched by name, and one already present is left as it is, so a repeated
        // rebuild adds no duplicates.
        if (!output->subParamByName(field->name()))
            output->addSubParam(std::make_shared<WorkflowParam>(field->name(), field->dataType()));
    }
}

std::optional<std::string> WorkflowNodeTable::tableName() const
{
    if (!tableId)
        return std::nullopt;
    auto task = currentTask(*this);
    return task ? task->getTableNameById(*tableId) : std::nullopt;
}

std::string WorkflowNodeTable::bodyString() const
{
    // A read on a table named "orders" gives "orders,读取"; with no table name the text starts with
    // the comma.
    return tableName().value_or("") + "," + TableOperators::label(tableOperator);
}

void WorkflowNodeTable::runStep()
{
    if (!tableId || tableId->empty())
        throw Failure("未绑定数据表");
    auto task = currentTask(*this);
    auto table = task ? task->getTableById(*tableId) : nullptr;
    if (!table)
        throw Failure("数据表不存在");
    const bool cloud = fromOrTo == TableOperatorDataLocation::cloud;
    switch (tableOperator) {
    case TableOperator::read: {
        const auto count = static_cast<std::int64_t>(table->recordCount());
        // An empty table publishes an empty array, in single mode too, and leaves the cursor
        // untouched.
        if (count == 0) {
            setOutputData(Value::array());
            break;
        }
        // With 12 records, single mode asks the cursor for 1 and the other mode for 12.
        const std::int64_t number = readNumberMode == TableReadNumberMode::one ? 1 : count;
        setOutputData(table->cursor().read(cloud, moveCursorAfterRead, number));
        break;
    }
    case TableOperator::write: {
        const Value& data = inputParam()->runtimeValue;
        // Null input means there is nothing to write, so the step ends without an error.
        if (data.is_null())
            break;
        // An array is handed over as a batch and an object as one record, both with the same key
        // fields and location. A bare number or string is refused.
        if (data.is_array())
            table->addOrUpdateRecords(data, keyFields, cloud);
        else if (data.is_object())
            table->addOrUpdate(data, keyFields, cloud);
        else
            throw Failure("待写入数据的格式错误");
        break;
    }
    // The data location plays no part here. Like a write, a reset publishes no output, which
    // agrees with hasOutputParam.
    case TableOperator::cursorReset:
        table->cursor().reset();
        break;
    }
}

} // namespace tarnis
