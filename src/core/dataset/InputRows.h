#pragma once

#include "json/Value.h"

#include <cstdint>
#include <fstream>
#include <string>

namespace tarnis {

// One row of an input file: its number (data rows from 1; blank lines do not count) and either its values (a map
// from column name to value) or why it cannot be read.
struct InputRow {
    std::int64_t number = 0;
    Value values;
    std::string problem;
};

// Reads the rows of a CSV, JSON Lines or JSON array file one at a time, with the import's rules for each row
// (TableImport), so that a file of any length is never held whole: CSV and JSON Lines are read as a stream; a JSON
// array is read whole, being one JSON text. Fails with a Chinese message when the file cannot be opened, has an
// unknown ending or (CSV) no header.
class InputRowReader final {
public:
    explicit InputRowReader(const std::string& path);
    InputRowReader(const InputRowReader&) = delete;
    InputRowReader& operator=(const InputRowReader&) = delete;

    // Only the rows whose number modulo `count` is `index` (the others cost a scan, not a parse).
    void setShard(std::int64_t index, std::int64_t count);
    // The next row (of the shard); false at the end of the file.
    bool next(InputRow& row);

private:
    enum class Format { csv, jsonLines, jsonArray };
    bool _nextLine(std::string& line, bool loneCarriageReturns);
    bool _nextCsv(InputRow& row, bool parse);
    bool _nextJsonLine(InputRow& row, bool parse);
    bool _nextArrayItem(InputRow& row, bool parse);

    std::string _path;
    Format _format = Format::csv;
    std::ifstream _stream;
    bool _firstLine = true;
    std::string _pending; // the rest of a line that a lone carriage return cut
    std::int64_t _number = 0;
    std::int64_t _shardIndex = 0;
    std::int64_t _shardCount = 1;
    std::string _header;
    char _separator = ',';
    Value _items;
    std::size_t _item = 0;
};

} // namespace tarnis
