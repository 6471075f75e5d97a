#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QUndoStack;

namespace tarnis {

// What a column of an item grid holds, and so how its cells are edited.
enum class GridCellKind {
    text, // a line of text, typed in place
    choice, // one of a few labels (`choices`), picked from a list; the edit value is the label's position
    check, // on or off, toggled by a click, Space or Enter
    action, // a remove button drawn in the cell
};

// Rows of shared items of one kind (variables, table fields) as a grid, every edit a step of an undo history: cell
// edits, added items and removed rows, which come back where they were. The items live elsewhere; the model keeps
// the list it shows and compares it with the real one on `sync`, so a change made outside redraws the rows.
class GridItemModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using Item = std::shared_ptr<void>;

    explicit GridItemModel(QObject* parent = nullptr);

    QUndoStack* undoStack() const { return _undo; }
    // A history shared with the screen; the model's own by default.
    void setUndoStack(QUndoStack* stack) { _undo = stack; }

    virtual GridCellKind kind(int column) const = 0;
    virtual QStringList choices(int column) const;
    // What is wrong with `value` for the cell, in the user's words; empty when it can be taken.
    virtual QString refusal(const QModelIndex& index, const QVariant& value) const;

    // Takes the items' list afresh when it changed outside the model, else redraws the cells.
    void sync();
    // Appends a new item as one step; its row, or -1 when there is nothing to add to.
    int addRow();
    // Removes the rows as one step; the number removed.
    int removeRowList(std::vector<int> rows);
    const Item& itemAt(int row) const { return _rows[static_cast<std::size_t>(row)]; }
    int rowOfItem(const Item& item) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

Q_SIGNALS:
    // Rows were put back by an undo (or a redo of an addition): the grid may choose them.
    void rowsRestored(const std::vector<int>& rows);

protected:
    // The items as they are now.
    virtual std::vector<Item> items() const = 0;
    virtual QString headerText(int column) const = 0;
    // What a cell shows: text for text and choice cells (the label), a tooltip for action cells.
    virtual QString cellText(const Item& item, int column) const = 0;
    virtual int choiceOf(const Item& item, int column) const;
    virtual bool checkedOf(const Item& item, int column) const;
    // A background for the whole row, or none.
    virtual QVariant rowBackground(const Item& item) const;
    // Stores an edit value already checked by `refusal` and returns a step that puts the old value back.
    virtual std::function<void()> store(const Item& item, int column, const QVariant& value) = 0;
    // Makes a new item at the end of the real list.
    virtual Item create() = 0;
    virtual void erase(const Item& item) = 0;
    virtual void insert(int position, const Item& item) = 0;
    // Runs a change of the real list without `sync` taking it for a change made outside.
    void quietly(const std::function<void()>& change);

private:
    friend class GridRemoveRows;
    friend class GridAddRow;
    friend class GridSetCell;

    void _eraseRow(int row);
    void _insertRow(int row, const Item& item);
    void _redrawRow(const Item& item);

    std::vector<Item> _rows;
    QUndoStack* _undo;
    int _quiet = 0;
};

} // namespace tarnis
