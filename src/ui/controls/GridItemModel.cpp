/*
 * Turns grid edits into undo commands and keeps the rows on show in step with a list that derived
 * models supply. addRow, removeRowList and setData push a command, and QUndoStack::push runs its
 * redo at once, so the change is made by the time push returns. Commands change the real list
 * through the virtual hooks inside quietly, then tell the views themselves. Changes from outside
 * come in through sync, which rereads items() but does nothing while _quiet is above zero.
 * Commands hold shared items, so undoing a removal brings back the same object.
 */
#include "controls/GridItemModel.h"

#include "controls/Theme.h"

#include <QUndoStack>

#include <algorithm>

namespace tarnis {

// A cell edit; the model hands back how to undo it each time it stores the value.
class GridSetCell final : public QUndoCommand {
public:
    GridSetCell(GridItemModel* model, GridItemModel::Item item, int column, QVariant value)
        : QUndoCommand(QStringLiteral("修改"))
        , _model(model)
        , _item(std::move(item))
        , _column(column)
        , _value(std::move(value))
    {
    }

    void redo() override
    {
        // Each run stores afresh and replaces _revert, so undo goes back to what the cell held
        // just before the latest run.
        _model->quietly([&] { _revert = _model->store(_item, _column, _value); });
        // A sync set off by the store returns early inside quietly, so the redraw has to be sent
        // from here.
        _model->_redrawRow(_item);
    }

    void undo() override
    {
        // Calling an empty std::function throws, so a store that returned no step is passed over.
        if (_revert)
            _model->quietly(_revert);
        _model->_redrawRow(_item);
    }

private:
    // A plain pointer: the model has to be alive whenever the stack runs this command.
    GridItemModel* _model;
    // The item, not its row number, since rows can shift between runs; _redrawRow looks the row up
    // again.
    GridItemModel::Item _item;
    int _column;
    QVariant _value;
    std::function<void()> _revert;
};

// Rows removed together come back together, each where it was.
class GridRemoveRows final : public QUndoCommand {
public:
    GridRemoveRows(GridItemModel* model, std::vector<int> rows)
        : QUndoCommand(QStringLiteral("删除"))
        , _model(model)
        , _rows(std::move(rows))
    {
    }

    void redo() override
    {
        _removed.clear();
        // Highest row first, so an erase does not shift the rows still to go: for 1 and 3, row 3
        // goes, and row 1 is still row 1.
        for (auto it = _rows.rbegin(); it != _rows.rend(); ++it) {
            // A redo may meet a shorter list than the first run did; rows past its end are
            // skipped.
            if (*it >= _model->rowCount())
                continue;
            _removed.emplace_back(*it, _model->itemAt(*it));
            _model->_eraseRow(*it);
        }
    }

    void undo() override
    {
        std::vector<int> restored;
        // Walks _removed backwards, so lowest row first: with 1 back in place, 3 is again the
        // right position for the second item.
        for (auto it = _removed.rbegin(); it != _removed.rend(); ++it) {
            // If the list has shrunk meanwhile, the item goes to the end instead of past it.
            const int row = std::min(it->first, _model->rowCount());
            _model->_insertRow(row, it->second);
            restored.push_back(row);
        }
        Q_EMIT _model->rowsRestored(restored);
    }

    // What the latest redo really took out, which can be fewer rows than were asked for.
    int count() const { return static_cast<int>(_removed.size()); }

private:
    GridItemModel* _model;
    std::vector<int> _rows;
    std::vector<std::pair<int, GridItemModel::Item>> _removed; // descending rows
};

// The first redo creates the item; later ones put that same item back, so commands further up the
// history that hold it still match.
class GridAddRow final : public QUndoCommand {
public:
    // `row` learns the new row when the command first runs (the stack drops the command when there was nothing to
    // add to).
    GridAddRow(GridItemModel* model, int* row)
        : QUndoCommand(QStringLiteral("新增"))
        , _model(model)
        , _firstRow(row)
    {
    }

    void redo() override
    {
        if (!_item) {
            _row = _model->rowCount();
            _model->quietly([&] { _item = _model->create(); });
            if (!_item) {
                setObsolete(true);
                return;
            }
            // Not _insertRow: create has already put the item into the real list, and the insert
            // hook would add it a second time. Only the shown rows are left to extend.
            _model->beginInsertRows({}, _row, _row);
            _model->_rows.insert(_model->_rows.begin() + _row, _item);
            _model->endInsertRows();
            *_firstRow = _row;
            return;
        }
        _row = std::min(_row, _model->rowCount());
        _model->_insertRow(_row, _item);
        Q_EMIT _model->rowsRestored({_row});
    }

    void undo() override
    {
        // Looked up by item because its row may have changed; -1 means it is no longer shown and
        // there is nothing to erase.
        const int row = _model->rowOfItem(_item);
        if (row >= 0)
            _model->_eraseRow(row);
    }

private:
    GridItemModel* _model;
    // Points at a local variable of addRow, so it may be written only during the push. Later redos
    // find _item set and never reach that write.
    int* _firstRow;
    GridItemModel::Item _item;
    int _row = 0;
};

GridItemModel::GridItemModel(QObject* parent)
    : QAbstractTableModel(parent)
    , _undo(new QUndoStack(this))
{
}

QStringList GridItemModel::choices(int) const
{
    return {};
}

QString GridItemModel::refusal(const QModelIndex&, const QVariant&) const
{
    return {};
}

// -1 stands for no label chosen; a model with choice columns overrides this.
int GridItemModel::choiceOf(const Item&, int) const
{
    return -1;
}

bool GridItemModel::checkedOf(const Item&, int) const
{
    return false;
}

QVariant GridItemModel::rowBackground(const Item&) const
{
    return {};
}

void GridItemModel::quietly(const std::function<void()>& change)
{
    // A counter, not a flag, so that nested calls keep sync muted until the outermost one ends.
    // The catch lowers it again when the change throws; otherwise sync would stay muted for good.
    ++_quiet;
    try {
        change();
    } catch (...) {
        --_quiet;
        throw;
    }
    --_quiet;
}

void GridItemModel::sync()
{
    if (_quiet > 0)
        return;
    std::vector<Item> now = items();
    // Shared pointers compare by address, so this notices items added, removed or reordered, but
    // not changed fields; those get the plain redraw below, which spares the views a reset.
    if (now != _rows) {
        beginResetModel();
        _rows = std::move(now);
        endResetModel();
        return;
    }
    // With no rows there is no valid index to report.
    if (!_rows.empty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

int GridItemModel::addRow()
{
    // Stays -1 when create returns nothing, since the command then ends before writing the row.
    int row = -1;
    _undo->push(new GridAddRow(this, &row));
    return row;
}

int GridItemModel::removeRowList(std::vector<int> rows)
{
    // GridRemoveRows relies on ascending, distinct rows. With four rows in the grid, {5, 2, 2, -1}
    // becomes {2}, and one row is removed.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::erase_if(rows, [this](int row) { return row < 0 || row >= rowCount(); });
    if (rows.empty())
        return 0;
    auto* command = new GridRemoveRows(this, std::move(rows));
    _undo->push(command);
    // The stack owns the command by now, but it has no merge id and never turns obsolete, so push
    // has kept it and the count can be read.
    return command->count();
}

int GridItemModel::rowOfItem(const Item& item) const
{
    const auto it = std::find(_rows.begin(), _rows.end(), item);
    return it == _rows.end() ? -1 : static_cast<int>(it - _rows.begin());
}

void GridItemModel::_eraseRow(int row)
{
    const Item item = _rows[static_cast<std::size_t>(row)];
    beginRemoveRows({}, row, row);
    // Must be quiet: a sync from within erase would find the lists different and start a model
    // reset in the middle of this row removal.
    quietly([&] { erase(item); });
    _rows.erase(_rows.begin() + row);
    endRemoveRows();
}

void GridItemModel::_insertRow(int row, const Item& item)
{
    beginInsertRows({}, row, row);
    quietly([&] { insert(row, item); });
    _rows.insert(_rows.begin() + row, item);
    endInsertRows();
}

void GridItemModel::_redrawRow(const Item& item)
{
    const int row = rowOfItem(item);
    if (row >= 0)
        Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
}

int GridItemModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

Qt::ItemFlags GridItemModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Qt::ItemFlags base = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    switch (kind(index.column())) {
    case GridCellKind::text:
    case GridCellKind::choice:
        return base | Qt::ItemIsEditable;
    // Without the editable flag no editor opens; the state changes through setData with the check
    // role.
    case GridCellKind::check:
        return base | Qt::ItemIsUserCheckable;
    case GridCellKind::action:
        return base;
    }
    return base;
}

QVariant GridItemModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Item& item = itemAt(index.row());
    const GridCellKind cellKind = kind(index.column());
    switch (role) {
    case Qt::DisplayRole:
        if (cellKind == GridCellKind::text || cellKind == GridCellKind::choice)
            return cellText(item, index.column());
        return {};
    case Qt::EditRole:
        if (cellKind == GridCellKind::text)
            return cellText(item, index.column());
        // The position of the label, not its text, so setData compares and stores positions too.
        if (cellKind == GridCellKind::choice)
            return choiceOf(item, index.column());
        return {};
    case Qt::ToolTipRole: {
        if (cellKind == GridCellKind::check)
            return {};
        // Action cells show no text, so this tooltip is the one place their cellText appears.
        const QString text = cellText(item, index.column());
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    case Qt::CheckStateRole:
        if (cellKind == GridCellKind::check)
            return int(checkedOf(item, index.column()) ? Qt::Checked : Qt::Unchecked);
        return {};
    case Qt::BackgroundRole:
        return rowBackground(item);
    case Qt::TextAlignmentRole:
        if (cellKind == GridCellKind::check || cellKind == GridCellKind::action)
            return int(Qt::AlignCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

bool GridItemModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= rowCount())
        return false;
    const GridCellKind cellKind = kind(index.column());
    QVariant stored = value;
    if (cellKind == GridCellKind::check) {
        if (role != Qt::CheckStateRole)
            return false;
        // Stored as a bool; a partially checked state counts as off.
        stored = value.toInt() == Qt::Checked;
    } else if (role != Qt::EditRole || cellKind == GridCellKind::action) {
        return false;
    }
    // Tested before the comparison below, so a refused value returns false even when the cell
    // already holds it.
    if (!refusal(index, stored).isEmpty())
        return false;
    // Brought to the same form as `stored`, a bool for check cells, so that the two can be
    // compared.
    const QVariant before = cellKind == GridCellKind::check
        ? QVariant(index.data(Qt::CheckStateRole).toInt() == Qt::Checked)
        : index.data(Qt::EditRole);
    if (before == stored)
        return true; // no step for an edit that changes nothing
    _undo->push(new GridSetCell(this, itemAt(index.row()), index.column(), stored));
    return true;
}

QVariant GridItemModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole)
        return orientation == Qt::Vertical ? QVariant(section + 1) : QVariant(headerText(section));
    if (role == Qt::TextAlignmentRole) {
        if (orientation == Qt::Vertical)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        const GridCellKind cellKind = kind(section);
        if (cellKind == GridCellKind::check || cellKind == GridCellKind::action)
            return int(Qt::AlignCenter);
        // No answer here lets the header view use its own default alignment.
        return {};
    }
    if (role == Qt::ForegroundRole && orientation == Qt::Vertical)
        return theme::subtleText();
    return {};
}

} // namespace tarnis
