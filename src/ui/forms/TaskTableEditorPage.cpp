#include "forms/TaskTableEditorPage.h"

#include "common/Failure.h"
#include "controls/DropdownMenus.h"
#include "controls/InputBox.h"
#include "controls/LayoutPieces.h"
#include "controls/MessageUtil.h"
#include "controls/RecordGrid.h"
#include "controls/SelectionDialogs.h"
#include "controls/Theme.h"
#include "forms/RecordImportDialog.h"
#include "forms/TableExportMenu.h"
#include "forms/TaskTableEditorLogic.h"
#include "forms/UserInputParamsPage.h"
#include "task/WorkflowTask.h"
#include "workflow/param/WorkflowParam.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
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

QString failureMessage(const std::exception& error)
{
    return QString::fromStdString(failureText(error));
}

QLabel* columnTitle(const QString& text, QWidget* parent, int width = 0)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(theme::subtleText().name()));
    if (width > 0)
        label->setFixedWidth(width);
    return label;
}

QWidget* centred(QWidget* child, int width, QWidget* parent)
{
    auto* cell = new QWidget(parent);
    cell->setFixedWidth(width);
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    child->setParent(cell);
    layout->addWidget(child, 0, Qt::AlignCenter);
    return cell;
}

} // namespace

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
    connect(addField, &QPushButton::clicked, this, [this] { _logic->addField(); });
    fieldsRow->addWidget(importFields, 1);
    fieldsRow->addWidget(addField, 1);
    QHBoxLayout* exitRow = nullptr;
    setRightBar(kExitBarWidth, &exitRow);
    auto* exportButton = barButton(QStringLiteral("导出"), std::nullopt, this);
    exportButton->setToolTip(QStringLiteral("把所选表的数据导出为 CSV、JSON、Excel 文件或 SQLite 数据库"));
    connect(exportButton, &QPushButton::clicked, this, [this, exportButton] {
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
    _records = new RecordGrid(bodyContent());
    _records->setMinimumHeight(kRecordsHeight);
    connect(_records, &RecordGrid::editRequested, this, [this](std::size_t record, const std::string& field, bool cloud) {
        guard(editRecordValue(record, field, cloud));
    });
    connect(_records, &RecordGrid::notice, this, [](const QString& text) { MessageUtil::showToastMessage(text); });
    connect(_logic, &TaskTableEditorLogic::changed, this, &TaskTableEditorPage::_refresh);
    _refresh();
}

QCoro::Task<bool> TaskTableEditorPage::open(std::shared_ptr<WorkflowTask> task)
{
    PageStack* stack = PageStack::instance();
    if (!stack || !task)
        co_return false;
    const QVariant result = co_await stack->push(new TaskTableEditorPage(std::move(task)));
    co_return result.isValid() && result.toBool();
}

QList<QWidget*> TaskTableEditorPage::fieldRows() const
{
    QList<QWidget*> rows;
    for (auto* row : bodyContent()->findChildren<QWidget*>("fieldRow", Qt::FindDirectChildrenOnly)) {
        rows.push_back(row);
    }
    return rows;
}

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
    for (auto* button : findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("插件导入字段") || button->text() == QStringLiteral("新增字段")
            || button->text() == QStringLiteral("导出") || button->text() == QStringLiteral("导入"))
            button->setEnabled(selected != nullptr);
    }

    QVBoxLayout* column = bodyColumn();
    column->removeWidget(_records); // outlives the redraw
    clearLayout(column);
    _records->setVisible(selected != nullptr);
    _records->setTable(selected);
    if (!selected)
        return;
    QWidget* content = bodyContent();
    auto* header = new QWidget(content);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(columnTitle(QStringLiteral("字段名"), header, kNameWidth));
    headerRow->addWidget(columnTitle(QStringLiteral("描述"), header), 1);
    headerRow->addWidget(columnTitle(QStringLiteral("数据类型"), header, kTypeWidth));
    auto* keyTitle = columnTitle(QStringLiteral("主键"), header, kKeyWidth);
    keyTitle->setAlignment(Qt::AlignCenter);
    headerRow->addWidget(keyTitle);
    auto* actionTitle = columnTitle(QStringLiteral("操作"), header, kActionWidth);
    actionTitle->setAlignment(Qt::AlignCenter);
    headerRow->addWidget(actionTitle);
    column->addWidget(header);

    std::vector<CustomDropdownMenuEntry> types;
    std::size_t typeCount = 0;
    const DataType* allTypes = DataTypes::all(&typeCount);
    for (std::size_t t = 0; t < typeCount; ++t) {
        const QString label = QString::fromUtf8(DataTypes::label(allTypes[t]));
        types.push_back({static_cast<int>(allTypes[t]), label, label});
    }
    const auto& fields = selected->fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto& field = fields[i];
        auto* row = new QWidget(content);
        row->setObjectName("fieldRow");
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* name = new InputBox({.width = kNameWidth, .hint = QStringLiteral("字段名"),
                                      .value = QString::fromStdString(field->name()), .bordered = true},
            row);
        name->setObjectName("fieldName");
        // A refused name stays in the box, marked, while the field keeps the name it had when the box was entered;
        // leaving the box shows that name again.
        auto* problem = newProblemLabel(content);
        struct Editing {
            std::string startName;
            bool refused = false;
        };
        auto editing = std::make_shared<Editing>(Editing {field->name()});
        std::weak_ptr<DataField> weakField = field;
        name->onFocusIn = [editing, weakField] {
            if (const auto entered = weakField.lock(); entered && !editing->refused)
                editing->startName = entered->name();
        };
        name->onChanged = [this, i, name, problem, editing](const QString& text) {
            const QString wrong = QString::fromStdString(_logic->setFieldName(i, text.toStdString()));
            editing->refused = !wrong.isEmpty();
            if (editing->refused)
                _logic->setFieldName(i, editing->startName);
            showInputProblem(name, problem, wrong);
        };
        name->onCompleted = [name, problem, editing, weakField](const QString&) {
            if (!editing->refused)
                return;
            editing->refused = false;
            showInputProblem(name, problem, {});
            if (const auto kept = weakField.lock())
                name->setText(QString::fromStdString(kept->name()));
        };
        line->addWidget(name);
        auto* description = new InputBox({.hint = QStringLiteral("描述"),
                                             .value = QString::fromStdString(field->description().value_or("")),
                                             .bordered = true},
            row);
        description->setObjectName("fieldDescription");
        description->onChanged = [this, i](const QString& text) {
            _logic->setFieldDescription(i, text.toStdString());
        };
        line->addWidget(description, 1);
        auto* type = new RoundedDropdownMenuBox(types, static_cast<int>(field->dataType()), kTypeWidth, 160, {}, row);
        type->setObjectName("fieldType");
        type->onSelected = [this, i](const QVariant& value) {
            _logic->setFieldType(i, static_cast<DataType>(value.toInt()));
        };
        line->addWidget(type);
        auto* key = new QCheckBox;
        key->setObjectName("fieldPrimaryKey");
        key->setChecked(field->isPrimaryKey());
        connect(key, &QCheckBox::toggled, this, [this, i](bool on) { _logic->setFieldPrimaryKey(i, on); });
        line->addWidget(centred(key, kKeyWidth, row));
        auto* remove = new CircleIconButton(IconKind::remove, 26, theme::danger(), QStringLiteral("删除字段"));
        remove->setObjectName("removeField");
        connect(remove, &QAbstractButton::clicked, this, [this, i] { _logic->removeField(i); });
        line->addWidget(centred(remove, kActionWidth, row));
        column->addWidget(row);
        column->addWidget(problem);
    }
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
    std::optional<QString> initial;
    if (table && table->name())
        initial = QString::fromStdString(*table->name());
    const auto name = co_await MessageUtil::textInputDialog(this, QStringLiteral("输入表名称"), initial);
    if (!self || !name)
        co_return;
    _logic->renameSelectedTable(name->toStdString());
}

QCoro::Task<> TaskTableEditorPage::importFieldsFromPlugin()
{
    if (!_logic->selectedTable())
        co_return;
    QPointer<TaskTableEditorPage> self(this);
    const auto chosen = co_await SelectionDialogs::showPluginMethodSelectionDialog(this);
    if (!self || !chosen || !chosen->plugin || !chosen->method)
        co_return;
    const auto inputs = TaskTableEditorLogic::prepareSampleInputs(chosen->method);
    const bool confirmed = co_await UserInputParamsPage::ask(inputs->subParams());
    if (!self || !confirmed)
        co_return;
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

QCoro::Task<> TaskTableEditorPage::exit()
{
    try {
        _logic->save();
        finish(true);
    } catch (const std::exception& error) {
        MessageUtil::showErrorMessage(failureMessage(error));
    }
    co_return;
}

QCoro::Task<> TaskTableEditorPage::exportRecords(QPoint globalPosition)
{
    if (const auto table = _logic->selectedTable())
        co_await exportTableWithChoice(this, table, globalPosition);
}

QCoro::Task<> TaskTableEditorPage::importRecords()
{
    const auto table = _logic->selectedTable();
    if (!table)
        co_return;
    QPointer<TaskTableEditorPage> self(this);
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("导入记录"), {},
        QStringLiteral("数据文件 (*.csv *.tsv *.txt *.jsonl *.ndjson *.json *.xlsx);;所有文件 (*)"));
    if (!self || path.isEmpty())
        co_return;
    ImportRows rows;
    try {
        rows = readImportFile(path.toStdString());
    } catch (const std::exception& error) {
        MessageUtil::showErrorMessage(failureMessage(error));
        co_return;
    }
    if (rows.rows.empty() && rows.problems.empty()) {
        MessageUtil::showErrorMessage(QStringLiteral("文件中没有记录"));
        co_return;
    }
    const auto mappings = co_await RecordImportDialog::ask(this, *table, rows, QFileInfo(path).fileName());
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

QCoro::Task<> TaskTableEditorPage::editRecordValue(std::size_t record, std::string field, bool cloud)
{
    const auto table = _logic->selectedTable();
    if (!table || record >= table->recordCount())
        co_return;
    const auto target = table->recordAt(record);
    const Value& values = cloud ? target->cloudData() : target->localData();
    const Value value = values.is_object() && values.contains(field) ? values[field] : Value();
    QPointer<TaskTableEditorPage> self(this);
    const QString title = QStringLiteral("修改 ") + QString::fromStdString(field);
    const std::optional<QString> initial = value.is_null() ? QString() : QString::fromStdString(textOf(value));
    const auto answer = co_await MessageUtil::textInputDialog(this, title, initial, QStringLiteral("输入新值"), true);
    if (!self || !answer || _logic->selectedTable() != table || record >= table->recordCount()
        || table->recordAt(record) != target)
        co_return;
    _logic->setRecordValue(record, field, answer->toStdString(), cloud);
    _records->reload();
}

} // namespace tarnis
