#pragma once

#include "controls/LayoutPieces.h"

#include <string>

class QScrollArea;
class QTabBar;

namespace tarnis {

class TaskEditorLogic;

// The task editor's data table panel: a tab per table of the task and the records of the chosen one, local values
// beside cloud ones. Clearing a table and editing a value ask first, so they go to the screen as requests.
class TablePanel final : public RoundedContainer {
    Q_OBJECT
public:
    TablePanel(TaskEditorLogic& logic, QWidget* parent);

    // The index of the table shown, among the task's tables.
    int currentTable() const { return _currentTable; }
    // Shows the panel with the tables as they are now, or hides it when the tables are not wanted.
    void refresh();

Q_SIGNALS:
    void clearRequested();
    void valueEditRequested(const std::string& tableId, std::size_t record, const std::string& field, bool cloud);

private:
    TaskEditorLogic& _logic;
    QTabBar* _tableTabs;
    QScrollArea* _tableArea;
    int _currentTable = 0;
};

} // namespace tarnis
