#include "forms/TablePanel.h"

#include "json/Value.h"
#include "controls/Icons.h"
#include "controls/Theme.h"
#include "dataset/DataRecord.h"
#include "dataset/DualSyncTable.h"
#include "forms/TaskEditorLogic.h"
#include "task/WorkflowTask.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnis {

namespace {

// A panel of widgets for hundreds of thousands of records would freeze the screen; the first ones tell enough.
constexpr std::size_t kRecordsShown = 200;

// The field names of a table's records: the union of the names met, cloud values before local ones per record.
std::vector<std::string> fieldNamesOf(const std::vector<std::shared_ptr<DataRecord>>& records)
{
    std::vector<std::string> names;
    auto collect = [&](const Value& values) {
        if (!values.is_object())
            return;
        for (auto it = values.begin(); it != values.end(); ++it) {
            if (std::find(names.begin(), names.end(), it.key()) == names.end())
                names.push_back(it.key());
        }
    };
    for (const auto& record : records) {
        collect(record->cloudData());
        collect(record->localData());
    }
    return names;
}

} // namespace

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
    connect(_tableTabs, &QTabBar::currentChanged, this, [this](int index) {
        if (index < 0 || index == _currentTable)
            return;
        _currentTable = index;
        refresh();
    });
    tabsRow->addWidget(_tableTabs, 1);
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
    _tableArea = new QScrollArea(this);
    _tableArea->setWidgetResizable(true);
    _tableArea->setFrameShape(QFrame::NoFrame);
    datasetColumn->addWidget(_tableArea, 1);
    hide();

}

void TablePanel::refresh()
{
    if (!_logic.datasetWindowVisible()) {
        hide();
        return;
    }
    const auto& tables = _logic.task()->tables();
    {
        const QSignalBlocker block(_tableTabs);
        while (_tableTabs->count() > 0)
            _tableTabs->removeTab(0);
        for (const auto& table : tables)
            _tableTabs->addTab(QString::fromStdString(table->name().value_or("未命名表格")));
        _currentTable = std::clamp(_currentTable, 0, std::max(0, static_cast<int>(tables.size()) - 1));
        _tableTabs->setCurrentIndex(_currentTable);
    }
    auto* content = new QWidget;
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(0, 4, 0, 4);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    if (!tables.empty()) {
        const auto& table = tables[static_cast<std::size_t>(_currentTable)];
        const auto records = table->records();
        if (records.empty()) {
            grid->addWidget(new QLabel(QStringLiteral("没有数据记录")), 0, 0, 1, 2);
        } else {
            auto* local = new QLabel(QStringLiteral("本地数据"));
            auto* cloud = new QLabel(QStringLiteral("云端数据"));
            for (QLabel* title : {local, cloud}) {
                QFont font = title->font();
                font.setBold(true);
                title->setFont(font);
            }
            grid->addWidget(local, 0, 0);
            grid->addWidget(cloud, 0, 1);
            int row = 1;
            const std::size_t shown = std::min(records.size(), kRecordsShown);
            const std::vector<std::shared_ptr<DataRecord>> visible(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(shown));
            const auto names = fieldNamesOf(visible);
            const std::string tableId = table->id();
            for (std::size_t r = 0; r < shown; ++r) {
                grid->addWidget(new DividerWidget, row++, 0, 1, 2);
                for (const auto& field : names) {
                    for (int side = 0; side < 2; ++side) {
                        const Value& values = side == 0 ? visible[r]->localData() : visible[r]->cloudData();
                        if (!values.is_object() || !values.contains(field))
                            continue;
                        const Value& value = values[field];
                        auto* cell = new QPushButton(QStringLiteral("【%1】%2").arg(QString::fromStdString(field),
                            value.is_null() ? QString() : QString::fromStdString(textOf(value))));
                        cell->setFlat(true);
                        cell->setCursor(Qt::PointingHandCursor);
                        cell->setStyleSheet(QStringLiteral("text-align: left; padding: 2px 4px;"));
                        const bool cloudSide = side == 1;
                        connect(cell, &QPushButton::clicked, this, [this, tableId, r, field, cloudSide] {
                            Q_EMIT valueEditRequested(tableId, r, field, cloudSide);
                        });
                        grid->addWidget(cell, row, side);
                    }
                    ++row;
                }
            }
            if (records.size() > shown) {
                grid->addWidget(new QLabel(QStringLiteral("共 %1 条记录，显示前 %2 条").arg(records.size()).arg(shown)),
                    row++, 0, 1, 2);
            }
        }
    }
    grid->setRowStretch(grid->rowCount(), 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    if (QWidget* old = _tableArea->takeWidget())
        retireWidget(old);
    _tableArea->setWidget(content);
    show();
}

} // namespace tarnis
