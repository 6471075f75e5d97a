/*
 * Edits the tables of one task in place and turns them into files or fills them from samples and
 * imported rows. The edits act on the selected table, and `_field` turns a field index into a
 * field or null, so an edit without a table or with a stale index changes nothing. Exports and
 * record imports throw instead. Edits stay in memory until `save`, except that removing a table
 * saves at once. A sample import runs in order: `prepareSampleInputs`, `callForSample`, then
 * `importFields` with the result.
 */
#include "forms/TaskTableEditorLogic.h"

#include "json/DataPath.h"
#include "common/Failure.h"
#include "dataset/TableExport.h"
#include "plugin/PluginExecutorFactory.h"
#include "task/WorkflowTask.h"
#include "workflow/param/WorkflowParam.h"

#include <QString>

#include <algorithm>

namespace tarnis {

TaskTableEditorLogic::TaskTableEditorLogic(std::shared_ptr<WorkflowTask> task, QObject* parent)
    : QObject(parent)
    , _task(std::move(task))
{
    // A task without tables leaves the selection null, which is why the methods below test it
    // first.
    if (!_task->tables().empty())
        _selected = _task->tables().front();
}

void TaskTableEditorLogic::selectTable(const std::string& tableId)
{
    // An unknown id keeps the current selection, yet `changed` is still emitted.
    if (auto table = _task->getTableById(tableId))
        _selected = table;
    Q_EMIT changed();
}

void TaskTableEditorLogic::addTable()
{
    _selected = _task->newTable();
    Q_EMIT changed();
}

void TaskTableEditorLogic::removeSelectedTable()
{
    if (!_selected)
        return;
    _task->removeTable(_selected->id());
    // Read after the removal, since before it the front table could be the one being removed.
    _selected = _task->tables().empty() ? nullptr : _task->tables().front();
    Q_EMIT changed();
    // Comes last, so if saving throws, the table is already gone from memory and the screen has
    // been told.
    _task->save();
}

void TaskTableEditorLogic::renameSelectedTable(const std::string& name)
{
    if (!_selected)
        return;
    _selected->setName(name);
    Q_EMIT changed();
}

std::shared_ptr<DataField> TaskTableEditorLogic::addField()
{
    if (!_selected)
        return nullptr;
    auto& fields = _selected->fields();
    auto field = std::make_shared<DataField>("new_field_" + std::to_string(fields.size() + 1));
    fields.push_back(field);
    Q_EMIT changed();
    return field;
}

std::shared_ptr<DataField> TaskTableEditorLogic::_field(std::size_t index) const
{
    if (!_selected || index >= _selected->fields().size())
        return nullptr;
    return _selected->fields()[index];
}

void TaskTableEditorLogic::removeField(std::size_t index)
{
    if (!_field(index))
        return;
    auto& fields = _selected->fields();
    fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(index));
    Q_EMIT changed();
}

void TaskTableEditorLogic::insertField(std::size_t index, const std::shared_ptr<DataField>& field)
{
    if (!_selected)
        return;
    auto& fields = _selected->fields();
    // The clamp keeps the iterator within the list: index 5 with 3 fields becomes 3, the end.
    fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(std::min(index, fields.size())), field);
    Q_EMIT changed();
}

std::string TaskTableEditorLogic::fieldNameProblem(std::size_t index, const std::string& name) const
{
    const auto field = _field(index);
    if (!field)
        return {};
    // Trimming serves this test alone; the name is compared and stored with its spaces.
    if (QString::fromStdString(name).trimmed().isEmpty())
        return "字段名不能为空";
    for (const auto& other : _selected->fields()) {
        // Comparing pointers skips the field itself, so giving it its present name again is
        // accepted.
        if (other != field && other->name() == name)
            return "已有名为“" + name + "”的字段";
    }
    return {};
}

std::string TaskTableEditorLogic::setFieldName(std::size_t index, const std::string& name)
{
    const auto field = _field(index);
    if (!field)
        return {};
    if (std::string problem = fieldNameProblem(index, name); !problem.empty())
        return problem;
    // No `changed` here, nor for the description or primary key, so the caller shows the new value
    // itself.
    field->setName(name);
    return {};
}

void TaskTableEditorLogic::setFieldDescription(std::size_t index, const std::string& description)
{
    if (auto field = _field(index))
        field->setDescription(description);
}

void TaskTableEditorLogic::setFieldType(std::size_t index, DataType type)
{
    if (auto field = _field(index))
        field->setDataType(type);
    Q_EMIT changed();
}

void TaskTableEditorLogic::setFieldPrimaryKey(std::size_t index, bool primary)
{
    if (auto field = _field(index))
        field->setPrimaryKey(primary);
}

std::shared_ptr<WorkflowParam> TaskTableEditorLogic::prepareSampleInputs(const PluginMethodPtr& method)
{
    auto inputs = method->inputParam->duplicate();
    // Defaults are resolved on the copy, leaving the method's own parameters as they were.
    PluginMethod::resolveParams(inputs->subParams());
    return inputs;
}

// The arguments are taken by value because the coroutine must still own them after it suspends at
// `co_await`.
QCoro::Task<std::optional<Value>> TaskTableEditorLogic::callForSample(
    WorkflowPluginPtr plugin, PluginMethodPtr method, std::vector<std::shared_ptr<WorkflowParam>> params)
{
    std::optional<Value> sample;
    try {
        auto executor = PluginExecutorFactory::createExecutor(plugin->type);
        const PluginCallResult result = co_await executor->execute(method, std::move(params), plugin);
        // An executor may answer with a bare value, taken as it is, or with an `ExecutionResult`,
        // whose data counts on success; anything else leaves the sample empty.
        if (const Value* response = std::get_if<Value>(&result)) {
            sample = *response;
        } else if (const auto* outcome = std::get_if<ExecutionResult>(&result); outcome && outcome->isSuccess()) {
            sample = outcome->data;
        }
    } catch (const std::exception&) {
        // A failed sample call gives no sample; the import just ends.
    }
    co_return sample;
}

bool TaskTableEditorLogic::importFields(const Value& sample, const std::string& path)
{
    if (!_selected)
        return false;
    const Value data = path.empty() ? sample : parseDataFromPath(sample, path);
    // Checked before the table is touched, so a path that yields null adds no fields and emits
    // nothing.
    if (data.is_null())
        return false;
    _selected->parseRawDataToDataFields(data);
    Q_EMIT changed();
    return true;
}

void TaskTableEditorLogic::save()
{
    _task->save();
}

void TaskTableEditorLogic::exportCsv(const std::string& path) const
{
    // Throws where the edits return quietly, because a silent return would look like a finished
    // export.
    if (!_selected)
        throw Failure("请选择表");
    exportTableToCsv(*_selected, path);
}

void TaskTableEditorLogic::exportJson(const std::string& path) const
{
    if (!_selected)
        throw Failure("请选择表");
    exportTableToJson(*_selected, path);
}

void TaskTableEditorLogic::exportXlsx(const std::string& path) const
{
    if (!_selected)
        throw Failure("请选择表");
    exportTableToXlsx(*_selected, path);
}

SqliteExportCounts TaskTableEditorLogic::exportSqlite(const std::string& path) const
{
    if (!_selected)
        throw Failure("请选择表");
    return exportTableToSqlite(*_selected, path);
}

ImportOutcome TaskTableEditorLogic::importRecords(const ImportRows& rows, const std::vector<ColumnMapping>& mappings)
{
    if (!_selected)
        throw Failure("请选择表");
    // Emits no `changed`, so the caller has to redraw the records after an import.
    return importRows(*_selected, rows, mappings);
}

void TaskTableEditorLogic::setRecordValue(std::size_t record, const std::string& field, const std::string& text, bool cloud)
{
    // Record indexes start at 0: with 3 records, 2 is the last one accepted.
    if (!_selected || record >= _selected->recordCount())
        return;
    const auto target = _selected->recordAt(record);
    if (cloud)
        target->setCloudFieldValue(field, text);
    else
        target->setLocalFieldValue(field, text);
}

} // namespace tarnis
