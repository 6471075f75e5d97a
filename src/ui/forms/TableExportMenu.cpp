/*
 * Builds a menu from a table of formats, asks for a file name and hands the records to the writer
 * of the chosen format. The numeric value of each ExportFormat is its menu entry id, and that
 * number leads back to the table row once the menu closes. The parent widget may be destroyed
 * while the menu or the file dialog is open, so a guarded pointer is checked after each of them.
 * Standard exceptions thrown by a writer end here as an error message and do not reach the caller.
 */
#include "forms/TableExportMenu.h"

#include "common/Failure.h"
#include "controls/DropdownMenus.h"
#include "controls/MessageUtil.h"
#include "dataset/DualSyncTable.h"
#include "dataset/TableExport.h"
#include "dataset/TableSqlite.h"

#include <QFileDialog>
#include <QPointer>

#include <algorithm>
#include <iterator>

namespace tarnis {

namespace {

// The values double as menu entry ids. None of them is 0, which is what QVariant::toInt gives for
// a value it cannot convert, so such a value matches no row.
enum class ExportFormat { csv = 1, json = 2, jsonLines = 3, xlsx = 4, sqlite = 5 };

struct ExportChoice {
    ExportFormat format;
    const char* entry;
    const char* extension;
    const char* filter;
    QFileDialog::Options options;
};

const ExportChoice kExportFormats[] = {
    {ExportFormat::csv, "导出为 CSV", "csv", "CSV (*.csv)", {}},
    {ExportFormat::json, "导出为 JSON", "json", "JSON (*.json)", {}},
    {ExportFormat::jsonLines, "导出为 JSON Lines", "jsonl", "JSON Lines (*.jsonl *.ndjson)", {}},
    {ExportFormat::xlsx, "导出为 Excel（XLSX）", "xlsx", "Excel (*.xlsx)", {}},
    // An existing database is added to, not replaced: no question about overwriting it.
    {ExportFormat::sqlite, "导出到 SQLite 数据库", "sqlite", "SQLite (*.sqlite *.db *.sqlite3)",
        QFileDialog::DontConfirmOverwrite},
};

} // namespace

QCoro::Task<> exportTableWithChoice(QWidget* parent, std::shared_ptr<DualSyncTable> table, QPoint globalPosition)
{
    if (!table)
        co_return;
    QPointer<QWidget> self(parent);
    std::vector<CustomDropdownMenuEntry> entries;
    for (const auto& format : kExportFormats)
        entries.push_back({static_cast<int>(format.format), QString::fromUtf8(format.entry), {}});
    auto* menu = buildEntryMenu(parent, entries, 200, nullptr);
    const QVariant chosen = co_await popupMenuChoice(menu, globalPosition);
    // An invalid variant means there is no choice to act on. The parent is tested as well, because
    // the coroutine was suspended and it may be gone by now.
    if (!self || !chosen.isValid())
        co_return;
    const auto format = std::find_if(std::begin(kExportFormats), std::end(kExportFormats),
        [&](const ExportChoice& c) { return static_cast<int>(c.format) == chosen.toInt(); });
    if (format == std::end(kExportFormats))
        co_return;
    // A table without a name suggests a file from "table" and its id. The row's extension goes
    // after the stem, so a stem of orders with the JSON row suggests orders.json.
    const QString base = QString::fromStdString(exportFileStem(table->name().value_or("table"), table->id()));
    const QString suggested = base + QStringLiteral(".") + QString::fromUtf8(format->extension);
    const QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("导出数据"), suggested,
        QString::fromUtf8(format->filter), nullptr, format->options);
    // The dialog runs its own event loop, so the parent can disappear during it. An empty path is
    // how Qt reports that the dialog was cancelled.
    if (!self || path.isEmpty())
        co_return;
    try {
        const std::string target = path.toStdString();
        switch (format->format) {
        case ExportFormat::csv: exportTableToCsv(*table, target); break;
        case ExportFormat::json: exportTableToJson(*table, target); break;
        case ExportFormat::jsonLines: exportTableToJsonLines(*table, target); break;
        case ExportFormat::xlsx: exportTableToXlsx(*table, target); break;
        case ExportFormat::sqlite: {
            const auto counts = exportTableToSqlite(*table, target);
            // This writer returns counts of its own, so its message is built from them and the
            // early return skips the general record count below.
            MessageUtil::showToastMessage(QStringLiteral("已导出到 SQLite：") + QString::fromStdString(sqliteCountsText(counts)));
            co_return;
        }
        }
        MessageUtil::showToastMessage(QStringLiteral("已导出 %1 条记录").arg(table->recordCount()));
    } catch (const std::exception& error) {
        MessageUtil::showErrorMessage(QString::fromStdString(failureText(error)));
    }
}

} // namespace tarnis
