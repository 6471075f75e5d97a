/*
 * Merges a table's exported records into a SQLite database within one transaction and counts what
 * was added, updated or left unchanged. exportTableToSqlite first refuses column names that SQLite
 * would take as the same, then opens the file and begins the transaction. prepareTable creates the
 * stored table or adds the columns it lacks, after which RecordWriter looks up each record by its
 * key values and updates or inserts it. A failure rolls everything back. Names enter the SQL
 * through identifier(), values through bound parameters.
 */
#include "dataset/TableSqlite.h"

#include "common/Failure.h"
#include "dataset/DualSyncTable.h"
#include "dataset/TableExport.h"

#include <QFile>
#include <QString>

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace tarnis {

namespace {

// An identifier in double quotes with inner quotes doubled: whatever the name holds, it stays one name.
std::string identifier(const std::string& name)
{
    std::string out = "\"";
    for (const char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

// SQLite compares identifiers without regard to ASCII case.
std::string foldedName(const std::string& name)
{
    std::string out = name;
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The declared type of a column: numbers where the field says so, text otherwise, so that text such as "00123"
// is never turned into a number by the column's affinity.
const char* declaredType(const DualSyncTable& table, const std::string& column)
{
    for (const auto& field : table.fields()) {
        if (field->name() != column)
            continue;
        switch (field->dataType()) {
        case DataType::typeInteger:
        case DataType::typeBoolean: return "INTEGER";
        case DataType::typeNumber: return "REAL";
        default: return "TEXT";
        }
    }
    return "TEXT";
}

struct Database {
    sqlite3* handle = nullptr;
    std::string path;

    ~Database() { sqlite3_close_v2(handle); }

    [[noreturn]] void fail(const std::string& what) const
    {
        // Extended codes keep the primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517, and
        // 517 & 0xFF is 5, SQLITE_BUSY. Without the mask such variants would fall through to the
        // general message.
        const int code = handle ? sqlite3_extended_errcode(handle) : SQLITE_CANTOPEN;
        std::string reason = handle ? sqlite3_errmsg(handle) : "";
        if ((code & 0xFF) == SQLITE_NOTADB)
            throw Failure("不是 SQLite 数据库，没有写入: " + path);
        if ((code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED)
            throw Failure("数据库正被其他程序使用，没有写入: " + path);
        throw Failure("无法写入 SQLite 数据库 " + path + "（" + what + "）: " + reason);
    }

    void exec(const std::string& sql, const char* what) const
    {
        if (sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(what);
    }
};

struct Statement {
    sqlite3_stmt* handle = nullptr;
    ~Statement() { sqlite3_finalize(handle); }
};

using StatementPtr = std::unique_ptr<Statement>;

StatementPtr prepare(const Database& db, const std::string& sql, const char* what)
{
    auto statement = std::make_unique<Statement>();
    if (sqlite3_prepare_v2(db.handle, sql.c_str(), static_cast<int>(sql.size()), &statement->handle, nullptr)
        != SQLITE_OK)
        db.fail(what);
    return statement;
}

void bindValue(sqlite3_stmt* statement, int index, const Value* value)
{
    if (!value || value->is_null()) {
        sqlite3_bind_null(statement, index);
    } else if (value->is_boolean()) {
        sqlite3_bind_int(statement, index, value->get<bool>() ? 1 : 0);
    } else if (value->is_number_unsigned() && value->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        // SQLite integers are signed 64-bit, so 9223372036854775808 goes in as text. This test
        // must precede the next one, which also holds for unsigned values and would wrap them
        // negative.
        const std::string text = textOf(*value);
        // SQLITE_TRANSIENT makes SQLite copy the bytes; `text` is gone before the statement is
        // stepped.
        sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    } else if (value->is_number_integer()) {
        sqlite3_bind_int64(statement, index, value->get<std::int64_t>());
    } else if (value->is_number_float()) {
        sqlite3_bind_double(statement, index, value->get<double>());
    } else if (value->is_string()) {
        const auto& text = value->get_ref<const std::string&>();
        sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else {
        const std::string text = value->dump(-1, ' ', false, Value::error_handler_t::replace);
        sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
}

int step(const Database& db, sqlite3_stmt* statement, const char* what)
{
    const int result = sqlite3_step(statement);
    if (result != SQLITE_ROW && result != SQLITE_DONE)
        db.fail(what);
    return result;
}

// The columns the stored table has (made with the export's columns when missing); adds the ones it lacks.
void prepareTable(const Database& db, const DualSyncTable& table, const std::string& name,
    const std::vector<std::string>& columns)
{
    std::string create = "CREATE TABLE IF NOT EXISTS " + identifier(name) + " (";
    for (std::size_t c = 0; c < columns.size(); ++c)
        create += (c ? ", " : "") + identifier(columns[c]) + " " + declaredType(table, columns[c]);
    // SQLite has no table without columns, so an export without any names gets a placeholder.
    if (columns.empty())
        create += identifier("_") + " TEXT";
    db.exec(create + ")", "建表");
    auto info = prepare(db, "SELECT name FROM pragma_table_info(?1)", "读取表结构");
    sqlite3_bind_text(info->handle, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    std::vector<std::string> stored;
    while (step(db, info->handle, "读取表结构") == SQLITE_ROW)
        stored.push_back(foldedName(reinterpret_cast<const char*>(sqlite3_column_text(info->handle, 0))));
    for (const auto& column : columns) {
        if (std::find(stored.begin(), stored.end(), foldedName(column)) != stored.end())
            continue;
        db.exec("ALTER TABLE " + identifier(name) + " ADD COLUMN " + identifier(column) + " " + declaredType(table, column),
            "添加列");
        stored.push_back(foldedName(column));
    }
}

// Writes the records through statements made once per set of columns a record holds.
class RecordWriter {
public:
    // Without key fields `_find` stays null and each record is inserted, so a repeated export adds
    // the same records again.
    RecordWriter(const Database& db, std::string table, std::vector<std::string> columns, std::vector<std::string> keys)
        : _db(db), _table(std::move(table)), _columns(std::move(columns)), _keys(std::move(keys))
    {
        if (!_keys.empty()) {
            std::string where;
            // `IS` matches NULL with NULL, which `=` does not, so a record lacking a key value
            // finds its earlier row. Keys `id` and `day` give `"id" IS ?1 AND "day" IS ?2`.
            for (std::size_t k = 0; k < _keys.size(); ++k)
                where += (k ? " AND " : "") + identifier(_keys[k]) + " IS ?" + std::to_string(k + 1);
            _where = where;
            _find = prepare(_db, "SELECT 1 FROM " + identifier(_table) + " WHERE " + where + " LIMIT 1", "查找记录");
        }
    }

    void write(const Value& record, SqliteExportCounts& counts)
    {
        // Only columns the record holds enter the statement: an update leaves the others as
        // stored, and an insert leaves them at their default.
        std::vector<std::size_t> present;
        for (std::size_t c = 0; c < _columns.size(); ++c) {
            if (record.contains(_columns[c]))
                present.push_back(c);
        }
        if (!_keys.empty() && _exists(record)) {
            // An UPDATE with nothing to set is no valid SQL, so the found row counts as unchanged.
            if (present.empty()) {
                ++counts.unchanged;
                return;
            }
            sqlite3_stmt* update = _statement(_updates, present, &record);
            // Values follow the keys: with two keys the first value binds to ?3, as _statement
            // numbered it.
            int index = static_cast<int>(_keys.size());
            for (const std::size_t c : present)
                bindValue(update, ++index, &record[_columns[c]]);
            step(_db, update, "更新记录");
            // One record counts once, however many stored rows share its key values.
            ++(sqlite3_changes(_db.handle) > 0 ? counts.updated : counts.unchanged);
            return;
        }
        sqlite3_stmt* insert = _statement(_inserts, present, nullptr);
        int index = 0;
        for (const std::size_t c : present)
            bindValue(insert, ++index, &record[_columns[c]]);
        step(_db, insert, "添加记录");
        ++counts.added;
    }

private:
    bool _exists(const Value& record)
    {
        // The last lookup may have stopped on a row, and SQLite refuses new bindings until the
        // statement is reset. Each key is bound anew, to NULL if absent, so no old value survives.
        sqlite3_reset(_find->handle);
        for (std::size_t k = 0; k < _keys.size(); ++k) {
            const auto it = record.find(_keys[k]);
            bindValue(_find->handle, static_cast<int>(k + 1), it == record.end() ? nullptr : &*it);
        }
        return step(_db, _find->handle, "查找记录") == SQLITE_ROW;
    }

    // Key values bind to ?1..?k, the record's values to the parameters after them. An update that changes no value
    // touches no row, which is how an unchanged record is told.
    // `keysOf` names the record whose key values an update binds; an insert has none.
    sqlite3_stmt* _statement(std::map<std::vector<std::size_t>, StatementPtr>& cache,
        const std::vector<std::size_t>& present, const Value* keysOf)
    {
        const bool update = keysOf != nullptr;
        // `present` lists indexes into _columns, so records with the same set of columns share one
        // statement. Inserts and updates have separate caches because the same list needs
        // different SQL.
        auto& slot = cache[present];
        if (!slot) {
            std::string sql;
            if (update) {
                std::string set;
                std::string same;
                int index = static_cast<int>(_keys.size());
                for (const std::size_t c : present) {
                    const std::string parameter = "?" + std::to_string(++index);
                    set += (set.empty() ? "" : ", ") + identifier(_columns[c]) + " = " + parameter;
                    same += (same.empty() ? "" : " AND ") + identifier(_columns[c]) + " IS " + parameter;
                }
                // With key `id` and columns `id` and `name` this ends in SET "id" = ?2, "name" =
                // ?3 WHERE "id" IS ?1 AND NOT ("id" IS ?2 AND "name" IS ?3).
                sql = "UPDATE " + identifier(_table) + " SET " + set + " WHERE " + _where + " AND NOT (" + same + ")";
            } else {
                std::string names;
                std::string values;
                int index = 0;
                for (const std::size_t c : present) {
                    names += (names.empty() ? "" : ", ") + identifier(_columns[c]);
                    values += (values.empty() ? "" : ", ") + ("?" + std::to_string(++index));
                }
                // A record without any column still becomes a row; an empty column list would be a
                // syntax error.
                sql = present.empty() ? "INSERT INTO " + identifier(_table) + " DEFAULT VALUES"
                                      : "INSERT INTO " + identifier(_table) + " (" + names + ") VALUES (" + values + ")";
            }
            slot = prepare(_db, sql, update ? "更新记录" : "添加记录");
        }
        sqlite3_reset(slot->handle);
        sqlite3_clear_bindings(slot->handle);
        if (update) {
            for (std::size_t k = 0; k < _keys.size(); ++k) {
                const Value& record = *keysOf;
                const auto it = record.find(_keys[k]);
                bindValue(slot->handle, static_cast<int>(k + 1), it == record.end() ? nullptr : &*it);
            }
        }
        return slot->handle;
    }

    const Database& _db;
    std::string _table;
    std::vector<std::string> _columns;
    std::vector<std::string> _keys;
    std::string _where;
    StatementPtr _find;
    std::map<std::vector<std::size_t>, StatementPtr> _inserts;
    std::map<std::vector<std::size_t>, StatementPtr> _updates;
};

} // namespace

std::string sqliteTableName(const DualSyncTable& table)
{
    std::string name = table.name().value_or("");
    // A table whose name is unset or only spaces is stored under its id.
    if (QString::fromStdString(name).trimmed().isEmpty())
        name = table.id();
    // SQLite reserves names beginning with `sqlite_` in any case, so `SQLite_x` is stored as
    // `_SQLite_x`.
    if (foldedName(name).rfind("sqlite_", 0) == 0)
        name.insert(name.begin(), '_');
    return name;
}

std::string sqliteCountsText(const SqliteExportCounts& counts)
{
    return "新增 " + std::to_string(counts.added) + " 条，更新 " + std::to_string(counts.updated) + " 条，未变 "
        + std::to_string(counts.unchanged) + " 条";
}

SqliteExportCounts exportTableToSqlite(const DualSyncTable& table, const std::string& path)
{
    const Value records = exportedRecords(table);
    const auto columns = exportedColumns(table, records);
    std::map<std::string, std::string> seen;
    for (const auto& column : columns) {
        // emplace keeps the first entry, so the message can show both spellings, such as `Name`
        // and `name`. Checked before the file is opened, so a clash leaves it untouched.
        const auto [it, fresh] = seen.emplace(foldedName(column), column);
        if (!fresh)
            throw Failure("字段“" + it->second + "”与“" + column + "”在 SQLite 中是同一个列名，请改名后再导出");
    }
    const std::string name = sqliteTableName(table);
    const auto keys = table.keyFieldNames();

    // Asked before opening, because SQLITE_OPEN_CREATE may create the file and the cleanup could
    // no longer tell.
    const bool existed = QFile::exists(QString::fromStdString(path));
    SqliteExportCounts counts;
    try {
        // Declared inside the try, so that the connection is closed before the handler removes the
        // file, which Windows refuses while it is open.
        Database db;
        db.path = path;
        if (sqlite3_open_v2(path.c_str(), &db.handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
            != SQLITE_OK)
            db.fail("打开");
        // Waits up to 5 seconds for another program's lock before the database is reported as in
        // use.
        sqlite3_busy_timeout(db.handle, 5000);
        sqlite3_extended_result_codes(db.handle, 1);
        // IMMEDIATE takes the write lock at once, so a busy database fails here and not halfway
        // through the records.
        db.exec("BEGIN IMMEDIATE", "开始事务");
        try {
            prepareTable(db, table, name, columns);
            {
                RecordWriter writer(db, name, columns, keys);
                for (const auto& record : records)
                    writer.write(record, counts);
            }
            db.exec("COMMIT", "提交");
        } catch (...) {
            // The result is ignored so that the first error is the one passed on; SQLite may
            // already have rolled back by itself.
            sqlite3_exec(db.handle, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    } catch (...) {
        // A database the export made and could not fill is not left behind.
        if (!existed) {
            QFile::remove(QString::fromStdString(path));
            QFile::remove(QString::fromStdString(path + "-journal"));
        }
        throw;
    }
    return counts;
}

} // namespace tarnis
