#pragma once

#include <QTableView>

#include <vector>

class QUndoStack;

namespace tarnis {

class GridItemModel;

// The table view of the app's grids: their look, a header that stays while the rows scroll, whole rows chosen singly
// or many at once (mouse, Shift and Ctrl, the keyboard), and their keys. Delete or Backspace asks to remove the
// chosen rows; Enter or F2 edits the current cell in place when the model lets it, toggles it when it is a check
// cell, and otherwise asks for an edit; Space toggles a check cell.
class GridView final : public QTableView {
    Q_OBJECT
public:
    explicit GridView(QWidget* parent = nullptr);

    // The chosen rows, ascending; the current row when none is chosen.
    std::vector<int> chosenRows() const;
    // Ctrl+Z and Ctrl+Y (Ctrl+Shift+Z) step through `stack` while the grid has the focus; a cell being edited keeps
    // them for its own text.
    void bindUndo(QUndoStack* stack);

    // Shows the items with their cells edited in place and the model's history bound: Delete, or a row's remove
    // button, removes rows as one step, and Ctrl+Z brings them back chosen. `removedNotice` tells how many went (%1).
    void showItems(GridItemModel* model, const QString& removedNotice);
    GridItemModel* items() const { return _items; }
    // Adds an item as one step, makes its first cell current and takes the focus.
    void addItem();
    // Removes the chosen rows as one step; the number removed.
    int removeChosen();
    int removeRow(int row);
    // True while the grid itself moves the current row: removing, adding, undoing. A screen that takes the current
    // row as the user's choice ignores those moves.
    bool rearranging() const { return _rearranging > 0; }

Q_SIGNALS:
    // A short notice for the user after removing.
    void notice(const QString& text);
    void removeRequested();
    // Enter or F2 on a cell that is neither editable in place nor a check cell.
    void editRequested(const QModelIndex& index);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _removed(int count, int firstRow);
    void _choose(const std::vector<int>& rows);

    GridItemModel* _items = nullptr;
    QString _removedNotice;
    int _rearranging = 0;
};

} // namespace tarnis
