#pragma once

#include "json/Value.h"
#include "dataset/DualSyncTable.h"
#include "dataset/TableImport.h"
#include "dataset/TableSqlite.h"
#include "plugin/WorkflowPlugin.h"
#include "task/WorkflowTask.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tarnis {

class WorkflowParam;

// Controller of the table editor: the tables of one task, edited in place, and the selected one. It never touches
// a widget; `changed` asks the screen to redraw. Saving failures reach the caller as Failures.
class TaskTableEditorLogic final : public QObject {
    Q_OBJECT
public:
    explicit TaskTableEditorLogic(std::shared_ptr<WorkflowTask> task, QObject* parent = nullptr);

    const std::shared_ptr<WorkflowTask>& task() const { return _task; }
    const DualSyncTablePtr& selectedTable() const { return _selected; }
    void selectTable(const std::string& tableId);

    // A table named "新建表", selected.
    void addTable();
    // Removes the selected table, selects the first remaining one and saves the task.
    void removeSelectedTable();
    // Nothing happens without a selected table.
    void renameSelectedTable(const std::string& name);

    // Appends "new_field_<count + 1>" of type string to the selected table; null without one.
    std::shared_ptr<DataField> addField();
    void removeField(std::size_t index);
    // Puts a removed field back at `index` of the selected table (the end when it has fewer fields now).
    void insertField(std::size_t index, const std::shared_ptr<DataField>& field);
    // Renames a field of the selected table. A blank name, or one that another field of the table has, is refused:
    // the field keeps its name and the problem comes back in the user's words (empty when the name was taken).
    std::string setFieldName(std::size_t index, const std::string& name);
    // What `setFieldName` would refuse the name for; empty when it would take it.
    std::string fieldNameProblem(std::size_t index, const std::string& name) const;
    void setFieldDescription(std::size_t index, const std::string& description);
    void setFieldType(std::size_t index, DataType type);
    void setFieldPrimaryKey(std::size_t index, bool primary);

    // The input parameters a sample call of `method` starts from: a deep copy of its input root, defaults resolved.
    static std::shared_ptr<WorkflowParam> prepareSampleInputs(const PluginMethodPtr& method);
    // Calls the method for a sample result; nothing when the call fails or gives no data.
    static QCoro::Task<std::optional<Value>> callForSample(
        WorkflowPluginPtr plugin, PluginMethodPtr method, std::vector<std::shared_ptr<WorkflowParam>> params);
    // Appends to the selected table the fields derived from the data at `path` of `sample` (the whole sample for
    // the empty path); false when there is no table or no data there.
    bool importFields(const Value& sample, const std::string& path);

    // Saves the task; fails with the store's failure.
    void save();
    // The selected table's records, written atomically to `path`; fails naming the file, or without a table.
    void exportCsv(const std::string& path) const;
    void exportJson(const std::string& path) const;
    void exportXlsx(const std::string& path) const;
    // Adds the records to the database at `path`, updating those whose key values it already holds.
    SqliteExportCounts exportSqlite(const std::string& path) const;
    // Writes the rows into the selected table's records by the mapping; rows it refuses are left out whole and told
    // with the file's bad rows. Fails without a table.
    ImportOutcome importRecords(const ImportRows& rows, const std::vector<ColumnMapping>& mappings);
    // Sets a field of a record of the selected table to a text, as the user typed it; nothing without a table or
    // past its last record.
    void setRecordValue(std::size_t record, const std::string& field, const std::string& text, bool cloud);

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<DataField> _field(std::size_t index) const;

    std::shared_ptr<WorkflowTask> _task;
    DualSyncTablePtr _selected;
};

} // namespace tarnis
