#pragma once

#include "forms/FloatingBarsPage.h"
#include "task/WorkflowTask.h"

#include <memory>

class QHBoxLayout;

namespace tarnis {

class FieldGridModel;
class GridView;
class RecordGrid;
class RoundedDropdownMenuBox;
class TaskTableEditorLogic;
class WorkflowTask;

// The table editor: the data tables of one task, and the fields and records of the selected one, edited in place.
// The task is saved when the user leaves with "退出".
class TaskTableEditorPage final : public FloatingBarsPage {
    Q_OBJECT
public:
    explicit TaskTableEditorPage(std::shared_ptr<WorkflowTask> task, QWidget* parent = nullptr);

    // Pushes the editor for `task`; true once it closed with the task saved.
    static QCoro::Task<bool> open(std::shared_ptr<WorkflowTask> task);

    TaskTableEditorLogic* logic() const { return _logic; }
    RoundedDropdownMenuBox* tableChooser() const { return _chooser; }
    GridView* fieldGrid() const { return _fields; }
    RecordGrid* recordGrid() const { return _records; }

    QCoro::Task<> deleteTable();
    QCoro::Task<> renameTable();
    QCoro::Task<> importFieldsFromPlugin();
    QCoro::Task<> exit();
    // Asks for a file and writes the selected table's records as CSV or JSON.
    QCoro::Task<> exportRecords(QPoint globalPosition);
    // Asks for a CSV, JSON Lines or JSON file, shows its first rows and the column mapping, and imports the records.
    QCoro::Task<> importRecords();
    // Asks for a new text for a field of a record of the selected table.
    QCoro::Task<> editRecordValue(std::size_t record, std::string field, bool cloud);

private:
    void _refresh();
    // The field grid as high as its rows, up to a limit past which it scrolls under its header.
    void _fitFields();

    TaskTableEditorLogic* _logic;
    QHBoxLayout* _tablesRow = nullptr;
    RoundedDropdownMenuBox* _chooser = nullptr;
    // The grids are kept across redraws, so that their undo histories and scroll positions stay; both histories
    // belong to the table shown and go when another is selected.
    FieldGridModel* _fieldModel = nullptr;
    GridView* _fields = nullptr;
    DualSyncTablePtr _fieldsTable;
    RecordGrid* _records = nullptr;
};

} // namespace tarnis
