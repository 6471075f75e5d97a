/*
 * Hands out batches of records after the position and, on request, advances past them, so repeated
 * calls walk the table to its end.
 */
#include "dataset/TableCursor.h"

#include "common/Failure.h"
#include "dataset/DualSyncTable.h"

namespace tarnis {

TableCursor::TableCursor(DualSyncTable& table)
    : _table(table)
{
}

Value TableCursor::read(bool fromCloud, bool moveCursor, std::int64_t number)
{
    if (number <= 0)
        throw ArgumentError("number must be > 0");
    const auto count = static_cast<std::int64_t>(_table.recordCount());
    if (count == 0 || _position + 1 >= count)
        return Value::array();
    Value result = _table.read(_position + 1, number, fromCloud);
    // Advances by the returned size, which may be less than `number`.
    if (moveCursor)
        _position += static_cast<std::int64_t>(result.size());
    return result;
}

} // namespace tarnis
