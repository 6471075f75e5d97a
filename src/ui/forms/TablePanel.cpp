/*
 * Shows the task's tables as tabs over one grid and turns the user's actions into signals or calls
 * on the logic. A redraw goes through refresh, which rebuilds the tabs from the task, brings the
 * chosen index into range and gives the grid that table. Bursts of changes enter through
 * scheduleRefresh instead, where a single-shot timer and a dirty flag limit how often the redraw
 * happens. The grid's table, not the tab index, decides which table id goes out with an export or
 * edit request.
 */
#include "forms/TablePanel.h"

#include "controls/Icons.h"
#include "controls/RecordGrid.h"
#include "controls/Theme.h"
#include "dataset/DualSyncTable.h"
#include "forms/TaskEditorLogic.h"
#include "task/WorkflowTask.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnis {

TablePanel::TablePanel(TaskEditorLogic& logic, QWidget* parent)
    : RoundedContainer(parent, {}, true)
    , _logic(logic)
{
    auto* datasetColumn = new QVBoxLayout(this);
    datasetColumn->setContentsMargins(12, 8, 12, 12);
    auto* tabsRow = new QHBoxLayout;
    _tableTabs = new QTabBar(this);
    _tableTabs->setExpanding(false);
    _tableTabs->setDrawBase(false);
    _tableTabs->setMinimumHeight(34);
    _tableTabs->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 6px 14px; color: %1; background: transparent;"
                                             " border: none; border-bottom: 2px solid transparent; }"
                                             "QTabBar::tab:selected { color: %2; font-weight: bold;"
                                             " border-bottom: 2px solid %2; }")
                                  .arg(theme::subtleText().name(), theme::accentStrong().name()));
    // QTabBar reports -1 when it has no current tab, and that must not become an index into the
    // tables. A report of the index already shown is dropped too, which saves a redraw.
    connect(_tableTabs, &QTabBar::currentChanged, this, [this](int index) {
        if (index < 0 || index == _currentTable)
            return;
        _currentTable = index;
        refresh();
    });
    tabsRow->addWidget(_tableTabs, 1);
    auto* exportButton = flatTextButton(QStringLiteral("导出"), std::nullopt, this);
    exportButton->setObjectName("exportTable");
    exportButton->setToolTip(QStringLiteral("把这个表的数据导出为 CSV、JSON、Excel 文件或 SQLite 数据库"));
    // The position sent is 4 pixels below the button's lower left corner, in screen coordinates,
    // so a menu can open right under it. With no table in the grid the click does nothing.
    connect(exportButton, &QPushButton::clicked, this, [this, exportButton] {
        if (const auto& table = _grid->table())
            Q_EMIT exportRequested(table->id(), exportButton->mapToGlobal(QPoint(0, exportButton->height() + 4)));
    });
    tabsRow->addWidget(exportButton);
    tabsRow->addSpacing(8);
    // Clearing names itself with a bin, apart from the close button in the corner where one is expected.
    auto* clear = new CircleIconButton(IconKind::bin, 28, theme::danger(), QStringLiteral("清除数据"), this);
    clear->setObjectName("clearTable");
    connect(clear, &QAbstractButton::clicked, this, &TablePanel::clearRequested);
    tabsRow->addWidget(clear);
    tabsRow->addSpacing(12);
    auto* closeTables = new CircleIconButton(IconKind::clear, 28, theme::subtleText(), QStringLiteral("关闭"), this);
    closeTables->setObjectName("closeTables");
    connect(closeTables, &QAbstractButton::clicked, this, [this] { _logic.setDatasetWindowVisible(false); });
    tabsRow->addWidget(closeTables);
    datasetColumn->addLayout(tabsRow);
    _grid = new RecordGrid(this);
    connect(_grid, &RecordGrid::editRequested, this, [this](std::size_t record, const std::string& field, bool cloud) {
        if (const auto& table = _grid->table())
            Q_EMIT valueEditRequested(table->id(), record, field, cloud);
    });
    connect(_grid, &RecordGrid::notice, this, &TablePanel::notice);
    datasetColumn->addWidget(_grid, 1);
    // Records arrive one by one while a run writes; redrawing once per pause keeps the run fast.
    _pending = new QTimer(this);
    _pending->setSingleShot(true);
    _pending->setInterval(150);
    // With changes at 0, 40 and 90 ms, the first is drawn at once and the other two only set the
    // flag. At 150 ms one redraw covers both and the timer starts again. If nothing more comes, it
    // runs out at 300 ms with the flag clear and stops, so the next change is again drawn at once.
    connect(_pending, &QTimer::timeout, this, [this] {
        if (!_dirty)
            return;
        _dirty = false;
        refresh();
        _pending->start(); // the burst may go on
    });
    // Stays hidden until a refresh finds that the tables are wanted.
    hide();

}

void TablePanel::scheduleRefresh()
{
    // The first change is shown at once; further ones within the pause wait for its end, so that a run writing
    // thousands of records redraws a few times a second instead of once per record.
    if (_pending->isActive()) {
        _dirty = true;
        return;
    }
    refresh();
    _pending->start();
}

void TablePanel::refresh()
{
    if (!_logic.datasetWindowVisible()) {
        hide();
        return;
    }
    const auto& tables = _logic.task()->tables();
    {
        // Removing and adding tabs changes the bar's current index. Unblocked, those signals would
        // overwrite _currentTable and call refresh again from inside this rebuild.
        const QSignalBlocker block(_tableTabs);
        while (_tableTabs->count() > 0)
            _tableTabs->removeTab(0);
        for (const auto& table : tables)
            _tableTabs->addTab(QString::fromStdString(table->name().value_or("未命名表格")));
        // The table shown may have been removed since the last refresh. With index 2 and two
        // tables left, the result is 1. With no tables, the inner max keeps the upper bound at 0,
        // so the index becomes 0 and the grid gets null below instead of an element.
        _currentTable = std::clamp(_currentTable, 0, std::max(0, static_cast<int>(tables.size()) - 1));
        _tableTabs->setCurrentIndex(_currentTable);
    }
    _grid->setTable(tables.empty() ? nullptr : tables[static_cast<std::size_t>(_currentTable)]);
    show();
}

} // namespace tarnis
