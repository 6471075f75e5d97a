/*
 * Puts a table of records on screen and lets the user switch sides, delete, undo and copy. The
 * model holds a snapshot of the table and the view draws it, so a change to the table's records
 * shows after `reload`, which takes a new snapshot and puts the user's place back. Deletions go
 * through commands on the grid's own undo stack, which act on the table rather than on the model.
 * Row numbers double as record positions in the table, so the rows must stay in the table's order.
 */
#include "controls/RecordGrid.h"

#include "controls/GridView.h"
#include "controls/RecordTableModel.h"
#include "controls/Theme.h"
#include "dataset/DataRecord.h"
#include "dataset/DualSyncTable.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace tarnis {

namespace {

// Copying more than this many cells at once would put megabytes on the clipboard by accident.
constexpr qsizetype kCopyCells = 1'000'000;

// Removing records is a step of the grid's own history; the records come back where they were.
class RemoveRecordsCommand final : public QUndoCommand {
public:
    // The table is held weakly, so the history does not keep it alive; once it is gone, undo and
    // redo leave it at that. A redo uses the same positions again, which relies on the undo having
    // put the table back as it was when they were counted.
    RemoveRecordsCommand(std::weak_ptr<DualSyncTable> table, std::vector<std::size_t> positions)
        : QUndoCommand(QStringLiteral("删除记录"))
        , _table(std::move(table))
        , _positions(std::move(positions))
    {
    }

    void redo() override
    {
        if (auto table = _table.lock())
            _removed = table->removeRecords(_positions);
    }

    void undo() override
    {
        if (auto table = _table.lock())
            table->restoreRecords(_removed);
        _removed.clear();
    }

    // Tells how many records the last `redo` took out; it is 0 again after `undo`.
    std::size_t count() const { return _removed.size(); }

private:
    std::weak_ptr<DualSyncTable> _table;
    std::vector<std::size_t> _positions;
    // Each removed record with its position. The shared pointers keep the records alive for as
    // long as they can be brought back.
    std::vector<std::pair<std::size_t, std::shared_ptr<DataRecord>>> _removed;
};

QString tsvCell(QString text)
{
    // Tabs and line breaks would split the cell when pasted into a spreadsheet.
    text.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('\r'));
    return text;
}

} // namespace

RecordGrid::RecordGrid(QWidget* parent)
    : QWidget(parent)
    , _model(new RecordTableModel(this))
    , _undo(new QUndoStack(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* sidesRow = new QHBoxLayout;
    sidesRow->setSpacing(0);
    _sides = new QButtonGroup(this);
    _sides->setExclusive(true);
    const QString sideStyle = QStringLiteral(
        "QPushButton { padding: 3px 14px; border: 1px solid %1; background: %2; color: %3; }"
        "QPushButton:checked { background: %4; color: %5; font-weight: bold; border-color: %5; }"
        "QPushButton:focus { border-color: %5; }")
                                  .arg(theme::border().name(), theme::surface().name(), theme::subtleText().name(),
                                      theme::accentSoft().name(), theme::accentStrong().name());
    for (const auto& [text, name, cloudSide] : {std::tuple {QStringLiteral("本地数据"), "localSide", false},
             std::tuple {QStringLiteral("云端数据"), "cloudSide", true}}) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(name);
        button->setCheckable(true);
        button->setChecked(!cloudSide);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(sideStyle);
        // The ids 1 for cloud and 0 for local are what the click handler and `setCloud` go by.
        _sides->addButton(button, cloudSide ? 1 : 0);
        sidesRow->addWidget(button);
    }
    connect(_sides, &QButtonGroup::idClicked, this, [this](int id) { setCloud(id == 1); });
    sidesRow->addStretch(1);
    _count = new QLabel(this);
    _count->setObjectName("recordCount");
    _count->setStyleSheet(QStringLiteral("color: %1;").arg(theme::subtleText().name()));
    sidesRow->addWidget(_count);
    column->addLayout(sidesRow);

    _stack = new QStackedLayout;
    _view = new GridView(this);
    _view->setObjectName("recordGrid");
    _view->setModel(_model);
    // Nothing is edited inside the grid; a wish to edit leaves it as the `editRequested` signal.
    _view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(_view, &GridView::removeRequested, this, [this] { deleteSelected(); });
    connect(_view, &GridView::editRequested, this, [this] { _requestEdit(); });
    connect(_view, &QAbstractItemView::doubleClicked, this, [this] { _requestEdit(); });
    _stack->addWidget(_view);
    _empty = new QLabel(QStringLiteral("没有数据记录"), this);
    _empty->setObjectName("noRecords");
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setStyleSheet(QStringLiteral("color: %1;").arg(theme::subtleText().name()));
    _stack->addWidget(_empty);
    column->addLayout(_stack, 1);

    // Shortcuts of the grid alone: the canvas around it has its own undo history.
    auto addShortcut = [this](const QList<QKeySequence>& keys, auto&& action) {
        auto* shortcut = new QAction(this);
        shortcut->setShortcuts(keys);
        shortcut->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QAction::triggered, this, action);
        // A QAction's shortcut works only once the action has been added to a widget.
        addAction(shortcut);
    };
    addShortcut({QKeySequence::Undo}, [this] {
        if (!_undo->canUndo())
            return;
        _undo->undo();
        reload();
        Q_EMIT notice(QStringLiteral("已撤销删除"));
    });
    // Ctrl+Y is named as well, because the platform's standard redo key can be another one, such
    // as Ctrl+Shift+Z.
    addShortcut({QKeySequence::Redo, QKeySequence(Qt::CTRL | Qt::Key_Y)}, [this] {
        if (!_undo->canRedo())
            return;
        _undo->redo();
        reload();
    });
    addShortcut({QKeySequence::Copy}, [this] { _copySelection(); });
    _showCount();
}

RecordGrid::~RecordGrid() = default;

void RecordGrid::setTable(std::shared_ptr<DualSyncTable> table)
{
    if (table != _model->table()) {
        // The commands hold positions in the old table, so they must go before another one is
        // shown. Setting the same table again keeps them and merely rereads it.
        _undo->clear();
        _model->setTable(std::move(table));
        _view->scrollToTop();
    } else {
        reload();
    }
    _showCount();
}

const std::shared_ptr<DualSyncTable>& RecordGrid::table() const
{
    return _model->table();
}

void RecordGrid::reload()
{
    // The model reset inside `reload` drops the selection and the current cell and invalidates
    // every QModelIndex, so all of it is saved as plain numbers first. The column is remembered by
    // field name, since fields may come, go or move.
    const QModelIndex current = _view->currentIndex();
    const int row = current.row();
    const QString field = current.isValid() ? _model->headerData(current.column(), Qt::Horizontal, Qt::DisplayRole).toString()
                                            : QString();
    std::vector<int> selected;
    for (const QModelIndex& index : _view->selectionModel()->selectedRows())
        selected.push_back(index.row());
    const int vertical = _view->verticalScrollBar()->value();
    const int horizontal = _view->horizontalScrollBar()->value();
    _model->reload();
    const int rows = _model->rowCount();
    if (!selected.empty() && rows > 0) {
        QItemSelection selection;
        for (int r : selected) {
            // The selection is restored by row number, not by record: with rows 2 and 5 selected
            // and 4 rows left, only row 2 is selected again.
            if (r < rows)
                selection.select(_model->index(r, 0), _model->index(r, std::max(0, _model->columnCount() - 1)));
        }
        _view->selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    if (row >= 0 && rows > 0) {
        // Falls back to the first column when the field no longer exists.
        int column = 0;
        for (int c = 0; c < _model->columnCount(); ++c) {
            if (_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == field) {
                column = c;
                break;
            }
        }
        // A row past the end moves to the last one. NoUpdate moves the current cell without
        // touching the selection just restored.
        _view->selectionModel()->setCurrentIndex(_model->index(std::min(row, rows - 1), column), QItemSelectionModel::NoUpdate);
    }
    // The scroll position comes last, because making a cell current can scroll the view to it.
    _view->verticalScrollBar()->setValue(vertical);
    _view->horizontalScrollBar()->setValue(horizontal);
    _showCount();
}

bool RecordGrid::cloud() const
{
    return _model->cloud();
}

void RecordGrid::setCloud(bool cloud)
{
    _model->setCloud(cloud);
    // Keeps the buttons right when the side is set from code. `setChecked` does not emit
    // `idClicked`, so this does not call itself again.
    if (auto* button = _sides->button(cloud ? 1 : 0))
        button->setChecked(true);
}

std::size_t RecordGrid::deleteSelected()
{
    const auto table = _model->table();
    if (!table)
        return 0;
    std::vector<std::size_t> positions;
    for (int row : _view->chosenRows())
        positions.push_back(static_cast<std::size_t>(row));
    if (positions.empty())
        return 0;
    // Must be read before `positions` is moved into the command.
    const std::size_t first = *std::min_element(positions.begin(), positions.end());
    auto* command = new RemoveRecordsCommand(table, std::move(positions));
    _undo->push(command); // runs the removal; the table tells its listeners, who reload
    // The stack owns the command from the push on. The number is that of the records the table
    // handed back, not of the positions asked for.
    const std::size_t removed = command->count();
    reload();
    // `reload` has selected the same row numbers again, which now belong to records that moved up,
    // so the selection starts afresh.
    _view->clearSelection();
    if (_model->rowCount() > 0) {
        // The current cell goes to where the first removed record was, or to the last row:
        // removing rows 4 and 5 of 6 leaves 4 rows, and min(4, 3) gives row 3.
        const int row = std::min(static_cast<int>(first), _model->rowCount() - 1);
        // Without a current cell its column is -1, which becomes 0.
        const int column = std::max(0, _view->currentIndex().column());
        _view->setCurrentIndex(_model->index(row, column));
    }
    if (removed > 0)
        Q_EMIT notice(QStringLiteral("已删除 %1 条记录，按 Ctrl+Z 撤销").arg(removed));
    return removed;
}

void RecordGrid::_requestEdit()
{
    const QModelIndex current = _view->currentIndex();
    // With no current cell there is nothing to edit, and the check on the column guards the lookup
    // of the field name below.
    if (!current.isValid() || current.column() >= static_cast<int>(_model->fieldNames().size()))
        return;
    Q_EMIT editRequested(static_cast<std::size_t>(current.row()),
        _model->fieldNames()[static_cast<std::size_t>(current.column())], _model->cloud());
}

void RecordGrid::_copySelection()
{
    const QModelIndexList indexes = _view->selectionModel()->selectedIndexes();
    if (indexes.isEmpty())
        return;
    // The sets put rows and columns in ascending order without duplicates. What is copied is their
    // full cross product: selecting just the cells (0,0) and (2,2) copies four cells, including
    // (0,2) and (2,0), so that the text stays rectangular.
    std::set<int> rows;
    std::set<int> columns;
    for (const QModelIndex& index : indexes) {
        rows.insert(index.row());
        columns.insert(index.column());
    }
    // The product is taken in the wide type, where it does not overflow as an int could. 20,000
    // rows of 60 columns make 1,200,000 cells and are refused; exactly a million still passes.
    if (static_cast<qsizetype>(rows.size()) * static_cast<qsizetype>(columns.size()) > kCopyCells) {
        Q_EMIT notice(QStringLiteral("选中的单元格太多，无法复制"));
        return;
    }
    QString text;
    // The header goes first when whole records are copied, so that a spreadsheet gets the field names too.
    const bool wholeRows = static_cast<int>(columns.size()) == _model->columnCount();
    if (wholeRows) {
        QStringList names;
        for (int c : columns)
            names << tsvCell(_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
        text += names.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    for (int r : rows) {
        QStringList cells;
        for (int c : columns)
            cells << tsvCell(_model->cellText(r, c));
        text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    QApplication::clipboard()->setText(text);
    // Counts the rows, without the header line, even if just some of their columns were copied.
    Q_EMIT notice(QStringLiteral("已复制 %1 条记录").arg(rows.size()));
}

void RecordGrid::_showCount()
{
    const int rows = _model->rowCount();
    _count->setText(rows > 0 ? QStringLiteral("共 %1 条记录").arg(rows) : QString());
    // Shows the placeholder instead of an empty grid. This depends on the model's snapshot, so it
    // has to run after each change of it.
    _stack->setCurrentWidget(rows > 0 ? static_cast<QWidget*>(_view) : _empty);
}

} // namespace tarnis
