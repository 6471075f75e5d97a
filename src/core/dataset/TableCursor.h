#pragma once

#include "json/Value.h"

#include <algorithm>
#include <cstdint>

namespace tarnis {

class DualSyncTable;

// The read position of one table: the index of the record read last, -1 before the first. Owned by its table.
class TableCursor final {
public:
    explicit TableCursor(DualSyncTable& table);
    TableCursor(const TableCursor&) = delete;
    TableCursor& operator=(const TableCursor&) = delete;

    std::int64_t position() const { return _position; }

    // Up to `number` record maps after the position (a list, empty at the end); with `moveCursor` the position
    // advances past them. ArgumentError "number must be > 0" for a number below 1.
    Value read(bool fromCloud, bool moveCursor, std::int64_t number);
    void reset() { _position = -1; }
    // Steps back over `count` records removed at or before the position.
    void moveBack(std::int64_t count) { _position = std::max<std::int64_t>(-1, _position - count); }

private:
    DualSyncTable& _table;
    std::int64_t _position = -1;
};

} // namespace tarnis
