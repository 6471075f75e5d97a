#pragma once

#include "controls/LayoutPieces.h"

#include <QPoint>

#include <string>

class QTabBar;
class QTimer;

namespace tarnis {

class RecordGrid;
class TaskEditorLogic;

// The task editor's data table panel: a tab per table of the task and the records of the chosen one in a grid.
// Clearing a table and editing a value ask first, so they go to the screen as requests.
class TablePanel final : public RoundedContainer {
    Q_OBJECT
public:
    TablePanel(TaskEditorLogic& logic, QWidget* parent);

    // The index of the table shown, among the task's tables.
    int currentTable() const { return _currentTable; }
    // Shows the panel with the tables as they are now, or hides it when the tables are not wanted.
    void refresh();
    // `refresh` for changes that may come in bursts: at once, then at most once per short pause.
    void scheduleRefresh();
    RecordGrid* grid() const { return _grid; }

Q_SIGNALS:
    void clearRequested();
    void valueEditRequested(const std::string& tableId, std::size_t record, const std::string& field, bool cloud);
    void notice(const QString& text);
    void exportRequested(const std::string& tableId, QPoint globalPosition);

private:
    TaskEditorLogic& _logic;
    QTabBar* _tableTabs;
    RecordGrid* _grid;
    QTimer* _pending;
    bool _dirty = false;
    int _currentTable = 0;
};

} // namespace tarnis
