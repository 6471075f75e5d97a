/*
 * Lets a user edit the tables of one task: button presses start coroutines that ask for something
 * in a dialog and then apply the answer through TaskTableEditorLogic. The logic's `changed` signal
 * runs `_refresh`, which rebuilds the table bar and the body around the selected table, while the
 * two grids are built once and put back. The selection lives in the logic, so an action reads it
 * from there. Actions that touch members after a dialog hold a QPointer to the page and test it
 * first, because the page may be gone by the time the answer arrives.
 */
#include "forms/TaskTableEditorPage.h"

#include "common/Failure.h"
#include "controls/DropdownMenus.h"
#include "controls/GridView.h"
#include "controls/InputBox.h"
#include "controls/LayoutPieces.h"
#include "controls/MessageUtil.h"
#include "controls/RecordGrid.h"
#include "controls/SelectionDialogs.h"
#include "controls/Theme.h"
#include "forms/FieldGridModel.h"
#include "forms/RecordImportDialog.h"
#include "forms/TableExportMenu.h"
#include "forms/TaskTableEditorLogic.h"
#include "forms/UserInputParamsPage.h"
#include "task/WorkflowTask.h"
#include "workflow/param/WorkflowParam.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnis {

namespace {

constexpr int kTitleWidth = 140;
constexpr int kTablesBarWidth = 240;
constexpr int kFieldsBarWidth = 260;
constexpr int kExitBarWidth = 240;
constexpr int kNameWidth = 200;
constexpr int kTypeWidth = 120;
constexpr int kKeyWidth = 60;
constexpr int kActionWidth = 60;
constexpr int kRecordsHeight = 420;
constexpr int kFieldRowHeight = 32;
// Bounds on the rows the field grid makes room for: a short table still shows space for three, and
// a long one cannot push the records far down the page.
constexpr int kFieldRowsMin = 3;
constexpr int kFieldRowsMax = 10;

QString failureMessage(const std::exception& error)
{
    return QString::fromStdString(failureText(error));
}

} // namespace

// The order matters at the end: `_refresh` uses `_tablesRow`, `_fields`, `_fieldModel` and
// `_records` without null checks, so the bar and both grids have to exist before `changed` is
// connected and the first redraw runs. Anything new that the redraw touches must be created above
// that call.
TaskTableEditorPage::TaskTableEditorPage(std::shared_ptr<WorkflowTask> task, QWidget* parent)
    : FloatingBarsPage(parent)
    , _logic(new TaskTableEditorLogic(std::move(task), this))
{
    setObjectName("TaskTableEditorPage");
    addLeftBar(new FloatTitleBar(QStringLiteral("数据表"), this, kTitleWidth));
    addLeftBar(kTablesBarWidth, &_tablesRow);
    QHBoxLayout* fieldsRow = nullptr;
    addLeftBar(kFieldsBarWidth, &fieldsRow);
    auto* importFields = barButton(QStringLiteral("插件导入字段"), IconKind::extension, this);
    connect(importFields, &QPushButton::clicked, this, [this] { guard(importFieldsFromPlugin()); });
    auto* addField = barButton(QStringLiteral("新增字段"), IconKind::add, this);
    connect(addField, &QPushButton::clicked, this, [this] { _fields->addItem(); });
    fieldsRow->addWidget(importFields, 1);
    fieldsRow->addWidget(addField, 1);
    QHBoxLayout* exitRow = nullptr;
    setRightBar(kExitBarWidth, &exitRow);
    auto* exportButton = barButton(QStringLiteral("导出"), std::nullopt, this);
    exportButton->setToolTip(QStringLiteral("把所选表的数据导出为 CSV、JSON、Excel 文件或 SQLite 数据库"));
    connect(exportButton, &QPushButton::clicked, this, [this, exportButton] {
        // The point lies 4 pixels under the button's lower left corner, so a 32 pixel high button
        // gives the local point (0, 36). It is mapped to global coordinates because
        // `exportRecords` expects a screen position.
        guard(exportRecords(exportButton->mapToGlobal(QPoint(0, exportButton->height() + 4))));
    });
    auto* importButton = barButton(QStringLiteral("导入"), std::nullopt, this);
    importButton->setToolTip(QStringLiteral("从 CSV、JSON Lines、JSON 或 Excel（XLSX）文件导入记录到所选表"));
    connect(importButton, &QPushButton::clicked, this, [this] { guard(importRecords()); });
    auto* exitButton = barButton(QStringLiteral("退出"), std::nullopt, this);
    connect(exitButton, &QPushButton::clicked, this, [this] { guard(exit()); });
    exitRow->addWidget(importButton, 1);
    exitRow->addWidget(exportButton, 1);
    exitRow->addWidget(exitButton, 1);
    _fieldModel = new FieldGridModel(_logic, this);
    _fields = new GridView(bodyContent());
    _fields->setObjectName("fieldGrid");
    _fields->showItems(_fieldModel, QStringLiteral("已删除 %1 个字段，按 Ctrl+Z 撤销"));
    _fields->verticalHeader()->setDefaultSectionSize(kFieldRowHeight);
    QHeaderView* header = _fields->horizontalHeader();
    header->setStretchLastSection(false);
    for (const auto& [section, width] : {std::pair {FieldGridModel::name, kNameWidth}, std::pair {FieldGridModel::type, kTypeWidth},
             std::pair {FieldGridModel::primaryKey, kKeyWidth}, std::pair {FieldGridModel::remove, kActionWidth}})
        _fields->setColumnWidth(section, width);
    // The description column takes the width the others leave over; the key and remove columns are
    // fixed, so the user cannot drag them wider or narrower.
    header->setSectionResizeMode(FieldGridModel::description, QHeaderView::Stretch);
    header->setSectionResizeMode(FieldGridModel::primaryKey, QHeaderView::Fixed);
    header->setSectionResizeMode(FieldGridModel::remove, QHeaderView::Fixed);
    connect(_fields, &GridView::notice, this, [](const QString& text) { MessageUtil::showToastMessage(text); });
    // Inserts, removals and resets change the number of rows, so they refit the grid's height; an
    // edit inside a row does not.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(_fieldModel, signal, this, &TaskTableEditorPage::_fitFields);
    connect(_fieldModel, &QAbstractItemModel::modelReset, this, &TaskTableEditorPage::_fitFields);
    _records = new RecordGrid(bodyContent());
    _records->setMinimumHeight(kRecordsHeight);
    // The signal passes the field name by reference, but `editRecordValue` takes it by value: the
    // coroutine needs its own copy, since it goes on after the signal's argument is gone.
    connect(_records, &RecordGrid::editRequested, this, [this](std::size_t record, const std::string& field, bool cloud) {
        guard(editRecordValue(record, field, cloud));
    });
    connect(_records, &RecordGrid::notice, this, [](const QString& text) { MessageUtil::showToastMessage(text); });
    connect(_logic, &TaskTableEditorLogic::changed, this, &TaskTableEditorPage::_refresh);
    _refresh();
}

// Waits until the page closes. Only `exit` finishes it with true, and only after a save that did
// not throw; an invalid result counts as false, as does a missing stack or task.
QCoro::Task<bool> TaskTableEditorPage::open(std::shared_ptr<WorkflowTask> task)
{
    PageStack* stack = PageStack::instance();
    if (!stack || !task)
        co_return false;
    const QVariant result = co_await stack->push(new TaskTableEditorPage(std::move(task)));
    co_return result.isValid() && result.toBool();
}

// Height is the header plus the clamped row count times 32 plus the frame on both sides. No fields
// gives 3 rows or 96 pixels, 5 fields give 160, and 25 fields stop at 10 rows or 320, each before
// the header and frame are added.
void TaskTableEditorPage::_fitFields()
{
    const int rows = std::clamp(_fieldModel->rowCount(), kFieldRowsMin, kFieldRowsMax);
    _fields->setFixedHeight(_fields->horizontalHeader()->sizeHint().height() + rows * kFieldRowHeight + 2 * _fields->frameWidth());
}

// Rebuilds the table bar, then the body. The bar's widgets are made afresh each time, so
// `_chooser` points to a new object after every call and must not be kept elsewhere across a
// redraw. The grids are taken out of the column before it is cleared and added again only when a
// table is selected; otherwise they stay hidden outside the layout, still owned by their parent.
void TaskTableEditorPage::_refresh()
{
    clearLayout(_tablesRow);
    QWidget* bar = _tablesRow->parentWidget();
    const auto selected = _logic->selectedTable();
    auto* remove = new CircleIconButton(IconKind::bin, 26, theme::subtleText(), QStringLiteral("删除表"), bar);
    remove->setObjectName("deleteTable");
    remove->setVisible(selected != nullptr);
    connect(remove, &QAbstractButton::clicked, this, [this] { guard(deleteTable()); });
    _tablesRow->addWidget(remove);
    std::vector<CustomDropdownMenuEntry> entries;
    for (const auto& table : _logic->task()->tables()) {
        const QString name = table->name() ? QString::fromStdString(*table->name()) : QStringLiteral("未命名");
        entries.push_back({QString::fromStdString(table->id()), name, name});
    }
    // The chooser is narrower, 130 instead of 160, while a table is selected, because the delete
    // and rename buttons then share the bar with it.
    _chooser = new RoundedDropdownMenuBox(entries, selected ? QVariant(QString::fromStdString(selected->id())) : QVariant(),
        selected ? 130 : 160, 220, QStringLiteral("请选择表"), bar);
    _chooser->setObjectName("tableChooser");
    _chooser->onSelected = [this](const QVariant& value) { _logic->selectTable(value.toString().toStdString()); };
    _tablesRow->addWidget(_chooser, 1);
    auto* rename = new CircleIconButton(IconKind::edit, 26, theme::accentStrong(), QStringLiteral("重命名表"), bar);
    rename->setObjectName("renameTable");
    rename->setVisible(selected != nullptr);
    connect(rename, &QAbstractButton::clicked, this, [this] { guard(renameTable()); });
    _tablesRow->addWidget(rename);
    auto* add = new CircleIconButton(IconKind::add, 26, theme::accentStrong(), QStringLiteral("新建表"), bar);
    add->setObjectName("addTable");
    connect(add, &QAbstractButton::clicked, this, [this] { _logic->addTable(); });
    _tablesRow->addWidget(add);
    // These four buttons are found by their captions, since the constructor keeps no members for
    // them. A caption changed there has to be changed here too, or the button no longer follows
    // the selection. They all act on the selected table, so they are disabled without one.
    for (auto* button : findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("插件导入字段") || button->text() == QStringLiteral("新增字段")
            || button->text() == QStringLiteral("导出") || button->text() == QStringLiteral("导入"))
            button->setEnabled(selected != nullptr);
    }

    QVBoxLayout* column = bodyColumn();
    column->removeWidget(_fields); // outlive the redraw
    column->removeWidget(_records);
    clearLayout(column);
    // Undo steps recorded on one table's fields must not be replayed on another's. Tables are
    // compared by identity, so a redraw of the same table, for example after a rename, keeps its
    // history.
    if (selected != _fieldsTable) {
        _fieldsTable = selected;
        _fieldModel->undoStack()->clear();
    }
    _fieldModel->sync();
    _fields->setVisible(selected != nullptr);
    _records->setVisible(selected != nullptr);
    _records->setTable(selected);
    if (!selected)
        return;
    QWidget* content = bodyContent();
    column->addWidget(_fields);
    _fitFields();
    auto* hint = new QLabel(QStringLiteral("正确地配置表字段结构，可以更好地管理数据"), content);
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(theme::subtleText().name()));
    column->addSpacing(8);
    column->addWidget(hint, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    column->addWidget(new SectionTitle(QStringLiteral("数据记录"), theme::text(), content));
    column->addWidget(_records);
    column->addStretch(1);
}

QCoro::Task<> TaskTableEditorPage::deleteTable()
{
    const auto table = _logic->selectedTable();
    if (!table)
        co_return;
    QPointer<TaskTableEditorPage> self(this);
    const QString message = QStringLiteral("确认需要删除") + QString::fromStdString(table->name().value_or(""))
        + QStringLiteral("吗?");
    const bool sure = co_await MessageUtil::showConfirmationDialog(this, message);
    // The page is tested before the answer: if it was destroyed while the dialog was open,
    // `_logic` went with it.
    if (!self || !sure)
        co_return;
    try {
        _logic->removeSelectedTable();
    } catch (const std::exception& error) {
        MessageUtil::showErrorMessage(failureMessage(error));
    }
}

QCoro::Task<> TaskTableEditorPage::renameTable()
{
    const auto table = _logic->selectedTable();
    QPointer<TaskTableEditorPage> self(this);
    // Stays empty for a table without a name, so the dialog can tell that case from a name that is
    // an empty text.
    std::optional<QString> initial;
    if (table && table->name())
        initial = QString::fromStdString(*table->name());
    const auto name = co_await MessageUtil::textInputDialog(this, QStringLiteral("输入表名称"), initial);
    if (!self || !name)
        co_return;
    _logic->renameSelectedTable(name->toStdString());
}

// Works in steps, each of which can end it without a change: choose a plugin method, fill in its
// inputs, call it for a sample, then pick a place in the sample's structure. Only the last line
// changes the table, taking the fields from the sample at the chosen path.
QCoro::Task<> TaskTableEditorPage::importFieldsFromPlugin()
{
    if (!_logic->selectedTable())
        co_return;
    QPointer<TaskTableEditorPage> self(this);
    const auto chosen = co_await SelectionDialogs::showPluginMethodSelectionDialog(this);
    if (!self || !chosen || !chosen->plugin || !chosen->method)
        co_return;
    // The same parameter objects go to the entry page and to the call, because that page writes
    // the typed values straight into them.
    const auto inputs = TaskTableEditorLogic::prepareSampleInputs(chosen->method);
    const bool confirmed = co_await UserInputParamsPage::ask(inputs->subParams());
    if (!self || !confirmed)
        co_return;
    // The task is kept and not awaited here, so that the plugin call can run while the busy
    // display is up. It is awaited once `hideBusy` has been called, which lets it end before the
    // next dialog opens.
    QCoro::Task<> busy = MessageUtil::showBusy();
    const auto sample = co_await TaskTableEditorLogic::callForSample(chosen->plugin, chosen->method, inputs->subParams());
    MessageUtil::hideBusy();
    co_await std::move(busy);
    if (!self || !sample)
        co_return;
    const auto structure = WorkflowParam::describeStructure(*sample);
    const auto path = co_await SelectionDialogs::showParamSelectorDialog(this, structure);
    if (!self || !path)
        co_return;
    _logic->importFields(*sample, path->toStdString());
}

// The page closes only after the save went through. If saving throws, the message is shown and the
// page stays open with the edits still in it.
QCoro::Task<> TaskTableEditorPage::exit()
{
    try {
        _logic->save();
        finish(true);
    } catch (const std::exception& error) {
        MessageUtil::showErrorMessage(failureMessage(error));
    }
    // Nothing above is awaited, so this statement is what makes the function a coroutine and gives
    // it a task to return.
    co_return;
}

QCoro::Task<> TaskTableEditorPage::exportRecords(QPoint globalPosition)
{
    // The local pointer keeps the table alive for as long as the export is awaited, whatever
    // happens to the selection meanwhile.
    if (const auto table = _logic->selectedTable())
        co_await exportTableWithChoice(this, table, globalPosition);
}

// Reads the file first, asks for the column mapping next, and changes the table only once the
// mapping is confirmed. A file that cannot be read ends with a message before any mapping is asked
// for.
QCoro::Task<> TaskTableEditorPage::importRecords()
{
    const auto table = _logic->selectedTable();
    if (!table)
        co_return;
    QPointer<TaskTableEditorPage> self(this);
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("导入记录"), {},
        QStringLiteral("数据文件 (*.csv *.tsv *.txt *.jsonl *.ndjson *.json *.xlsx);;所有文件 (*)"));
    // The file dialog runs its own event loop, so the page can be destroyed during this plain call
    // just as during an await. An empty path means the user cancelled.
    if (!self || path.isEmpty())
        co_return;
    ImportRows rows;
    try {
        rows = readImportFile(path.toStdString());
    } catch (const std::exception& error) {
        MessageUtil::showErrorMessage(failureMessage(error));
        co_return;
    }
    // A file whose rows all failed to parse still has problems to report, so it goes on to the
    // dialog; only one with neither rows nor problems is called empty.
    if (rows.rows.empty() && rows.problems.empty()) {
        MessageUtil::showErrorMessage(QStringLiteral("文件中没有记录"));
        co_return;
    }
    const auto mappings = co_await RecordImportDialog::ask(this, *table, rows, QFileInfo(path).fileName());
    // The mapping was made for the columns of `table`, so it is dropped if another table has been
    // selected in the meantime.
    if (!self || !mappings || _logic->selectedTable() != table)
        co_return;
    try {
        const ImportOutcome outcome = _logic->importRecords(rows, *mappings);
        _records->reload();
        QString message = QStringLiteral("已导入：新增 %1 条，更新 %2 条").arg(outcome.added).arg(outcome.updated);
        if (outcome.problems.empty()) {
            MessageUtil::showToastMessage(message);
        } else {
            // The skipped rows are told by number with their reason, so the user can mend the file.
            QStringList lines;
            // At most three problems are spelled out. With five skipped rows the message gives the
            // count 5, three reasons and "……"; with exactly three there is no ellipsis.
            for (std::size_t i = 0; i < outcome.problems.size() && i < 3; ++i)
                lines << QString::fromStdString(outcome.problems[i].label + "：" + outcome.problems[i].message);
            if (outcome.problems.size() > 3)
                lines << QStringLiteral("……");
            MessageUtil::showErrorMessage(message + QStringLiteral("；跳过 %1 行（").arg(outcome.problems.size())
                + lines.join(QStringLiteral("；")) + QStringLiteral("）"));
        }
    } catch (const std::exception& error) {
        MessageUtil::showErrorMessage(failureMessage(error));
    }
}

// Handles one cell, in either the cloud or the local copy of the record as `cloud` says. The
// current value is copied before the dialog opens, and the index is checked both before and after
// it.
QCoro::Task<> TaskTableEditorPage::editRecordValue(std::size_t record, std::string field, bool cloud)
{
    const auto table = _logic->selectedTable();
    if (!table || record >= table->recordCount())
        co_return;
    const auto target = table->recordAt(record);
    const Value& values = cloud ? target->cloudData() : target->localData();
    // A field the record lacks, or data that is not an object, counts as null and opens the dialog
    // with an empty text.
    const Value value = values.is_object() && values.contains(field) ? values[field] : Value();
    QPointer<TaskTableEditorPage> self(this);
    const QString title = QStringLiteral("修改 ") + QString::fromStdString(field);
    const std::optional<QString> initial = value.is_null() ? QString() : QString::fromStdString(textOf(value));
    const auto answer = co_await MessageUtil::textInputDialog(this, title, initial, QStringLiteral("输入新值"), true);
    // An index alone is not enough after the wait. If record 4 was being edited and record 1 was
    // removed, index 4 now names another record or none, so the record must also be the same one
    // as before; otherwise the answer is dropped.
    if (!self || !answer || _logic->selectedTable() != table || record >= table->recordCount()
        || table->recordAt(record) != target)
        co_return;
    _logic->setRecordValue(record, field, answer->toStdString(), cloud);
    _records->reload();
}

} // namespace tarnis
