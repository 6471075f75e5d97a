#pragma once

#include <QWidget>

#include <cstddef>
#include <memory>
#include <string>

class QButtonGroup;
class QLabel;
class QStackedLayout;
class QUndoStack;

namespace tarnis {

class DualSyncTable;
class GridView;
class RecordTableModel;

// The records of a data table as a grid: a record per row, a field per column, the local or the cloud values as the
// user chooses above it. Rows are selected singly or many at once (mouse, Shift and Ctrl, the keyboard); Delete
// removes the selected records, undone with Ctrl+Z; Enter, F2 or a double click asks to edit the current cell;
// Ctrl+C copies the selection as tab-separated text.
class RecordGrid final : public QWidget {
    Q_OBJECT
public:
    explicit RecordGrid(QWidget* parent = nullptr);
    ~RecordGrid() override;

    // Shows `table` (none: empty). The undo history belongs to a table and goes when another is shown.
    void setTable(std::shared_ptr<DualSyncTable> table);
    const std::shared_ptr<DualSyncTable>& table() const;
    // Rereads the shown table, keeping the current cell, the selection where it still fits and the scroll position.
    void reload();
    bool cloud() const;
    void setCloud(bool cloud);

    GridView* view() const { return _view; }
    RecordTableModel* model() const { return _model; }
    QUndoStack* undoStack() const { return _undo; }

    // Removes the selected records as one undoable step; the number removed.
    std::size_t deleteSelected();

Q_SIGNALS:
    void editRequested(std::size_t record, const std::string& field, bool cloud);
    // A short notice for the user after deleting, undoing or copying.
    void notice(const QString& text);

private:
    void _requestEdit();
    void _copySelection();
    void _showCount();

    RecordTableModel* _model;
    GridView* _view;
    QLabel* _count;
    QLabel* _empty;
    QStackedLayout* _stack;
    QButtonGroup* _sides;
    QUndoStack* _undo;
};

} // namespace tarnis
