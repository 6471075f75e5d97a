#pragma once

#include "json/Value.h"

#include <string>
#include <string_view>
#include <vector>

namespace tarnis {

class DualSyncTable;

// The records of a table as rows for export: local values with the cloud values of key fields laid over them (what
// workflows read), plus cloud values of fields the local side lacks, so nothing shown is left out.
Value exportedRecords(const DualSyncTable& table);
// The columns of an export: the table's fields in order, then any other names the records hold, as first met.
std::vector<std::string> exportedColumns(const DualSyncTable& table, const Value& records);

// CSV text as spreadsheet programs read it (RFC 4180): UTF-8 with a byte-order mark (so Chinese shows), CRLF line
// ends, fields quoted where needed (also where ";", tab or "|" would cut them). Headers and cells that a spreadsheet
// would run as a formula (starting with = + - @, tab, CR or NUL, or holding a separator followed by one of those)
// get one leading "'", and so does text that starts with "'": drop one leading "'" to get the original.
std::string tableToCsv(const DualSyncTable& table);
// Whether the CSV export puts a guard "'" before this text.
bool csvTextNeedsGuard(std::string_view text);
// One JSON object per line and record, in the columns' order.
std::string tableToJsonLines(const DualSyncTable& table);
// A file name (without extension) for a table's export: its name with characters no system takes replaced, or its
// id when the name leaves nothing usable. Never a path.
std::string exportFileStem(const std::string& tableName, const std::string& tableId);
// A list of one map per record, in the columns' order, indented for reading.
std::string tableToJsonText(const DualSyncTable& table);

// Write the export atomically; a failure names the file and leaves any previous file intact.
void exportTableToCsv(const DualSyncTable& table, const std::string& path);
void exportTableToJson(const DualSyncTable& table, const std::string& path);
void exportTableToJsonLines(const DualSyncTable& table, const std::string& path);
// One sheet named after the table, a bold header row and one row per record. Text is written as text (never a
// formula, never a number, so "00123" keeps its zeros); numbers and booleans as such, except integers of more than
// 15 digits, which a spreadsheet would round and so are written as text. Lists and maps as JSON text. Fails with
// a Chinese message for what the format cannot hold (a cell over 32767 characters, over 1048575 records).
void exportTableToXlsx(const DualSyncTable& table, const std::string& path);

} // namespace tarnis
