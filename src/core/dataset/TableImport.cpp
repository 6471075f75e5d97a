/*
 * Turns the text of an import file into labelled rows, then writes those rows into a table.
 * readImportFile picks a reader by file suffix; the readers fill an ImportRows, keep a row they
 * cannot use as a problem, and throw Failure when the text as a whole is unusable. defaultMappings
 * pairs columns with fields, and importRows converts the values through convertForField, finishing
 * all records before the first write. The CSV reader undoes the quoting and the guard that
 * TableExport adds, so the two must change together.
 */
#include "dataset/TableImport.h"

#include "common/Failure.h"
#include "dataset/DualSyncTable.h"
#include "dataset/TableExport.h"
#include "files/FileIO.h"
#include "json/JsonText.h"

#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tarnis {

namespace {

std::string rowLabel(std::size_t number) { return "第 " + std::to_string(number) + " 行"; }
std::string itemLabel(std::size_t number) { return "第 " + std::to_string(number) + " 条"; }

// Text as read from outside: bytes that are not UTF-8 become U+FFFD, so that nothing later chokes on them.
std::string validText(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

void addRow(ImportRows& rows, std::string label, Value values)
{
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (std::find(rows.columns.begin(), rows.columns.end(), it.key()) == rows.columns.end())
            rows.columns.push_back(it.key());
    }
    rows.rows.push_back({std::move(label), std::move(values)});
}

// One record of a CSV text from `pos`: its cells, and whether a quote was left open at the end of the text.
struct CsvRecord {
    std::vector<std::string> cells;
    std::vector<bool> quoted;
    bool unterminated = false;
};

// Reads one character at a time and leaves `pos` after the record's line end, ready for the next
// call. At least one cell comes back, so a blank line is one empty unquoted cell. For example
// `a,"b ""c""",` gives three cells: `a`, `b "c"` and an empty one.
CsvRecord nextCsvRecord(std::string_view text, std::size_t& pos, char separator)
{
    CsvRecord record;
    std::string cell;
    bool quoted = false;
    bool inQuotes = false;
    while (pos < text.size()) {
        const char c = text[pos++];
        if (inQuotes) {
            if (c == '"') {
                if (pos < text.size() && text[pos] == '"') {
                    cell += '"';
                    ++pos;
                } else {
                    inQuotes = false;
                }
            } else {
                cell += c;
            }
        } else if (c == '"' && cell.empty() && !quoted) {
            // A quote opens a cell only as its first character, so in `5"` it is kept as plain
            // text. Characters after the closing quote are appended to the cell.
            inQuotes = quoted = true;
        } else if (c == separator) {
            record.cells.push_back(std::move(cell));
            record.quoted.push_back(quoted);
            cell.clear();
            quoted = false;
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && pos < text.size() && text[pos] == '\n')
                ++pos;
            break;
        } else {
            cell += c;
        }
    }
    record.unterminated = inQuotes;
    record.cells.push_back(std::move(cell));
    record.quoted.push_back(quoted);
    return record;
}

// The cell as the export wrote it: one guard "'" dropped where the export would have added one.
std::string unguarded(std::string cell)
{
    // `'=1` becomes `=1` and `''x` becomes `'x`, while `'tis` stays whole, since `tis` would not
    // have been guarded. A lone `'` stays too because of the length test.
    if (cell.size() > 1 && cell.front() == '\'' && csvTextNeedsGuard(std::string_view(cell).substr(1)))
        cell.erase(cell.begin());
    return cell;
}

bool isBlank(const std::string& text)
{
    // An empty text counts as blank. CR is included because readJsonLinesText splits at LF alone
    // and leaves it at the end of a CRLF line.
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Ends a conversion with a Failure that shows the value, cut to 40 characters. Being noreturn, it
// lets the cases of convertForField end without a break.
[[noreturn]] void refuse(const Value& value, const char* wanted)
{
    std::string shown = value.is_string() ? value.get<std::string>() : value.dump(-1, ' ', false, Value::error_handler_t::replace);
    if (QString::fromStdString(shown).size() > 40)
        shown = QString::fromStdString(shown).left(40).toStdString() + "…";
    throw Failure(std::string("不是") + wanted + ": " + shown);
}

} // namespace

ImportRows readCsvText(const std::string& input)
{
    std::string_view text(input);
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    ImportRows rows;
    std::size_t pos = 0;
    while (pos < text.size() && (text[pos] == '\r' || text[pos] == '\n'))
        ++pos;
    if (pos >= text.size())
        throw Failure("文件是空的，没有表头");
    // Only the header's first line is examined. Without a line end, find_first_of gives npos and
    // substr stops at the end of the text.
    const char separator = csvSeparatorOf(text.substr(pos, text.find_first_of("\r\n", pos) - pos));
    const CsvRecord header = nextCsvRecord(text, pos, separator);
    if (header.unterminated)
        throw Failure("表头的引号没有闭合");
    std::vector<std::string> names;
    for (std::size_t c = 0; c < header.cells.size(); ++c) {
        std::string name = unguarded(validText(header.cells[c]));
        if (name.empty())
            name = "列" + std::to_string(c + 1);
        // A row is a map keyed by these names, so a second column of the same name would overwrite
        // the first one's values.
        if (std::find(names.begin(), names.end(), name) != names.end())
            throw Failure("表头中“" + name + "”出现了不止一次");
        names.push_back(std::move(name));
    }
    rows.columns = names;
    // Counts records, with the header as 1. A quoted cell that spans several lines moves it on by
    // one, and a skipped blank line still counts.
    std::size_t number = 1;
    while (pos < text.size()) {
        ++number;
        const CsvRecord record = nextCsvRecord(text, pos, separator);
        // A line holding only `""` is no blank line: it goes on as a row without values, which
        // importRows then reports.
        if (record.cells.size() == 1 && !record.quoted[0] && isBlank(record.cells[0]))
            continue;
        if (record.unterminated) {
            rows.problems.push_back({rowLabel(number), "引号没有闭合，此行及其后的内容无法读取"});
            break;
        }
        // Only surplus cells are refused. With three columns, a row of two cells fills the first
        // two and leaves the third without a value.
        if (record.cells.size() > names.size()) {
            rows.problems.push_back({rowLabel(number), "有 " + std::to_string(record.cells.size()) + " 个值，表头只有 "
                    + std::to_string(names.size()) + " 列"});
            continue;
        }
        Value values = Value::object();
        for (std::size_t c = 0; c < record.cells.size(); ++c) {
            // An empty cell holds no value; the export writes an absent value that way.
            if (!record.cells[c].empty())
                values[names[c]] = unguarded(validText(record.cells[c]));
        }
        rows.rows.push_back({rowLabel(number), std::move(values)});
    }
    return rows;
}

ImportRows readJsonLinesText(const std::string& text)
{
    ImportRows rows;
    std::size_t number = 0;
    std::size_t pos = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        pos = 3;
    while (pos < text.size()) {
        // Without a final newline find gives npos, which is cut to the text's size: in 10 bytes
        // `end` is 10 and `pos` becomes 11, which ends the loop.
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++number;
        if (isBlank(line))
            continue;
        try {
            Value value = parseForeignJson(validText(line));
            if (!value.is_object()) {
                rows.problems.push_back({rowLabel(number), "不是 JSON 对象"});
                continue;
            }
            addRow(rows, rowLabel(number), std::move(value));
        } catch (const std::exception&) {
            rows.problems.push_back({rowLabel(number), "不是有效的 JSON"});
        }
    }
    return rows;
}

ImportRows readJsonArrayText(const std::string& text)
{
    Value list;
    try {
        list = parseForeignJson(validText(text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text));
    } catch (const std::exception&) {
        throw Failure("不是有效的 JSON");
    }
    // A single object is taken as a list of one, giving one row.
    if (list.is_object())
        list = Value::array({std::move(list)});
    if (!list.is_array())
        throw Failure("JSON 文件应是一个对象数组");
    ImportRows rows;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].is_object())
            addRow(rows, itemLabel(i + 1), std::move(list[i]));
        else
            rows.problems.push_back({itemLabel(i + 1), "不是 JSON 对象"});
    }
    return rows;
}

ImportRows readImportFile(const std::string& path)
{
    const QString suffix = QFileInfo(QString::fromStdString(path)).suffix().toLower();
    if (suffix == QStringLiteral("xlsx")) {
        try {
            return readXlsxFile(path);
        } catch (const Failure& failure) {
            throw Failure("无法导入 " + path + ": " + failure.message());
        }
    }
    const std::string text = readTextFile(path);
    try {
        if (suffix == QStringLiteral("jsonl") || suffix == QStringLiteral("ndjson"))
            return readJsonLinesText(text);
        if (suffix == QStringLiteral("json")) {
            try {
                return readJsonArrayText(text);
            } catch (const Failure&) {
                // The lines are accepted when at least one is an object. Otherwise the bare throw
                // passes on the array reader's Failure, and the problems found line by line are
                // dropped.
                ImportRows lines = readJsonLinesText(text);
                if (lines.rows.empty())
                    throw;
                return lines;
            }
        }
        if (suffix == QStringLiteral("csv") || suffix == QStringLiteral("txt") || suffix == QStringLiteral("tsv"))
            return readCsvText(text);
    } catch (const Failure& failure) {
        throw Failure("无法导入 " + path + ": " + failure.message());
    }
    throw Failure("无法导入 " + path + ": 只能导入 CSV、JSON Lines（.jsonl）、JSON 数组（.json）或 XLSX 文件");
}

std::vector<ColumnMapping> defaultMappings(const DualSyncTable& table, const std::vector<std::string>& columns)
{
    std::vector<ColumnMapping> mappings;
    for (const auto& column : columns) {
        ColumnMapping mapping {column, ColumnMapping::Target::ownName, {}};
        for (const auto& field : table.fields()) {
            if (field->name() == column) {
                mapping = {column, ColumnMapping::Target::field, field->name()};
                break;
            }
            // A match ignoring case is held while the search goes on, since a later exact one must
            // win: with fields `Name` and `name`, column `name` first takes `Name`, then `name`.
            if (mapping.target != ColumnMapping::Target::field && lower(field->name()) == lower(column))
                mapping = {column, ColumnMapping::Target::field, field->name()};
        }
        mappings.push_back(std::move(mapping));
    }
    return mappings;
}

Value convertForField(const Value& value, DataType type)
{
    switch (type) {
    case DataType::typeString:
        if (value.is_string())
            return value;
        return value.is_structured() ? Value(value.dump(-1, ' ', false, Value::error_handler_t::replace))
                                     : Value(textOf(value));
    case DataType::typeInteger: {
        if (value.is_number_integer())
            return value;
        // Whole floats only: 3.0 gives 3, 3.5 is refused. The bound lies below 2^63, about
        // 9.223e18, so the cast cannot overflow, and NaN and infinity fail the tests.
        if (value.is_number_float() && std::trunc(value.get<double>()) == value.get<double>()
            && std::abs(value.get<double>()) < 9.2e18)
            return static_cast<std::int64_t>(value.get<double>());
        if (value.is_string()) {
            const std::string text = QString::fromStdString(value.get<std::string>()).trimmed().toStdString();
            std::int64_t number = 0;
            // The whole text must be used up: `12` passes, but `12a` and `3.0` stop early, and a
            // number too large for 64 bits sets `error`.
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
            if (!text.empty() && error == std::errc() && end == text.data() + text.size())
                return number;
        }
        refuse(value, "整数");
    }
    case DataType::typeNumber: {
        if (value.is_number())
            return value;
        if (value.is_string()) {
            const std::string text = QString::fromStdString(value.get<std::string>()).trimmed().toStdString();
            Value parsed;
            try {
                // Parsed by JSON's number rules, so `-2.5` and `1e3` pass while `007` and `1,5` do
                // not. On an exception `parsed` stays null and the value is refused.
                parsed = Value::parse(text);
            } catch (const std::exception&) {
            }
            if (parsed.is_number())
                return parsed;
        }
        refuse(value, "数字");
    }
    case DataType::typeBoolean: {
        if (value.is_boolean())
            return value;
        if (value.is_number_integer() && (value.get<std::int64_t>() == 0 || value.get<std::int64_t>() == 1))
            return value.get<std::int64_t>() == 1;
        if (value.is_string()) {
            const std::string text = lower(QString::fromStdString(value.get<std::string>()).trimmed().toStdString());
            if (text == "true" || text == "1" || text == "是")
                return true;
            if (text == "false" || text == "0" || text == "否")
                return false;
        }
        refuse(value, "布尔值（true、false、1、0、是、否）");
    }
    case DataType::typeObject:
    case DataType::typeArrayNumber:
    case DataType::typeArrayString:
    case DataType::typeArrayInteger:
    case DataType::typeArrayObject: {
        const bool wantsMap = type == DataType::typeObject;
        Value parsed = value;
        if (value.is_string()) {
            try {
                // When parsing fails, `parsed` still holds the original text, which is neither map
                // nor list, so refuse quotes what the file had.
                parsed = parseForeignJson(value.get<std::string>());
            } catch (const std::exception&) {
            }
        }
        if (wantsMap ? parsed.is_object() : parsed.is_array())
            return parsed;
        refuse(value, wantsMap ? "JSON 对象" : "JSON 数组");
    }
    }
    return value;
}

ImportOutcome importRows(DualSyncTable& table, const ImportRows& rows, const std::vector<ColumnMapping>& mappings)
{
    ImportOutcome outcome;
    outcome.problems = rows.problems;
    const auto keys = table.keyFieldNames();
    auto fieldType = [&](const std::string& name) {
        for (const auto& field : table.fields()) {
            if (field->name() == name)
                return field->dataType();
        }
        // A mapping to a name that is no field of the table is converted as text.
        return DataType::typeString;
    };
    // Every row is converted first; only rows that came through whole are written.
    std::vector<Value> records;
    for (const auto& row : rows.rows) {
        Value record = Value::object();
        std::string problem;
        for (const auto& mapping : mappings) {
            if (mapping.target == ColumnMapping::Target::skip)
                continue;
            const auto it = row.values.find(mapping.column);
            // Null is treated like a missing value, so a key field holding null is caught by the
            // key check below.
            if (it == row.values.end() || it->is_null())
                continue;
            if (mapping.target == ColumnMapping::Target::ownName) {
                record[mapping.column] = *it;
                continue;
            }
            try {
                record[mapping.field] = convertForField(*it, fieldType(mapping.field));
            } catch (const Failure& failure) {
                // The first failure ends the row; with `problem` set, the key check is skipped and
                // the user sees the cause, not a consequence.
                problem = "“" + mapping.column + "”" + failure.message();
                break;
            }
        }
        for (const auto& key : keys) {
            if (problem.empty() && !record.contains(key))
                problem = "缺少主键字段“" + key + "”的值";
        }
        // Reached when every mapped column is skipped, missing or null and the table has no key
        // fields.
        if (problem.empty() && record.empty())
            problem = "没有可导入的值";
        if (!problem.empty()) {
            outcome.problems.push_back({row.label, problem});
            continue;
        }
        records.push_back(std::move(record));
    }
    for (const auto& record : records) {
        // The table's size tells an addition from an update. Two rows with the same key values,
        // both new to the table, count as one added and one updated.
        const std::size_t before = table.recordCount();
        table.addOrUpdate(record, keys, false);
        ++(table.recordCount() > before ? outcome.added : outcome.updated);
    }
    return outcome;
}

char csvSeparatorOf(std::string_view headerLine)
{
    // Quoted separators do not count: `a;"b,c";d` has two semicolons and no comma, so `;` is
    // chosen. A doubled quote flips the state twice and leaves it as it was.
    std::size_t commas = 0, semicolons = 0, tabs = 0;
    bool inQuotes = false;
    for (const char c : headerLine) {
        if (c == '"')
            inQuotes = !inQuotes;
        else if (!inQuotes && c == ',')
            ++commas;
        else if (!inQuotes && c == ';')
            ++semicolons;
        else if (!inQuotes && c == '\t')
            ++tabs;
    }
    // Commas win ties. Tabs must outnumber them but need only equal semicolons, so one tab and one
    // semicolon without a comma give a tab.
    if (tabs > commas && tabs >= semicolons)
        return '\t';
    if (semicolons > commas)
        return ';';
    return ',';
}

} // namespace tarnis
