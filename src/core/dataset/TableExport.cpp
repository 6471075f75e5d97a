#include "dataset/TableExport.h"

#include "common/FileIO.h"
#include "dataset/DualSyncTable.h"

#include <algorithm>

namespace tarnis {

namespace {

std::string cellText(const Value& value)
{
    if (value.is_null())
        return {};
    if (value.is_string()) {
        std::string text = value.get<std::string>();
        if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
            text.insert(text.begin(), '\'');
        return text;
    }
    if (value.is_structured())
        return value.dump();
    return textOf(value);
}

void appendCsvField(std::string& out, const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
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
        appendCsvField(out, columns[c]);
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

void exportTableToCsv(const DualSyncTable& table, const std::string& path)
{
    writeTextFileAtomically(path, tableToCsv(table));
}

void exportTableToJson(const DualSyncTable& table, const std::string& path)
{
    writeTextFileAtomically(path, tableToJsonText(table));
}

} // namespace tarnis
