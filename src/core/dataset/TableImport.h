#pragma once

#include "json/Value.h"
#include "workflow/types/DataType.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnis {

class DualSyncTable;

// The rows of a file to import, read but not yet written anywhere.
struct ImportRows {
    struct Row {
        std::string label; // how the user finds it in the file: "第 3 行" (header being row 1), "第 3 条"
        Value values;      // a map from column name to value
    };
    struct Problem {
        std::string label;
        std::string message;
    };
    std::vector<std::string> columns; // every name the rows hold, first met first
    std::vector<Row> rows;
    std::vector<Problem> problems; // rows that could not be read, already left out
};

// Reads CSV (".csv", ".txt"; UTF-8 with or without a byte-order mark; separator ",", or ";" or tab when the header
// holds more of those; one leading "'" that this program's own export added as a guard is dropped), JSON Lines
// (".jsonl", ".ndjson") or a JSON array of objects (".json"; a ".json" file that is no single JSON text is read as
// JSON Lines) or an XLSX workbook (".xlsx", see readXlsxFile). A row that cannot be read (not an object, too many
// cells, not JSON) is a problem and left out. A file that cannot be read at all fails with a Chinese message and
// gives nothing.
ImportRows readImportFile(const std::string& path);
// The separator a CSV text uses, chosen from its header's first line: the most frequent of tab, ";" and "," outside
// quotes, "," on a tie.
char csvSeparatorOf(std::string_view headerLine);
// The first sheet of an XLSX workbook, its first row holding the column names. Cells are read as the file stores
// them: text (shared or inline) exactly, numbers as their stored text unless formatted as a date or time (then
// "2024-01-01", "2024-01-01 12:30:00" or "12:30:00"), booleans as booleans. A row with an
// error value (#N/A) or a value beyond the header is a problem. A damaged archive, a part that would inflate beyond
// its cap, a document type declaration or a sheet past 1048576 rows or 20 million cells fails whole.
ImportRows readXlsxFile(const std::string& path);
ImportRows readCsvText(const std::string& text);
ImportRows readJsonLinesText(const std::string& text);
ImportRows readJsonArrayText(const std::string& text);

// Where a column of the file goes: a field of the table (the value converted to its type), the column's own name
// (the value as read), or nowhere.
struct ColumnMapping {
    enum class Target { field, ownName, skip };
    std::string column;
    Target target = Target::ownName;
    std::string field;
};
// A field with the column's name (exactly, else ignoring case) when the table has one, else the column's own name.
std::vector<ColumnMapping> defaultMappings(const DualSyncTable& table, const std::vector<std::string>& columns);

struct ImportOutcome {
    std::size_t added = 0;
    std::size_t updated = 0;
    std::vector<ImportRows::Problem> problems; // the file's bad rows and those the mapping refused
};
// One record per row, converted by the mapping; each row is checked whole before anything is written, so a row
// with a value its field's type refuses, or without a key field's value, is left out entirely and reported. The
// others go in as local values by the table's key fields (a record with the same key values is updated).
ImportOutcome importRows(DualSyncTable& table, const ImportRows& rows, const std::vector<ColumnMapping>& mappings);

// The value converted to a field's data type: text to numbers, booleans ("true", "false", "1", "0", "是", "否"),
// maps and lists (as JSON text); numbers and booleans to text. Fails with a Chinese message naming what it got.
Value convertForField(const Value& value, DataType type);

} // namespace tarnis
