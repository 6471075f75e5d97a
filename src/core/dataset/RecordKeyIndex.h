#pragma once

#include "json/Value.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarnis {

class DataRecord;

// The positions of a table's records by their values on one set of key fields, so that the first record matching
// given key values is found without a scan. Keys compare as the table compares key values: numbers by value (1 equals
// 1.0), texts by content, nothing equals nothing; lists and maps never match, so records holding one are not indexed.
//
// An open-addressing table of (hash, lowest position) pairs; the key itself is not stored but checked against the
// record at that position, which keeps a million entries small. Positions sharing a key beyond the lowest are rare
// and kept aside.
class RecordKeyIndex final {
public:
    // `fields` sorted, without duplicates; `records` is the table's list, indexed by position.
    RecordKeyIndex(std::vector<std::string> fields, const std::vector<std::shared_ptr<DataRecord>>& records);

    const std::vector<std::string>& fields() const { return _fields; }

    // Writes the key of a record's key values into `key`; false when the record can match nothing.
    bool keyOfRecord(const DataRecord& record, std::string& key) const;
    // Writes the key of a data map's values into `key`; false when they can match no record.
    bool keyOfData(const Value& data, std::string& key) const;

    // Adds a record under its current key. Every other record in the index must hold the key it was added with.
    void insert(const std::string& key, std::size_t position);
    // Removes a record added under `key`; its values may have changed since.
    void erase(const std::string& key, std::size_t position);
    // The lowest position stored under the key.
    std::optional<std::size_t> first(const std::string& key) const;

private:
    static constexpr std::uint32_t kEmpty = UINT32_MAX;

    // Eight bytes per slot keep a million records' index at 16 MB and its probes within one cache line.
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t head = kEmpty;
    };

    static std::uint32_t _hash(const std::string& key);
    // The slot holding the key, or the empty slot where it would go.
    std::size_t _find(const std::string& key, std::uint32_t hash) const;
    void _grow();
    void _eraseSlot(std::size_t slot);

    std::vector<std::string> _fields;
    const std::vector<std::shared_ptr<DataRecord>>& _records;
    std::vector<Slot> _slots;
    std::size_t _used = 0;
    // Further positions of keys held by more than one record, by the key's lowest position; ascending.
    std::unordered_map<std::size_t, std::vector<std::size_t>> _others;
    mutable std::string _scratch;
};

} // namespace tarnis
