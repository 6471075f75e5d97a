/*
 * Shows a grid model and turns keys, shortcuts and remove buttons into steps of its undo history.
 * Delete travels as removeRequested, which showItems connects to removeChosen; the model then
 * removes the rows, and _removed places the current row and sends the notice. An undo comes back
 * the other way: the model emits rowsRestored and _choose selects those rows. Adding, removing and
 * stepping through the history each hold a Rearranging guard, so current-row changes made
 * meanwhile can be told from the user's own.
 */
#include "controls/GridView.h"

#include "controls/GridCellDelegate.h"
#include "controls/GridItemModel.h"
#include "controls/Theme.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QUndoStack>

#include <algorithm>
#include <set>

namespace tarnis {

namespace {

// Counts itself into the depth for as long as it lives, so early returns and nested use still
// leave the count right. Copying is barred because a copy would lower the count without having
// raised it.
struct Rearranging {
    explicit Rearranging(int& depth)
        : _depth(depth)
    {
        ++_depth;
    }
    ~Rearranging() { --_depth; }
    Rearranging(const Rearranging&) = delete;
    Rearranging& operator=(const Rearranging&) = delete;

private:
    int& _depth;
};

constexpr int kRowHeight = 26;
constexpr int kColumnWidth = 160;

void toggle(const QModelIndex& index)
{
    const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // An index hands out its model as const, while setData needs it mutable. Going through setData
    // makes the toggle an undo step in a GridItemModel.
    const_cast<QAbstractItemModel*>(index.model())->setData(index, int(on ? Qt::Unchecked : Qt::Checked), Qt::CheckStateRole);
}

} // namespace

GridView::GridView(QWidget* parent)
    : QTableView(parent)
{
    // chosenRows asks for selectedRows, which lists only rows selected in full, so selection has
    // to go by whole rows.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setAlternatingRowColors(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Fixed row heights let the view place any row without measuring the ones before it.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    verticalHeader()->setMinimumWidth(44);
    horizontalHeader()->setDefaultSectionSize(kColumnWidth);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The colours fill the places in order: %1 border, %2 soft accent, %3 text, %4 background, the
    // last used for both alternate rows and header sections.
    setStyleSheet(QStringLiteral(
        "QTableView { border: 1px solid %1; gridline-color: %1; selection-background-color: %2; selection-color: %3;"
        " alternate-background-color: %4; }"
        "QHeaderView::section { background: %4; border: none; border-right: 1px solid %1;"
        " border-bottom: 1px solid %1; padding: 4px 6px; font-weight: bold; color: %3; }")
                      .arg(theme::border().name(), theme::accentSoft().name(), theme::text().name(),
                          theme::background().name()));
}

std::vector<int> GridView::chosenRows() const
{
    // The set gives the ascending order that removeChosen counts on when it takes the front as the
    // lowest row.
    std::set<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.insert(index.row());
    if (rows.empty() && currentIndex().isValid())
        rows.insert(currentIndex().row());
    return {rows.begin(), rows.end()};
}

void GridView::bindUndo(QUndoStack* stack)
{
    auto add = [this](const QList<QKeySequence>& keys, auto&& step) {
        auto* action = new QAction(this);
        action->setShortcuts(keys);
        // The grid's own: the screen around it may have another history (the canvas, the records).
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, step);
        addAction(action);
    };
    add({QKeySequence::Undo}, [this, stack] {
        // The guard spans the whole step, since rowsRestored is emitted from inside it and _choose
        // moves the current row then.
        const Rearranging moving(_rearranging);
        if (stack->canUndo())
            stack->undo();
    });
    add({QKeySequence::Redo, QKeySequence(Qt::CTRL | Qt::Key_Y)}, [this, stack] {
        const Rearranging moving(_rearranging);
        if (stack->canRedo())
            stack->redo();
    });
}

// Call it once per view: connections and shortcut actions add up with each call. A shared history
// must be set on the model beforehand, because the stack is read here once and kept by the
// shortcuts.
void GridView::showItems(GridItemModel* model, const QString& removedNotice)
{
    _items = model;
    _removedNotice = removedNotice;
    setModel(model);
    auto* delegate = new GridCellDelegate(this);
    setItemDelegate(delegate);
    bindUndo(model->undoStack());
    connect(this, &GridView::removeRequested, this, [this] { removeChosen(); });
    connect(delegate, &GridCellDelegate::removeClicked, this, [this](int row) { removeRow(row); });
    connect(model, &GridItemModel::rowsRestored, this, [this](const std::vector<int>& rows) { _choose(rows); });
}

void GridView::addItem()
{
    if (!_items)
        return;
    const Rearranging moving(_rearranging);
    const int row = _items->addRow();
    if (row < 0)
        return;
    // A first addition does not emit rowsRestored, so the new row is chosen here; a redo of it is
    // chosen through the signal.
    _choose({row});
    setFocus();
}

int GridView::removeChosen()
{
    const std::vector<int> rows = chosenRows();
    if (!_items || rows.empty())
        return 0;
    const Rearranging moving(_rearranging);
    const int count = _items->removeRowList(rows);
    // The lowest removed row is where the next remaining row moves up to.
    _removed(count, rows.front());
    return count;
}

int GridView::removeRow(int row)
{
    if (!_items)
        return 0;
    const Rearranging moving(_rearranging);
    const int count = _items->removeRowList({row});
    _removed(count, row);
    return count;
}

void GridView::_removed(int count, int firstRow)
{
    if (count <= 0)
        return;
    clearSelection();
    const int rows = model()->rowCount();
    if (rows > 0) {
        // With no current cell the column is -1, which becomes the first column.
        const int column = std::max(0, currentIndex().column());
        // After rows 3 and 4 of five are removed, firstRow is 3 and three rows remain, so row 2
        // becomes current. NoUpdate leaves it unselected, yet chosenRows falls back to it, so
        // Delete can be pressed again.
        selectionModel()->setCurrentIndex(model()->index(std::min(firstRow, rows - 1), column),
            QItemSelectionModel::NoUpdate);
    }
    Q_EMIT notice(_removedNotice.arg(count));
}

void GridView::_choose(const std::vector<int>& rows)
{
    // min_element below would have nothing to point at in an empty list.
    if (rows.empty())
        return;
    QItemSelection chosen;
    const int last = model()->columnCount() - 1;
    for (int row : rows)
        chosen.select(model()->index(row, 0), model()->index(row, last));
    selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const int first = *std::min_element(rows.begin(), rows.end());
    // NoUpdate moves the current cell without disturbing the selection just made.
    selectionModel()->setCurrentIndex(model()->index(first, 0), QItemSelectionModel::NoUpdate);
    scrollTo(model()->index(first, 0));
}

void GridView::keyPressEvent(QKeyEvent* event)
{
    // The keypad's Enter arrives with the keypad modifier, which must not count as a held key.
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const QModelIndex current = currentIndex();
    if (modifiers == Qt::NoModifier && state() != EditingState) {
        switch (event->key()) {
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            Q_EMIT removeRequested();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_F2:
        case Qt::Key_Space:
            // Leaving the switch by break hands the key to QTableView; returning means it was
            // dealt with here.
            if (!current.isValid())
                break;
            // Asked first because check cells are not editable and would otherwise end in
            // editRequested.
            if (current.flags() & Qt::ItemIsUserCheckable) {
                toggle(current);
                return;
            }
            // On other cells Space keeps the table view's own handling and opens no editor.
            if (event->key() == Qt::Key_Space)
                break;
            if (current.flags() & Qt::ItemIsEditable)
                edit(current);
            else
                Q_EMIT editRequested(current);
            return;
        default:
            break;
        }
    }
    QTableView::keyPressEvent(event);
}

} // namespace tarnis
