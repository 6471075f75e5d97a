/*
 * Encodes key values as byte strings and maps each distinct string to its records' positions, by
 * linear probing over an array whose size is a power of two. A slot keeps only a hash and the
 * lowest position, so a lookup proves a match by encoding the candidate record again from the
 * table's list. Records must therefore stay at their positions, with unchanged key values, while
 * they are indexed. The exception is the record being removed: `erase` compares positions instead
 * of keys, so it also works after the values changed, given the old key.
 */
#include "dataset/RecordKeyIndex.h"

#include "common/Failure.h"
#include "dataset/DataRecord.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

namespace tarnis {

namespace {

void appendBytes(std::string& key, char tag, std::uint64_t bits)
{
    char buffer[9];
    buffer[0] = tag;
    std::memcpy(buffer + 1, &bits, sizeof bits);
    key.append(buffer, sizeof buffer);
}

// Appends a self-delimiting encoding of a key value that is equal for equal values. Every number with an integral
// value is encoded as that integer, so 1, 1.0 and an unsigned 1 share one key.
bool appendValue(std::string& key, const Value& value)
{
    // 2^63 is exact as a double while INT64_MAX is not, hence the strict upper bounds below.
    constexpr double kTwo63 = 9223372036854775808.0;
    switch (value.type()) {
    case Value::value_t::null:
        key += 'n';
        return true;
    case Value::value_t::boolean:
        key += value.get<bool>() ? 't' : 'f';
        return true;
    case Value::value_t::number_integer:
        appendBytes(key, 'i', static_cast<std::uint64_t>(value.get<std::int64_t>()));
        return true;
    case Value::value_t::number_unsigned: {
        const auto number = value.get<std::uint64_t>();
        // Values that fit a signed integer take its tag, so a signed and an unsigned 5 match. The
        // separate tag keeps 2^64-1 apart from -1, which has the same 64 bits.
        appendBytes(key, number <= static_cast<std::uint64_t>(INT64_MAX) ? 'i' : 'u', number);
        return true;
    }
    case Value::value_t::number_float: {
        const double number = value.get<double>();
        if (std::isnan(number))
            return false; // not equal to itself
        // The ranges are tested before the casts because converting an out-of-range double is
        // undefined. Negative zero becomes integer 0; infinities pass this test but fit neither
        // range and are encoded by their bits, as 2.5 is.
        if (number == std::trunc(number)) {
            if (number >= -kTwo63 && number < kTwo63) {
                appendBytes(key, 'i', static_cast<std::uint64_t>(static_cast<std::int64_t>(number)));
                return true;
            }
            if (number >= 0 && number < 2 * kTwo63) {
                appendBytes(key, 'u', static_cast<std::uint64_t>(number));
                return true;
            }
        }
        std::uint64_t bits;
        std::memcpy(&bits, &number, sizeof bits);
        appendBytes(key, 'd', bits);
        return true;
    }
    case Value::value_t::string: {
        const auto& text = value.get_ref<const std::string&>();
        // Without the length, the texts "a", "sb" and "as", "b" would both encode as "sassb".
        appendBytes(key, 's', text.size());
        key += text;
        return true;
    }
    default:
        return false; // lists, maps and binary never match
    }
}

} // namespace

// Starts empty: records already in the list must be inserted one by one. The list is held by
// reference and must outlive the index.
RecordKeyIndex::RecordKeyIndex(std::vector<std::string> fields, const std::vector<std::shared_ptr<DataRecord>>& records)
    : _fields(std::move(fields))
    , _records(records)
    , _slots(16)
{
}

bool RecordKeyIndex::keyOfRecord(const DataRecord& record, std::string& key) const
{
    // On a false return the key holds only the fields before the failing one and must not be used.
    key.clear();
    for (const auto& name : _fields) {
        if (!appendValue(key, record.keyValue(name)))
            return false;
    }
    return true;
}

bool RecordKeyIndex::keyOfData(const Value& data, std::string& key) const
{
    key.clear();
    for (const auto& name : _fields) {
        if (!appendValue(key, field(data, name)))
            return false;
    }
    return true;
}

std::uint32_t RecordKeyIndex::_hash(const std::string& key)
{
    std::uint64_t hash = std::hash<std::string_view>()(key);
    // Fold all bits into the 32 kept, whose low ones pick the slot.
    hash ^= hash >> 33;
    // Multiplying carries low bits upward only, so the second shift is needed to bring them back
    // down.
    hash *= 0xff51afd7ed558ccdULL;
    hash ^= hash >> 33;
    return static_cast<std::uint32_t>(hash);
}

// The loop ends because `insert` keeps at least half the slots empty. `_scratch` is overwritten
// here, so `key` must not refer to it.
std::size_t RecordKeyIndex::_find(const std::string& key, std::uint32_t hash) const
{
    const std::size_t mask = _slots.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const Slot& candidate = _slots[slot];
        if (candidate.head == kEmpty)
            return slot;
        if (candidate.hash == hash && keyOfRecord(*_records[candidate.head], _scratch) && _scratch == key)
            return slot;
    }
}

void RecordKeyIndex::insert(const std::string& key, std::size_t position)
{
    // `kEmpty` marks a free slot; staying below it also makes the narrowing to 32 bits lossless.
    if (position >= kEmpty)
        throw Failure("数据表记录过多");
    // Grows before the search, since growing moves slots. With 16 slots, the ninth distinct key
    // doubles them.
    if ((_used + 1) * 2 > _slots.size())
        _grow();
    const std::uint32_t hash = _hash(key);
    const std::size_t slot = _find(key, hash);
    Slot& found = _slots[slot];
    if (found.head == kEmpty) {
        found = {hash, static_cast<std::uint32_t>(position)};
        ++_used;
        return;
    }
    // `_others` is filed by lowest position, so a new lowest one refiles the list: head 7 with
    // {9}, given 3, becomes head 3 with {7, 9}.
    if (position < found.head) {
        auto node = _others.extract(found.head);
        std::vector<std::size_t> others = node.empty() ? std::vector<std::size_t>() : std::move(node.mapped());
        others.insert(others.begin(), found.head);
        found.head = static_cast<std::uint32_t>(position);
        _others.emplace(position, std::move(others));
        return;
    }
    auto& others = _others[found.head];
    others.insert(std::upper_bound(others.begin(), others.end(), position), position);
}

void RecordKeyIndex::erase(const std::string& key, std::size_t position)
{
    // The record's values may differ from `key` by now, so its slot is found by hash and position: a position lies
    // under one key only.
    const std::uint32_t hash = _hash(key);
    const std::size_t mask = _slots.size() - 1;
    for (std::size_t slot = hash & mask; _slots[slot].head != kEmpty; slot = (slot + 1) & mask) {
        Slot& candidate = _slots[slot];
        // Different keys can share a hash, so a matching hash without the position does not end
        // the search.
        if (candidate.hash != hash)
            continue;
        auto others = _others.find(candidate.head);
        if (candidate.head == position) {
            if (others == _others.end()) {
                _eraseSlot(slot);
                return;
            }
            // The next lowest position takes over the slot: head 3 with {7, 9} becomes head 7 with
            // {9}. An emptied list is dropped, because `front` relies on lists never being empty.
            std::vector<std::size_t> rest = std::move(others->second);
            _others.erase(others);
            candidate.head = static_cast<std::uint32_t>(rest.front());
            rest.erase(rest.begin());
            if (!rest.empty())
                _others.emplace(candidate.head, std::move(rest));
            return;
        }
        if (others == _others.end())
            continue;
        auto& list = others->second;
        auto found = std::lower_bound(list.begin(), list.end(), position);
        if (found == list.end() || *found != position)
            continue;
        list.erase(found);
        if (list.empty())
            _others.erase(others);
        return;
    }
}

std::optional<std::size_t> RecordKeyIndex::first(const std::string& key) const
{
    const Slot& slot = _slots[_find(key, _hash(key))];
    if (slot.head == kEmpty)
        return std::nullopt;
    return slot.head;
}

// Stored hashes are enough to place entries again; no record is read, and the keys are already
// known to differ.
void RecordKeyIndex::_grow()
{
    std::vector<Slot> old(_slots.size() * 2);
    old.swap(_slots);
    const std::size_t mask = _slots.size() - 1;
    for (const Slot& entry : old) {
        if (entry.head == kEmpty)
            continue;
        std::size_t slot = entry.hash & mask;
        while (_slots[slot].head != kEmpty)
            slot = (slot + 1) & mask;
        _slots[slot] = entry;
    }
}

// Linear probing without tombstones: later entries of the probe run move back into the gap.
void RecordKeyIndex::_eraseSlot(std::size_t slot)
{
    const std::size_t mask = _slots.size() - 1;
    std::size_t gap = slot;
    for (std::size_t next = (gap + 1) & mask; _slots[next].head != kEmpty; next = (next + 1) & mask) {
        const std::size_t home = _slots[next].hash & mask;
        // The entry may fill the gap when its home is not in the cyclic range (gap, next].
        const bool homeAfterGap = gap <= next ? (gap < home && home <= next) : (gap < home || home <= next);
        // Moved before its home, an entry would be missed by lookups, which start at the home.
        // With homes 4, 4, 5 in slots 4 to 6, clearing slot 4 shifts both later entries back by
        // one.
        if (homeAfterGap)
            continue;
        _slots[gap] = _slots[next];
        gap = next;
    }
    // The slot cleared is the last gap, which may lie beyond the one passed in.
    _slots[gap] = Slot {};
    --_used;
}

} // namespace tarnis
