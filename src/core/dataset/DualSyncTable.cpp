/*
 * Keeps an ordered list of records with local and cloud values, finds the one to update by its key
 * fields and tells listeners about changes. addOrUpdate gets a lookup from _indexFor; a match is
 * changed in place through _changeRecord, otherwise _appendRecord adds a row. Edits made directly
 * on a held record arrive through _setRecordValue and take the same _changeRecord path. Lookups
 * refer to records by position, so operations that shift positions renumber the records and drop
 * the lookups. Held records point back to the table and are detached when they leave it.
 */
#include "dataset/DualSyncTable.h"

#include "common/Failure.h"
#include "common/Guid.h"
#include "json/JsonReaders.h"
#include "json/TypeCheck.h"
#include "dataset/RecordKeyIndex.h"

#include <algorithm>

namespace tarnis {

namespace {

// Lookups kept at once; a key-field set used after its lookup was dropped gets a new one.
constexpr std::size_t kMaxIndexes = 4;

void requireMap(const Value& data)
{
    if (!data.is_object())
        throwWrongType(data, "Map<String, dynamic>");
}

// True when `given` names exactly the fields of `sorted` (sorted, unique), in any order and with repeats.
bool sameFieldSet(const std::vector<std::string>& sorted, const std::vector<std::string>& given)
{
    for (const auto& name : given) {
        if (!std::binary_search(sorted.begin(), sorted.end(), name))
            return false;
    }
    // Both directions are needed: against the fields a and b, the list "b, a, b" matches, while
    // "a" alone passes the first loop and fails here.
    for (const auto& name : sorted) {
        if (std::find(given.begin(), given.end(), name) == given.end())
            return false;
    }
    return true;
}

} // namespace

DualSyncTable::DualSyncTable()
    : DualSyncTable(genGUIDStr())
{
}

DualSyncTable::DualSyncTable(std::string id, std::optional<std::string> name)
    : _id(std::move(id))
    , _name(std::move(name))
{
}

DualSyncTable::~DualSyncTable()
{
    // Records can outlive the table through shared pointers held elsewhere, and their back pointer
    // must not dangle.
    _detachRecords();
}

// Writes the table's description only: records are not included, and a missing name is written as
// an empty text.
Value DualSyncTable::toJson() const
{
    Value map = BaseObject::toJson();
    map["id"] = _id;
    map["name"] = _name.value_or("");
    Value fields = Value::array();
    for (const auto& dataField : _fields)
        fields.push_back(dataField->toJson());
    map["fields"] = std::move(fields);
    return map;
}

std::shared_ptr<DualSyncTable> DualSyncTable::fromJson(const Value& map)
{
    auto id = checkString(field(map, "id"));
    // Without a stored id, each load of the same JSON gives the table a different one.
    auto table = std::make_shared<DualSyncTable>(id ? std::move(*id) : genGUIDStr(), checkString(field(map, "name")));
    table->_fields = parseMapList<DataField>(field(map, "fields"), [](const Value& entry) {
        return DataField::fromJson(entry);
    });
    return table;
}

std::vector<std::string> DualSyncTable::keyFieldNames() const
{
    std::vector<std::string> names;
    for (const auto& dataField : _fields) {
        if (dataField->isPrimaryKey())
            names.push_back(dataField->name());
    }
    return names;
}

void DualSyncTable::clearRecords()
{
    // Must come before the list is emptied, while the records can still be reached from here.
    _detachRecords();
    _records.clear();
    _indexes.clear();
    _cursor.reset();
}

std::vector<std::pair<std::size_t, std::shared_ptr<DataRecord>>> DualSyncTable::removeRecords(
    std::vector<std::size_t> positions)
{
    // The pass below compares against one position at a time, so they must be ascending, unique
    // and in range. With five records, "7, 2, 2" becomes just 2.
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    std::erase_if(positions, [&](std::size_t p) { return p >= _records.size(); });
    std::vector<std::pair<std::size_t, std::shared_ptr<DataRecord>>> removed;
    if (positions.empty())
        return removed;
    auto keepAlive = _listeners.empty() ? nullptr : weak_from_this().lock();
    removed.reserve(positions.size());
    // One pass keeps the survivors in order, however many go.
    std::size_t next = 0;
    std::size_t kept = 0;
    std::int64_t cursorShift = 0;
    for (std::size_t i = 0; i < _records.size(); ++i) {
        if (next < positions.size() && positions[next] == i) {
            // Detach first: the move on the next line leaves this slot null.
            _records[i]->_table = nullptr;
            removed.emplace_back(i, std::move(_records[i]));
            // Counts the removed rows at or before the cursor: with the cursor at 3, removing rows
            // 1, 3 and 5 gives a shift of 2.
            if (static_cast<std::int64_t>(i) <= _cursor.position())
                ++cursorShift;
            ++next;
            continue;
        }
        // Survivors close the gaps: when B leaves A, B, C, D, record C gets position 1 and D
        // position 2.
        _records[i]->_position = kept;
        if (kept != i)
            _records[kept] = std::move(_records[i]);
        ++kept;
    }
    // The slots from kept onward hold only moved-from pointers by now.
    _records.resize(kept);
    _indexes.clear(); // positions moved; rebuilt on next use
    _cursor.moveBack(cursorShift);
    _notify();
    return removed;
}

// Takes the list as removeRecords returned it; its positions must be ascending.
void DualSyncTable::restoreRecords(const std::vector<std::pair<std::size_t, std::shared_ptr<DataRecord>>>& removed)
{
    if (removed.empty())
        return;
    auto keepAlive = _listeners.empty() ? nullptr : weak_from_this().lock();
    std::vector<std::shared_ptr<DataRecord>> merged;
    merged.reserve(_records.size() + removed.size());
    std::size_t from = 0;
    // Ascending old positions: each one is where the record stood among the records before it, restored ones included.
    for (const auto& [position, record] : removed) {
        // Fills up with current records until the old position is reached. For A, C, E with B from
        // 1 and D from 3, this gives A, B, C, D, E. A position past the end puts the record last.
        while (merged.size() < position && from < _records.size())
            merged.push_back(std::move(_records[from++]));
        merged.push_back(record);
    }
    while (from < _records.size())
        merged.push_back(std::move(_records[from++]));
    _records = std::move(merged);
    // Restored records have no table yet, and later ones have shifted, so all of them are linked
    // and numbered again.
    for (std::size_t i = 0; i < _records.size(); ++i) {
        _records[i]->_table = this;
        _records[i]->_position = i;
    }
    _indexes.clear();
    _notify();
}

void DualSyncTable::addOrUpdate(const Value& data, const std::vector<std::string>& keyFields, bool toCloud)
{
    requireMap(data);
    // A listener may drop the last owner of this table; keep it alive until both notifications are out.
    auto keepAlive = _listeners.empty() ? nullptr : weak_from_this().lock();
    // Without key fields there is nothing to match on, so the data becomes a new row.
    if (keyFields.empty()) {
        _appendRecord(data, toCloud);
        _notify();
        return;
    }
    // Checked before anything changes, so a rejected map leaves the table as it was. Only presence
    // counts here; a null value passes.
    for (const auto& name : keyFields) {
        if (!data.contains(name))
            throw ArgumentError("数据必须包含所有关键字段，缺失: " + name);
    }
    RecordKeyIndex& index = _indexFor(keyFields);
    std::optional<std::size_t> match;
    // The position is copied out at once, because _changeRecord and _appendRecord overwrite
    // _keyScratch.
    if (index.keyOfData(data, _keyScratch))
        match = index.first(_keyScratch);
    if (match) {
        DataRecord& record = *_records[*match];
        // This merges: fields not named in the data keep their values, and only the chosen side is
        // written. Key fields may be among those written, hence the detour through _changeRecord.
        _changeRecord(record, [&] {
            for (auto it = data.begin(); it != data.end(); ++it)
                record._put(toCloud, it.key(), it.value());
        });
    } else {
        _appendRecord(data, toCloud);
        _notify();
    }
    _notify();
}

void DualSyncTable::addOrUpdateRecords(const Value& dataList, const std::vector<std::string>& keyFields, bool toCloud)
{
    if (!dataList.is_array())
        throwWrongType(dataList, "List<dynamic>");
    // Each addOrUpdate guards the table only for its own duration; this pointer covers the loop
    // between the calls.
    auto keepAlive = _listeners.empty() ? nullptr : weak_from_this().lock();
    // Entries are applied one by one, so a later entry can update a row added by an earlier one.
    // If an entry throws, those before it stay applied.
    for (const auto& data : dataList)
        addOrUpdate(data, keyFields, toCloud);
}

// Returns copies of the rows from start on, fewer than length near the end and an empty array when
// start is past it.
Value DualSyncTable::read(std::int64_t start, std::int64_t length, bool fromCloud) const
{
    if (start < 0)
        throw ArgumentError("start must be >= 0");
    if (length < 1)
        throw ArgumentError("length must be > 0");
    Value result = Value::array();
    const auto count = static_cast<std::int64_t>(_records.size());
    if (start >= count)
        return result;
    // Taking the minimum first keeps a huge length from overflowing the sum. With 10 records,
    // start 8 and length 5, end is 10.
    const std::int64_t end = start + std::min(length, count - start);
    const std::vector<std::string> keyNames = fromCloud ? std::vector<std::string>() : keyFieldNames();
    for (std::int64_t i = start; i < end; ++i) {
        const DataRecord& record = *_records[static_cast<std::size_t>(i)];
        if (fromCloud) {
            result.push_back(record.cloudData());
            continue;
        }
        Value map = record.localData();
        for (const auto& name : keyNames) {
            // Local rows show the cloud value of a primary key field whenever the cloud map has
            // that field, even if the value is null.
            auto cloud = record.cloudData().find(name);
            if (cloud != record.cloudData().end())
                map[name] = *cloud;
        }
        result.push_back(std::move(map));
    }
    return result;
}

// Appends fields described by a sample, keeping those already there and not comparing names. An
// object gives one field for each member that is not null.
void DualSyncTable::parseRawDataToDataFields(const Value& sample)
{
    if (sample.is_null())
        return; // nothing to describe
    if (sample.is_object()) {
        for (auto it = sample.begin(); it != sample.end(); ++it) {
            if (!it.value().is_null())
                _fields.push_back(std::make_shared<DataField>(it.key(), DataTypes::parseType(it.value())));
        }
        return;
    }
    if (sample.is_array()) {
        // Only the first element that is not null is described; later elements with other members
        // add nothing.
        auto first = std::find_if(sample.begin(), sample.end(), [](const Value& v) { return !v.is_null(); });
        if (first != sample.end())
            parseRawDataToDataFields(*first);
        return;
    }
    // A plain value becomes a single field that has the value's text as its name.
    _fields.push_back(std::make_shared<DataField>(textOf(sample), DataTypes::parseType(sample)));
}

DualSyncTable::ListenerId DualSyncTable::addListener(std::function<void()> listener)
{
    const ListenerId id = _nextListenerId++;
    // Held by shared pointer so that _notify can keep a callback alive while the list grows or the
    // entry is cleared.
    _listeners.push_back({id, std::make_shared<std::function<void()>>(std::move(listener))});
    return id;
}

void DualSyncTable::removeListener(ListenerId id)
{
    // Entries are only emptied here, because erasing one would shift the positions that a running
    // _notify counts through.
    for (auto& listener : _listeners) {
        if (listener.id == id)
            listener.callback.reset(); // dropped from the list once no notification is running
    }
    if (_notifying == 0)
        std::erase_if(_listeners, [](const Listener& l) { return !l.callback; });
}

// Keeps the lookups current but does not notify listeners.
void DualSyncTable::_setRecordValue(DataRecord& record, const std::string& name, Value value, bool toCloud)
{
    _changeRecord(record, [&] { record._put(toCloud, name, std::move(value)); });
}

// Applies a change to a record and moves the record in every lookup whose key for it changed.
template <class Mutation>
void DualSyncTable::_changeRecord(DataRecord& record, Mutation&& mutation)
{
    const std::size_t count = _indexes.size();
    if (_oldKeyScratch.size() < count)
        _oldKeyScratch.resize(count);
    // Bit i: the record was indexed in lookup i before the change.
    std::uint32_t indexed = 0;
    // The old keys must be taken before the mutation; afterwards the record no longer shows where
    // it was filed.
    for (std::size_t i = 0; i < count; ++i) {
        if (_indexes[i]->keyOfRecord(record, _oldKeyScratch[i]))
            indexed |= 1u << i;
    }
    try {
        mutation();
        for (std::size_t i = 0; i < count; ++i) {
            RecordKeyIndex& index = *_indexes[i];
            const bool wasIndexed = indexed & (1u << i);
            const bool isIndexed = index.keyOfRecord(record, _keyScratch);
            // With the key unchanged, the entry under this position is still right. Otherwise the
            // old entry goes and a new one is added, each only if the record has a key on that
            // side.
            if (wasIndexed && isIndexed && _keyScratch == _oldKeyScratch[i])
                continue;
            if (wasIndexed)
                index.erase(_oldKeyScratch[i], record._position);
            if (isIndexed)
                index.insert(_keyScratch, record._position);
        }
    } catch (...) {
        _indexes.clear(); // a lookup may be stale now; rebuilt on next use
        throw;
    }
}

void DualSyncTable::_appendRecord(const Value& data, bool toCloud)
{
    auto record = std::make_shared<DataRecord>();
    (toCloud ? record->_cloudData : record->_localData) = data;
    record->_table = this;
    // The size before the push is the index the record is about to get.
    record->_position = _records.size();
    _records.push_back(record);
    try {
        for (auto& index : _indexes) {
            if (index->keyOfRecord(*record, _keyScratch))
                index->insert(_keyScratch, record->_position);
        }
    } catch (...) {
        // Some lookups may have the new record and others not. The record itself stays in the
        // list, and later lookups are built from there.
        _indexes.clear();
        throw;
    }
}

RecordKeyIndex& DualSyncTable::_indexFor(const std::vector<std::string>& keyFields)
{
    for (auto it = _indexes.begin(); it != _indexes.end(); ++it) {
        if (sameFieldSet((*it)->fields(), keyFields)) {
            // Moves the lookup found to the front, so the list runs from most to least recently
            // used: using C in A, B, C gives C, A, B.
            std::rotate(_indexes.begin(), it, it + 1);
            return *_indexes.front();
        }
    }
    // Sorted and unique is the form that the binary search in sameFieldSet depends on.
    std::vector<std::string> sorted = keyFields;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    auto index = std::make_unique<RecordKeyIndex>(std::move(sorted), _records);
    for (const auto& record : _records) {
        if (index->keyOfRecord(*record, _keyScratch))
            index->insert(_keyScratch, record->_position);
    }
    // The last lookup is the one unused for longest, so it makes room. Its loss costs a rebuild,
    // not data.
    if (_indexes.size() >= kMaxIndexes)
        _indexes.pop_back();
    _indexes.insert(_indexes.begin(), std::move(index));
    return *_indexes.front();
}

void DualSyncTable::_detachRecords()
{
    for (auto& record : _records)
        record->_table = nullptr;
}

void DualSyncTable::_notify()
{
    if (_listeners.empty())
        return;
    // Listeners added during this round wait for the next one; removed ones are skipped.
    const std::size_t count = _listeners.size();
    ++_notifying;
    for (std::size_t i = 0; i < count; ++i) {
        auto callback = _listeners[i].callback; // stays alive while it runs, even if it removes itself
        if (callback)
            (*callback)();
    }
    // A listener may change the table and start a nested round; only the outermost one may erase,
    // since the outer loops still index into the list.
    if (--_notifying == 0)
        std::erase_if(_listeners, [](const Listener& l) { return !l.callback; });
}

} // namespace tarnis
