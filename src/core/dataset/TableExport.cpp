#include "dataset/TableExport.h"

#include "files/FileIO.h"
#include "files/PortableName.h"
#include "dataset/DualSyncTable.h"

#include <algorithm>
#include <string_view>

namespace tarnis {

namespace {

// Characters that make a spreadsheet read a cell as a formula when they lead it.
constexpr std::string_view kFormulaStarts("=+-@\t\r\0", 7);
// Separators that spreadsheet programs split on, in one locale or another.
constexpr std::string_view kSeparators(",;\t|");

// A cell's text with the formula guard: a text that a spreadsheet would run, or that holds a separator followed by
// such a start (a program splitting on that separator would run the rest), gets one leading "'". A text that really
// starts with "'" gets one too, so that a reader takes back the original by dropping exactly one leading "'".
std::string guardedText(std::string text)
{
    if (csvTextNeedsGuard(text))
        text.insert(text.begin(), '\'');
    return text;
}

std::string cellText(const Value& value)
{
    if (value.is_null())
        return {};
    if (value.is_string())
        return guardedText(value.get<std::string>());
    if (value.is_structured())
        return guardedText(value.dump(-1, ' ', false, Value::error_handler_t::replace));
    return textOf(value);
}

void appendCsvField(std::string& out, const std::string& text)
{
    // Quoted also where a program splitting on another separator would cut the cell.
    if (text.find_first_of(std::string(",\"\r\n;\t|\0", 8)) == std::string::npos) {
        out += text;
        return;
    }
    out += '"';
    for (const char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

} // namespace

bool csvTextNeedsGuard(std::string_view text)
{
    bool guard = !text.empty() && (kFormulaStarts.find(text.front()) != std::string_view::npos || text.front() == '\'');
    for (std::size_t i = 0; !guard && i + 1 < text.size(); ++i)
        guard = kSeparators.find(text[i]) != std::string_view::npos
            && kFormulaStarts.find(text[i + 1]) != std::string_view::npos;
    return guard;
}

Value exportedRecords(const DualSyncTable& table)
{
    if (table.recordCount() == 0)
        return Value::array();
    Value rows = table.read(0, static_cast<std::int64_t>(table.recordCount()), false);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Value& row = rows[i];
        if (!row.is_object())
            row = Value::object();
        const Value& cloud = table.recordAt(i)->cloudData();
        if (!cloud.is_object())
            continue;
        for (auto it = cloud.begin(); it != cloud.end(); ++it) {
            if (!row.contains(it.key()))
                row[it.key()] = it.value();
        }
    }
    return rows;
}

std::vector<std::string> exportedColumns(const DualSyncTable& table, const Value& records)
{
    std::vector<std::string> columns;
    auto add = [&](const std::string& name) {
        if (std::find(columns.begin(), columns.end(), name) == columns.end())
            columns.push_back(name);
    };
    for (const auto& field : table.fields())
        add(field->name());
    for (const auto& row : records) {
        for (auto it = row.begin(); it != row.end(); ++it)
            add(it.key());
    }
    return columns;
}

std::string tableToCsv(const DualSyncTable& table)
{
    const Value records = exportedRecords(table);
    const auto columns = exportedColumns(table, records);
    std::string out = "\xEF\xBB\xBF";
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (c)
            out += ',';
        appendCsvField(out, guardedText(columns[c]));
    }
    out += "\r\n";
    for (const auto& row : records) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (c)
                out += ',';
            const auto it = row.find(columns[c]);
            appendCsvField(out, it == row.end() ? std::string() : cellText(*it));
        }
        out += "\r\n";
    }
    return out;
}

std::string tableToJsonText(const DualSyncTable& table)
{
    const Value records = exportedRecords(table);
    const auto columns = exportedColumns(table, records);
    Value list = Value::array();
    for (const auto& row : records) {
        Value ordered = Value::object();
        for (const auto& column : columns) {
            const auto it = row.find(column);
            if (it != row.end())
                ordered[column] = *it;
        }
        list.push_back(std::move(ordered));
    }
    // Invalid UTF-8 gathered from a page must not abort the export.
    return list.dump(2, ' ', false, Value::error_handler_t::replace);
}

std::string tableToJsonLines(const DualSyncTable& table)
{
    const Value records = exportedRecords(table);
    const auto columns = exportedColumns(table, records);
    std::string out;
    for (const auto& row : records) {
        Value ordered = Value::object();
        for (const auto& column : columns) {
            const auto it = row.find(column);
            if (it != row.end())
                ordered[column] = *it;
        }
        out += ordered.dump(-1, ' ', false, Value::error_handler_t::replace);
        out += '\n';
    }
    return out;
}

std::string exportFileStem(const std::string& tableName, const std::string& tableId)
{
    // A name from the task file must not reach outside the export folder or make a name some system refuses.
    std::string stem;
    for (const char c : tableName) {
        const auto byte = static_cast<unsigned char>(c);
        stem += byte < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos ? '_' : c;
    }
    while (!stem.empty() && (stem.back() == '.' || stem.back() == ' '))
        stem.pop_back();
    while (!stem.empty() && (stem.front() == '.' || stem.front() == ' '))
        stem.erase(stem.begin());
    if (stem.empty() || portableFileNameProblem(stem + ".csv"))
        stem = tableId;
    return stem;
}

void exportTableToJsonLines(const DualSyncTable& table, const std::string& path)
{
    writeTextFileAtomically(path, tableToJsonLines(table));
}

void exportTableToCsv(const DualSyncTable& table, const std::string& path)
{
    writeTextFileAtomically(path, tableToCsv(table));
}

void exportTableToJson(const DualSyncTable& table, const std::string& path)
{
    writeTextFileAtomically(path, tableToJsonText(table));
}

} // namespace tarnis
