/*
 * Serves records to a view as read-only text cells. `reload` takes a snapshot: the table's shared
 * records become the rows and the union of their field names the columns. The cloud flag picks
 * which side of a record is read when a cell is asked for, without changing rows or columns. The
 * display text, the tooltip and outside callers all get their text from `cellText`.
 */
#include "controls/RecordTableModel.h"

#include "controls/Theme.h"
#include "dataset/DataRecord.h"
#include "dataset/DualSyncTable.h"
#include "json/Value.h"

#include <string_view>
#include <unordered_set>

namespace tarnis {

namespace {

// Long texts are cut for the cell; the tooltip and copying give more.
constexpr int kCellChars = 300;
constexpr int kTooltipChars = 4000;

// Null means that the field is missing on this side, while a stored JSON null gives a valid
// pointer. `hasValue` tells the two apart; `cellText` is empty for both. The pointer leads into
// the record and is good only while the record keeps that value.
const Value* valueOf(const DataRecord& record, const std::string& field, bool cloud)
{
    const Value& values = cloud ? record.cloudData() : record.localData();
    if (!values.is_object())
        return nullptr;
    auto it = values.find(field);
    return it == values.end() ? nullptr : &*it;
}

QString shortened(const QString& text, int limit)
{
    return text.size() > limit ? text.left(limit) + QStringLiteral("…") : text;
}

} // namespace

RecordTableModel::RecordTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void RecordTableModel::setTable(std::shared_ptr<DualSyncTable> table)
{
    _table = std::move(table);
    reload();
}

void RecordTableModel::setCloud(bool cloud)
{
    if (_cloud == cloud)
        return;
    _cloud = cloud;
    // Both sides share the same rows and columns, so announcing new cell contents is enough; a
    // model reset would cost the view its selection. An empty model has no corner cells to name.
    if (!_records.empty() && !_fields.empty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void RecordTableModel::reload()
{
    beginResetModel();
    _records = _table ? _table->records() : std::vector<std::shared_ptr<DataRecord>>();
    _fields.clear();
    // Views of the records' own keys: they stay valid while the snapshot holds the records.
    std::unordered_set<std::string_view> seen;
    // Adds a key the first time it is met, so columns follow the order of appearance.
    auto collect = [&](const Value& values) {
        if (!values.is_object())
            return;
        for (auto it = values.begin(); it != values.end(); ++it) {
            const std::string& key = it.key();
            if (seen.insert(key).second)
                _fields.push_back(key);
        }
    };
    for (const auto& record : _records) {
        // Both sides are collected whichever is shown: a record with a and b in the cloud and b
        // and c locally gives the columns a, b, c.
        collect(record->cloudData());
        collect(record->localData());
    }
    endResetModel();
}

QString RecordTableModel::cellText(int row, int column) const
{
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return {};
    const Value* value = valueOf(*_records[static_cast<std::size_t>(row)], _fields[static_cast<std::size_t>(column)], _cloud);
    if (!value || value->is_null())
        return {};
    return QString::fromStdString(textOf(*value));
}

bool RecordTableModel::hasValue(int row, int column) const
{
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return false;
    return valueOf(*_records[static_cast<std::size_t>(row)], _fields[static_cast<std::size_t>(column)], _cloud) != nullptr;
}

int RecordTableModel::rowCount(const QModelIndex& parent) const
{
    // A table has no rows below a cell, so a valid parent gets 0.
    return parent.isValid() ? 0 : static_cast<int>(_records.size());
}

int RecordTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(_fields.size());
}

QVariant RecordTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // Cutting first means that line breaks are replaced in at most 300 characters and the
        // ellipsis, however long the text is.
        return shortened(cellText(index.row(), index.column()), kCellChars).replace(QLatin1Char('\n'), QLatin1Char(' '));
    case Qt::ToolTipRole: {
        const QString text = cellText(index.row(), index.column());
        // An invalid QVariant makes the view show no tooltip for an empty cell.
        return text.isEmpty() ? QVariant() : QVariant(shortened(text, kTooltipChars));
    }
    default:
        return {};
    }
}

QVariant RecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole) {
        if (orientation == Qt::Vertical)
            return section + 1;
        if (section >= 0 && section < columnCount())
            return QString::fromStdString(_fields[static_cast<std::size_t>(section)]);
        return {};
    }
    if (role == Qt::TextAlignmentRole && orientation == Qt::Vertical)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::ForegroundRole && orientation == Qt::Vertical)
        return theme::subtleText();
    return {};
}

} // namespace tarnis
