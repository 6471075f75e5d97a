/*
 * Lets the user check an import before it happens: builds a dialog from the rows read and the
 * table's fields, waits for it, and returns the column mappings or nothing. The mappings start
 * from the defaults and are changed directly by one combo box per column, so confirming just hands
 * them over. Table and rows are only read, and only while the dialog is being built; the import
 * itself is left to the caller.
 */
#include "forms/RecordImportDialog.h"

#include "controls/DialogFrame.h"
#include "controls/Theme.h"
#include "dataset/DualSyncTable.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace tarnis {

namespace {

// Keeps a file with many bad rows from stretching the dialog; the rest are given as a count.
constexpr int kShownProblems = 8;

// Strings are taken out directly, since dump() would put quotes around them. Objects and arrays
// become JSON on a single line, which is what -1 asks for, and bytes that are not valid UTF-8 are
// replaced where the default handler would throw.
QString cellText(const Value& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_structured())
        return QString::fromStdString(value.dump(-1, ' ', false, Value::error_handler_t::replace));
    return QString::fromStdString(textOf(value));
}

QLabel* sectionTitle(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-weight: bold;"));
    return label;
}

QTableWidget* previewOf(const ImportRows& rows, QWidget* parent)
{
    // Three rows give a preview of three, 5000 give one of ten, and only the rows shown are
    // converted to text.
    const int shown = std::min<int>(RecordImportDialog::kPreviewRows, static_cast<int>(rows.rows.size()));
    auto* preview = new QTableWidget(shown, static_cast<int>(rows.columns.size()), parent);
    preview->setObjectName("importPreview");
    QStringList headers;
    for (const auto& column : rows.columns)
        headers << QString::fromStdString(column);
    preview->setHorizontalHeaderLabels(headers);
    QStringList labels;
    for (int r = 0; r < shown; ++r) {
        const auto& row = rows.rows[static_cast<std::size_t>(r)];
        labels << QString::fromStdString(row.label);
        for (std::size_t c = 0; c < rows.columns.size(); ++c) {
            // A row need not have a value for each column: a missing one gives an empty cell.
            const auto it = row.values.find(rows.columns[c]);
            auto* item = new QTableWidgetItem(it == row.values.end() ? QString() : cellText(*it));
            // Enabled and nothing else: the cell looks normal but can be neither selected nor
            // edited.
            item->setFlags(Qt::ItemIsEnabled);
            preview->setItem(r, static_cast<int>(c), item);
        }
    }
    preview->setVerticalHeaderLabels(labels);
    preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    preview->setFocusPolicy(Qt::NoFocus);
    preview->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    preview->horizontalHeader()->setDefaultSectionSize(120);
    // Wide enough for an id of twenty digits without cutting it; longer text is still cut, and the column can be
    // widened by hand.
    preview->resizeColumnsToContents();
    // Adds 12 to the fitted width and holds the result between 80 and 320: 50 becomes 80, 150
    // becomes 162 and 400 becomes 320.
    for (int c = 0; c < preview->columnCount(); ++c)
        preview->setColumnWidth(c, std::clamp(preview->columnWidth(c) + 12, 80, 320));
    preview->setMinimumHeight(200);
    return preview;
}

} // namespace

QCoro::Task<std::optional<std::vector<ColumnMapping>>> RecordImportDialog::ask(
    QWidget* context, const DualSyncTable& table, const ImportRows& rows, QString fileName)
{
    auto* dialog = new DialogFrame(context, QStringLiteral("导入记录"));
    dialog->setMinimumWidth(720);
    QString summary = QStringLiteral("%1：可导入 %2 行").arg(fileName).arg(rows.rows.size());
    if (!rows.problems.empty())
        summary += QStringLiteral("，%1 行无法读取").arg(rows.problems.size());
    const auto keys = table.keyFieldNames();
    if (!keys.empty()) {
        QStringList names;
        for (const auto& key : keys)
            names << QString::fromStdString(key);
        summary += QStringLiteral("。主键相同的记录会被更新（主键：%1）").arg(names.join(QStringLiteral("、")));
    }
    auto* summaryLabel = new QLabel(summary, dialog);
    summaryLabel->setWordWrap(true);
    dialog->body()->addWidget(summaryLabel);

    // Where each column goes.
    dialog->body()->addWidget(sectionTitle(QStringLiteral("字段对应"), dialog));
    // Shared by this coroutine and the combo box handlers, so it lasts as long as either needs it.
    // The handlers find their entry by index, so entries must not be added, removed or moved.
    auto mappings = std::make_shared<std::vector<ColumnMapping>>(defaultMappings(table, rows.columns));
    auto* mappingArea = new QScrollArea(dialog);
    mappingArea->setWidgetResizable(true);
    mappingArea->setFrameShape(QFrame::NoFrame);
    auto* mappingBox = new QWidget(mappingArea);
    auto* grid = new QGridLayout(mappingBox);
    grid->setContentsMargins(0, 0, 0, 0);
    for (std::size_t i = 0; i < mappings->size(); ++i) {
        const ColumnMapping& mapping = (*mappings)[i];
        auto* name = new QLabel(QString::fromStdString(mapping.column) + QStringLiteral(" →"), mappingBox);
        auto* target = new QComboBox(mappingBox);
        target->setObjectName("importMapping");
        target->setProperty("column", QString::fromStdString(mapping.column));
        // Each choice carries a code beside its text: "f:" and the field name, "own" or "skip".
        // The prefix keeps a field that happens to be called own, with the code "f:own", apart
        // from the fixed choice.
        for (const auto& field : table.fields()) {
            target->addItem(QStringLiteral("字段 %1（%2）")
                                .arg(QString::fromStdString(field->name()), QString::fromUtf8(DataTypes::label(field->dataType()))),
                QStringLiteral("f:") + QString::fromStdString(field->name()));
        }
        target->addItem(QStringLiteral("按原名导入"), QStringLiteral("own"));
        target->addItem(QStringLiteral("不导入"), QStringLiteral("skip"));
        const QString current = mapping.target == ColumnMapping::Target::field
            ? QStringLiteral("f:") + QString::fromStdString(mapping.field)
            : QStringLiteral("own");
        target->setCurrentIndex(std::max(0, target->findData(current)));
        target->setMinimumWidth(260);
        QObject::connect(target, &QComboBox::currentIndexChanged, target, [mappings, i, target] {
            const QString data = target->currentData().toString();
            ColumnMapping& chosen = (*mappings)[i];
            // Cutting off the two characters of the prefix turns "f:price" into "price". The other
            // two choices leave the old field name standing, so the target has to be read before
            // the field.
            if (data.startsWith(QStringLiteral("f:"))) {
                chosen.target = ColumnMapping::Target::field;
                chosen.field = data.mid(2).toStdString();
            } else {
                chosen.target = data == QStringLiteral("own") ? ColumnMapping::Target::ownName
                                                              : ColumnMapping::Target::skip;
            }
        });
        grid->addWidget(name, static_cast<int>(i), 0);
        grid->addWidget(target, static_cast<int>(i), 1);
    }
    // The empty third column takes the spare width and keeps the boxes next to their names.
    grid->setColumnStretch(2, 1);
    mappingArea->setWidget(mappingBox);
    // Allows 40 for each column and 8 more, up to 200: three columns give 128, while five would
    // give 208 and are held to 200, with the rest reached by scrolling.
    mappingArea->setMaximumHeight(std::min(40 * static_cast<int>(mappings->size()) + 8, 200));
    dialog->body()->addWidget(mappingArea);

    if (!rows.rows.empty()) {
        dialog->body()->addWidget(sectionTitle(
            QStringLiteral("前 %1 行预览").arg(std::min<std::size_t>(kPreviewRows, rows.rows.size())), dialog));
        dialog->body()->addWidget(previewOf(rows, dialog));
    }
    if (!rows.problems.empty()) {
        QStringList lines;
        for (std::size_t p = 0; p < rows.problems.size() && p < kShownProblems; ++p)
            lines << QString::fromStdString(rows.problems[p].label + "：" + rows.problems[p].message);
        // With 11 problems, eight lines are followed by one for the other three. The comparison
        // also keeps the unsigned subtraction from going below zero.
        if (rows.problems.size() > kShownProblems)
            lines << QStringLiteral("……另有 %1 行").arg(rows.problems.size() - kShownProblems);
        auto* problems = new QLabel(QStringLiteral("以下行将被跳过：\n") + lines.join(QLatin1Char('\n')), dialog);
        problems->setObjectName("importProblems");
        problems->setWordWrap(true);
        problems->setStyleSheet(QStringLiteral("color: %1;").arg(theme::danger().name()));
        dialog->body()->addWidget(problems);
    }
    auto* hint = new QLabel(QStringLiteral("值会按字段的类型转换，转换不了或缺少主键的行会整行跳过"), dialog);
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(theme::subtleText().name()));
    dialog->body()->addWidget(hint);

    // Enter must not write into the table unseen: "取消" is the default.
    QPushButton* cancel = dialog->addButton(QStringLiteral("取消"), DialogFrame::cancelled, true);
    // The code 1 is what the test after run() looks for. Without a readable row the button stays
    // disabled, so such a file cannot be confirmed.
    QPushButton* import = dialog->addButton(QStringLiteral("导入"), 1);
    import->setEnabled(!rows.rows.empty());
    cancel->setFocus();
    if (co_await dialog->run() != 1)
        co_return std::nullopt;
    // Returns a copy, as the handlers may still hold the shared list.
    co_return *mappings;
}

} // namespace tarnis
