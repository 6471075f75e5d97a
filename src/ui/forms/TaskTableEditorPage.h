#pragma once

#include "forms/FloatingBarsPage.h"

#include <memory>

class QHBoxLayout;

namespace tarnis {

class RoundedDropdownMenuBox;
class TaskTableEditorLogic;
class WorkflowTask;

// The table editor: the data tables of one task, and the fields of the selected one, edited in place. The task is
// saved when the user leaves with "退出".
class TaskTableEditorPage final : public FloatingBarsPage {
    Q_OBJECT
public:
    explicit TaskTableEditorPage(std::shared_ptr<WorkflowTask> task, QWidget* parent = nullptr);

    // Pushes the editor for `task`; true once it closed with the task saved.
    static QCoro::Task<bool> open(std::shared_ptr<WorkflowTask> task);

    TaskTableEditorLogic* logic() const { return _logic; }
    RoundedDropdownMenuBox* tableChooser() const { return _chooser; }
    QList<QWidget*> fieldRows() const;

    QCoro::Task<> deleteTable();
    QCoro::Task<> renameTable();
    QCoro::Task<> importFieldsFromPlugin();
    QCoro::Task<> exit();
    // Asks for a file and writes the selected table's records as CSV or JSON.
    QCoro::Task<> exportRecords(QPoint globalPosition);
    // Asks for a CSV, JSON Lines or JSON file, shows its first rows and the column mapping, and imports the records.
    QCoro::Task<> importRecords();

private:
    void _refresh();

    TaskTableEditorLogic* _logic;
    QHBoxLayout* _tablesRow = nullptr;
    RoundedDropdownMenuBox* _chooser = nullptr;
};

} // namespace tarnis
