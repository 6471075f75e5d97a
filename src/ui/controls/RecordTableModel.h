#pragma once

#include <QAbstractTableModel>

#include <memory>
#include <string>
#include <vector>

namespace tarnis {

class DataRecord;
class DualSyncTable;

// The records of one data table as rows and their field names as columns, showing either the local or the cloud
// values. The view asks only for the cells it paints, so a table of any size costs one pass over its field names per
// reload. The model holds a snapshot of the record list: call `reload` after the table changed.
class RecordTableModel final : public QAbstractTableModel {
public:
    explicit RecordTableModel(QObject* parent = nullptr);

    void setTable(std::shared_ptr<DualSyncTable> table);
    const std::shared_ptr<DualSyncTable>& table() const { return _table; }
    // Which values the cells show.
    void setCloud(bool cloud);
    bool cloud() const { return _cloud; }
    // Takes the table's records and field names afresh.
    void reload();

    // The union over all records of the names in their values, in the order first met, cloud values before local
    // ones within a record.
    const std::vector<std::string>& fieldNames() const { return _fields; }
    std::size_t recordCount() const { return _records.size(); }
    const std::shared_ptr<DataRecord>& recordAt(int row) const { return _records[static_cast<std::size_t>(row)]; }
    // The text a cell shows in full (empty without a value), for copying.
    QString cellText(int row, int column) const;
    // True when the record has a value for the column's field on the shown side.
    bool hasValue(int row, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::shared_ptr<DualSyncTable> _table;
    std::vector<std::shared_ptr<DataRecord>> _records;
    std::vector<std::string> _fields;
    bool _cloud = false;
};

} // namespace tarnis
