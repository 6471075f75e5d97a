#include "dataset/InputRows.h"

#include "common/Failure.h"
#include "dataset/TableImport.h"
#include "files/FileIO.h"
#include "json/JsonText.h"

#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cstring>

namespace tarnis {

namespace {

// Whether the text ends outside quotes, by the import's rule: a quote opens a quoted cell only as the cell's first
// character, and "" inside one is a quote. A record whose line ends inside quotes goes on over the next line.
bool endsOutsideQuotes(std::string_view text, char separator)
{
    bool inQuotes = false;
    bool cellStart = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inQuotes) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"')
                    ++i;
                else
                    inQuotes = false;
            }
        } else if (c == '"' && cellStart) {
            inQuotes = true;
            cellStart = false;
        } else if (c == separator || c == '\n' || c == '\r') {
            cellStart = true;
        } else {
            cellStart = false;
        }
    }
    return !inQuotes;
}

// A line the import skips: nothing but blanks (a tab is a cell boundary in a tab-separated file).
bool isBlank(std::string_view text, char separator)
{
    return std::all_of(text.begin(), text.end(),
        [separator](char c) { return c == ' ' || c == '\r' || c == '\n' || (c == '\t' && separator != '\t'); });
}

} // namespace

InputRowReader::InputRowReader(const std::string& path)
    : _path(path)
{
    const QString suffix = QFileInfo(QString::fromStdString(path)).suffix().toLower();
    if (suffix == QStringLiteral("jsonl") || suffix == QStringLiteral("ndjson"))
        _format = Format::jsonLines;
    else if (suffix == QStringLiteral("json"))
        _format = Format::jsonArray;
    else if (suffix == QStringLiteral("csv") || suffix == QStringLiteral("txt") || suffix == QStringLiteral("tsv"))
        _format = Format::csv;
    else
        throw Failure("无法读取输入文件 " + path + ": 只能读取 CSV、JSON Lines（.jsonl）或 JSON 数组（.json）文件");
    if (!QFileInfo(QString::fromStdString(path)).isFile())
        throw Failure("输入文件不存在: " + path);
    if (_format == Format::jsonArray) {
        // One JSON text; a file that is not one is read as JSON Lines, as the import does.
        std::string text = readTextFile(path);
        if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
            text.erase(0, 3);
        Value whole;
        bool parsed = true;
        try {
            whole = parseForeignJson(QString::fromStdString(text).toStdString());
        } catch (const std::exception&) {
            parsed = false;
        }
        if (parsed) {
            if (whole.is_object())
                whole = Value::array({std::move(whole)});
            if (!whole.is_array())
                throw Failure("无法读取输入文件 " + path + ": JSON 文件应是一个对象数组");
            _items = std::move(whole);
            return;
        }
        _format = Format::jsonLines;
    }
    _stream.open(path, std::ios::binary);
    if (!_stream)
        throw Failure("无法读取输入文件 " + path + ": " + std::strerror(errno));
    if (_format == Format::csv) {
        // Lines before the header that hold nothing at all are skipped, as the import skips them.
        std::string line;
        while (_nextLine(line, true) && line.find_first_not_of("\r\n") == std::string::npos)
            ;
        if (line.find_first_not_of("\r\n") == std::string::npos)
            throw Failure("无法读取输入文件 " + path + ": 文件是空的，没有表头");
        _separator = csvSeparatorOf(line.substr(0, line.find_first_of("\r\n")));
        _header = line;
        while (!endsOutsideQuotes(_header, _separator)) {
            if (!_nextLine(line, true))
                throw Failure("无法读取输入文件 " + path + ": 表头的引号没有闭合");
            _header += line;
        }
        // The header's own faults (a name twice) are the import's to find.
        try {
            readCsvText(_header);
        } catch (const Failure& failure) {
            throw Failure("无法读取输入文件 " + path + ": " + failure.message());
        }
    }
}

// The next line with its line end ("\n", "\r\n", or for CSV a lone "\r", which the import also takes as one), so
// that a record over several lines is given to the import exactly as it stands in the file.
bool InputRowReader::_nextLine(std::string& line, bool loneCarriageReturns)
{
    if (_pending.empty()) {
        if (!std::getline(_stream, _pending)) {
            line.clear();
            return false;
        }
        if (!_stream.eof())
            _pending += '\n';
        if (_firstLine) {
            _firstLine = false;
            if (_pending.compare(0, 3, "\xEF\xBB\xBF") == 0)
                _pending.erase(0, 3);
        }
    }
    const std::size_t cr = loneCarriageReturns ? _pending.find('\r') : std::string::npos;
    if (cr != std::string::npos && cr + 1 < _pending.size() && _pending[cr + 1] != '\n') {
        line = _pending.substr(0, cr + 1);
        _pending.erase(0, cr + 1);
    } else {
        line = std::move(_pending);
        _pending.clear();
    }
    return true;
}

void InputRowReader::setShard(std::int64_t index, std::int64_t count)
{
    _shardIndex = index;
    _shardCount = count;
}

bool InputRowReader::next(InputRow& row)
{
    while (true) {
        row.values = Value();
        row.problem.clear();
        // Each step below takes exactly one row, numbered one past the last.
        const bool wanted = (_number + 1) % _shardCount == _shardIndex;
        bool more = false;
        switch (_format) {
        case Format::csv:
            more = _nextCsv(row, wanted);
            break;
        case Format::jsonLines:
            more = _nextJsonLine(row, wanted);
            break;
        case Format::jsonArray:
            more = _nextArrayItem(row, wanted);
            break;
        }
        if (!more || wanted)
            return more;
    }
}

bool InputRowReader::_nextCsv(InputRow& row, bool parse)
{
    std::string record;
    do {
        if (!_nextLine(record, true))
            return false;
    } while (isBlank(record, _separator));
    std::string line;
    bool unterminated = false;
    while (!endsOutsideQuotes(record, _separator)) {
        if (!_nextLine(line, true)) {
            unterminated = true;
            break;
        }
        record += line;
    }
    row.number = ++_number;
    if (unterminated) {
        row.problem = "引号没有闭合，此行及其后的内容无法读取";
        return true;
    }
    if (!parse)
        return true;
    ImportRows read = readCsvText(_header + record);
    if (read.rows.size() == 1)
        row.values = std::move(read.rows.front().values);
    else if (!read.problems.empty())
        row.problem = read.problems.front().message;
    else
        row.problem = "无法读取此行";
    return true;
}

bool InputRowReader::_nextJsonLine(InputRow& row, bool parse)
{
    std::string line;
    do {
        if (!_nextLine(line, false))
            return false;
    } while (isBlank(line, ','));
    row.number = ++_number;
    if (!parse)
        return true;
    ImportRows read = readJsonLinesText(line);
    if (read.rows.size() == 1)
        row.values = std::move(read.rows.front().values);
    else if (!read.problems.empty())
        row.problem = read.problems.front().message;
    else
        row.problem = "无法读取此行";
    return true;
}

bool InputRowReader::_nextArrayItem(InputRow& row, bool parse)
{
    if (_item >= _items.size())
        return false;
    Value& item = _items[_item++];
    row.number = ++_number;
    if (parse) {
        if (item.is_object())
            row.values = std::move(item);
        else
            row.problem = "不是 JSON 对象";
    }
    item = nullptr;
    return true;
}

} // namespace tarnis
