#pragma once

#include "dataset/DataField.h"
#include "dataset/DataRecord.h"
#include "dataset/TableCursor.h"
#include "serialization/BaseObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnis {

class RecordKeyIndex;

// A task's data table: a stored structure (fields) and in-memory records with local and cloud values, written by
// key fields and read through one cursor. Only the structure is stored; records start empty.
class DualSyncTable final : public BaseObject, public std::enable_shared_from_this<DualSyncTable> {
public:
    static constexpr const char* kTypeKey = "b9fc4cac-e0b1-4b42-aed8-e97261093a2a";
    using ListenerId = std::uint64_t;

    // A table with a new id.
    DualSyncTable();
    explicit DualSyncTable(std::string id, std::optional<std::string> name = std::nullopt);
    ~DualSyncTable() override;

    std::string typeKey() const override { return kTypeKey; }
    Value toJson() const override;
    // Entries of "fields" that are not maps are skipped; a field that cannot be read fails the table.
    static std::shared_ptr<DualSyncTable> fromJson(const Value& map);

    const std::string& id() const { return _id; }
    const std::optional<std::string>& name() const { return _name; }
    void setName(std::optional<std::string> name) { _name = std::move(name); }
    std::vector<std::shared_ptr<DataField>>& fields() { return _fields; }
    const std::vector<std::shared_ptr<DataField>>& fields() const { return _fields; }
    // Names of the fields marked as primary key, in field order.
    std::vector<std::string> keyFieldNames() const;

    // A copy of the record list; the records themselves are shared and may be edited in place.
    std::vector<std::shared_ptr<DataRecord>> records() const { return _records; }
    std::size_t recordCount() const { return _records.size(); }
    std::shared_ptr<DataRecord> recordAt(std::size_t index) const { return _records.at(index); }
    // Removes every record and resets the cursor, without notifying.
    void clearRecords();
    // Removes the records at `positions` (any order, duplicates and positions past the end ignored) and notifies.
    // Returns them with the positions they had, ascending, for `restoreRecords`. A cursor past a removed record
    // moves back with the records after it.
    std::vector<std::pair<std::size_t, std::shared_ptr<DataRecord>>> removeRecords(std::vector<std::size_t> positions);
    // Puts back records taken by `removeRecords`, each at its old position (or at the end when the table has become
    // shorter since), and notifies.
    void restoreRecords(const std::vector<std::pair<std::size_t, std::shared_ptr<DataRecord>>>& removed);

    // Writes `data` (a map) into the first record, in record order, whose key values equal the data's values on
    // every key field, or into a new record when none does; into cloud values when `toCloud`, else local ones.
    // Without key fields it always appends. ArgumentError "数据必须包含所有关键字段，缺失: " + field when the data
    // lacks a key field; TypeFailure when `data` is not a map. Nothing is written when it fails.
    void addOrUpdate(const Value& data, const std::vector<std::string>& keyFields, bool toCloud);
    // `addOrUpdate` for each map of a list in order; a non-map element fails with a TypeFailure after the elements
    // before it were written.
    void addOrUpdateRecords(const Value& dataList, const std::vector<std::string>& keyFields, bool toCloud);
    // A list of copies of up to `length` records from `start`: cloud values, or local values with the cloud values of
    // key fields laid over them. ArgumentError "start must be >= 0" / "length must be > 0".
    Value read(std::int64_t start, std::int64_t length, bool fromCloud) const;
    // Appends fields inferred from a sample value: a map's non-null entries, a list's first non-null element, or
    // one field named after a single value.
    void parseRawDataToDataFields(const Value& sample);

    TableCursor& cursor() { return _cursor; }
    const TableCursor& cursor() const { return _cursor; }

    // Listeners are called synchronously after records change; removing one during a notification is allowed.
    ListenerId addListener(std::function<void()> listener);
    void removeListener(ListenerId id);

private:
    friend class DataRecord;

    void _setRecordValue(DataRecord& record, const std::string& name, Value value, bool toCloud);
    template <class Mutation>
    void _changeRecord(DataRecord& record, Mutation&& mutation);
    void _appendRecord(const Value& data, bool toCloud);
    RecordKeyIndex& _indexFor(const std::vector<std::string>& keyFields);
    void _detachRecords();
    void _notify();

    std::string _id;
    std::optional<std::string> _name;
    std::vector<std::shared_ptr<DataField>> _fields;
    std::vector<std::shared_ptr<DataRecord>> _records;
    TableCursor _cursor {*this};
    // Lookups by key values, one per set of key fields in use, most recently used first. Built on first use and
    // kept current through every write, so an upsert costs a hash lookup instead of a scan.
    std::vector<std::unique_ptr<RecordKeyIndex>> _indexes;
    std::string _keyScratch;
    std::vector<std::string> _oldKeyScratch;
    struct Listener {
        ListenerId id;
        std::shared_ptr<std::function<void()>> callback;
    };
    std::vector<Listener> _listeners;
    ListenerId _nextListenerId = 1;
    int _notifying = 0;
};

} // namespace tarnis
