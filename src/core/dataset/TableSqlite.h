#pragma once

#include <cstddef>
#include <string>

namespace tarnis {

class DualSyncTable;

// What an export into a database did, record by record.
struct SqliteExportCounts {
    std::size_t added = 0;
    std::size_t updated = 0;
    std::size_t unchanged = 0;
};

// The name the table gets inside the database: its own name, or its id when it has none; a name SQLite keeps for
// itself ("sqlite_...") gets a leading "_".
std::string sqliteTableName(const DualSyncTable& table);

// Writes the table's records into the SQLite database at `path` (made when missing), into a table named by
// `sqliteTableName` (made when missing, with a column per export column; columns it lacks are added). With key
// fields, a record whose key values equal a stored row's (NULL equal to NULL) updates that row's columns that the
// record holds, and any other record is added; without key fields every record is added. All in one transaction:
// a failure (not a database, a locked one, two columns SQLite takes as the same name) leaves the database as it was
// and removes a file the export made. Names are quoted and values bound, so no name or value changes the SQL.
SqliteExportCounts exportTableToSqlite(const DualSyncTable& table, const std::string& path);

// "新增 N 条，更新 N 条，未变 N 条".
std::string sqliteCountsText(const SqliteExportCounts& counts);

} // namespace tarnis
