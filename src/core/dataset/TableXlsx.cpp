/*
 * Turns a table's records into a one-sheet XLSX workbook with a bold, frozen header row and one
 * row per record. The records and the columns derived from them are fetched first and checked
 * against the sheet limits before anything is created. Each value then passes through a cell
 * writer that picks the cell type, and text is cleaned on the way. Library error codes become
 * Failure exceptions, so one catch block can close the workbook. Closing it produces the draft
 * file, which is then copied to the destination.
 */
#include "dataset/TableExport.h"

#include "common/Failure.h"
#include "dataset/DualSyncTable.h"
#include "files/FileIO.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <cstdint>
#include <string_view>

namespace tarnis {

namespace {

// Excel keeps 15 significant digits: a longer integer (an id) is written as text so that no digit is lost.
constexpr std::int64_t kLargestExactInteger = 999'999'999'999'999;
constexpr lxw_row_t kMaxRows = 1'048'576;
constexpr lxw_col_t kMaxColumns = 16'384;
constexpr std::size_t kMaxCellCharacters = 32'767;

// Text as the workbook's XML can hold it: bytes that are not UTF-8 become U+FFFD, and NUL (which a C string cannot
// carry) too.
std::string cellTextOf(std::string_view text)
{
    QString decoded = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // The library takes C strings, so a NUL left in place would cut the text off there.
    decoded.replace(QChar(u'\0'), QChar(0xFFFD));
    return decoded.toStdString();
}

// A sheet name Excel accepts: at most 31 characters, none of []:*?/\, not starting or ending with "'".
std::string sheetNameOf(const std::string& tableName)
{
    QString name = QString::fromStdString(tableName);
    for (QChar& c : name) {
        // Control characters are replaced as well, so "a:b" and a name with a tab both keep their
        // length.
        if (QStringView(u"[]:*?/\\").contains(c) || c.unicode() < 0x20)
            c = u'_';
    }
    while (name.startsWith(u'\''))
        name.remove(0, 1);
    while (name.endsWith(u'\''))
        name.chop(1);
    name = name.left(31);
    // Excel reserves "History" in any letter case. A name made only of quotes or spaces is blank
    // by now and also gets the default.
    if (name.trimmed().isEmpty() || name.compare(QStringLiteral("History"), Qt::CaseInsensitive) == 0)
        return "数据";
    return name.toStdString();
}

void check(lxw_error error, const std::string& what)
{
    if (error != LXW_NO_ERROR)
        throw Failure("无法写入 XLSX（" + what + "）: " + lxw_strerror(error));
}

void writeCell(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, const Value& value, const std::string& name)
{
    // The header holds row 0, so sheet row 1 is record 1 and the row number serves as the record
    // number.
    const auto where = [&] { return "第 " + std::to_string(row) + " 条记录的“" + name + "”"; };
    std::string text;
    if (value.is_null())
        return;
    if (value.is_boolean()) {
        check(worksheet_write_boolean(sheet, row, column, value.get<bool>(), nullptr), where());
        return;
    }
    if (value.is_number_float()) {
        check(worksheet_write_number(sheet, row, column, value.get<double>(), nullptr), where());
        return;
    }
    if (value.is_number_integer()) {
        // Unsigned values are compared as unsigned, since one above the int64 range would turn
        // negative if read as signed. 999999999999999 stays a number, while 1000000000000000
        // becomes text.
        const bool exact = value.is_number_unsigned()
            ? value.get<std::uint64_t>() <= static_cast<std::uint64_t>(kLargestExactInteger)
            : value.get<std::int64_t>() >= -kLargestExactInteger && value.get<std::int64_t>() <= kLargestExactInteger;
        if (exact) {
            check(worksheet_write_number(sheet, row, column, static_cast<double>(value.get<std::int64_t>()), nullptr),
                where());
            return;
        }
        text = textOf(value);
    } else if (value.is_string()) {
        text = cellTextOf(value.get_ref<const std::string&>());
    } else {
        // Arrays and objects become compact JSON on one line. The replace handler substitutes
        // invalid UTF-8, where the default one would throw.
        text = cellTextOf(value.dump(-1, ' ', false, Value::error_handler_t::replace));
    }
    // QString counts UTF-16 units, so a character outside the basic plane, such as an emoji,
    // counts as two.
    if (QString::fromStdString(text).size() > static_cast<qsizetype>(kMaxCellCharacters))
        throw Failure(where() + "超过 XLSX 单元格的上限（32767 个字符），请改用 CSV 或 JSON Lines 导出");
    // Written as a string cell, never a formula or a number: "00123" and "=1+1" stay what they are.
    check(worksheet_write_string(sheet, row, column, text.c_str(), nullptr), where());
}

} // namespace

void exportTableToXlsx(const DualSyncTable& table, const std::string& path)
{
    const Value records = exportedRecords(table);
    const auto columns = exportedColumns(table, records);
    // The extra one is the header: 1048575 records fill the sheet exactly, and one more is
    // refused.
    if (records.size() + 1 > kMaxRows)
        throw Failure("记录太多，XLSX 一张表最多 1048575 条记录，请改用 CSV、JSON Lines 或 SQLite 导出");
    if (columns.size() > kMaxColumns)
        throw Failure("列太多，XLSX 一张表最多 16384 列，请改用 CSV、JSON Lines 或 SQLite 导出");

    // The library writes to a file name: it writes into a private folder, and the finished file is then copied into
    // place atomically, so that a failure leaves any previous export as it was.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw Failure("无法创建临时目录，XLSX 没有写入: " + path);
    const std::string draft = scratch.filePath(QStringLiteral("export.xlsx")).toStdString();
    lxw_workbook_options options {};
    // In this mode the library keeps only the current row in memory, so cells must be written in
    // row order; going back to an earlier row would not work.
    options.constant_memory = LXW_TRUE;
    const std::string tmpdir = scratch.path().toStdString();
    // The options hold a bare pointer, so the string behind it has to outlive the workbook.
    options.tmpdir = const_cast<char*>(tmpdir.c_str());
    lxw_workbook* book = workbook_new_opt(draft.c_str(), &options);
    if (!book)
        throw Failure("无法创建 XLSX: " + path);
    try {
        const std::string sheetName = sheetNameOf(table.name().value_or(""));
        lxw_worksheet* sheet = workbook_add_worksheet(book, sheetName.c_str());
        if (!sheet)
            sheet = workbook_add_worksheet(book, "数据");
        if (!sheet)
            throw Failure("无法创建 XLSX 工作表: " + path);
        lxw_format* header = workbook_add_format(book);
        format_set_bold(header);
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const std::string text = cellTextOf(columns[c]);
            check(worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), text.c_str(), header), "表头");
        }
        worksheet_freeze_panes(sheet, 1, 0);
        lxw_row_t row = 1;
        for (const auto& record : records) {
            for (std::size_t c = 0; c < columns.size(); ++c) {
                // A record without this field leaves the cell blank, as a null does, and later
                // values stay under their own headers.
                if (const auto it = record.find(columns[c]); it != record.end())
                    writeCell(sheet, row, static_cast<lxw_col_t>(c), *it, columns[c]);
            }
            ++row;
        }
    } catch (...) {
        // Closing also frees the workbook, its sheets and formats. Its result is ignored so that
        // the first error is the one reported.
        workbook_close(book);
        throw;
    }
    // The file is assembled here, so a full disk may show only now. The call stands outside the
    // try block because a failed close must not be followed by a second one on a freed workbook.
    check(workbook_close(book), path);

    QFile produced(QString::fromStdString(draft));
    if (!produced.open(QIODevice::ReadOnly))
        throw Failure("无法读取生成的 XLSX: " + path);
    writeFileAtomically(path, [&](const FilePieceWriter& write) {
        while (!produced.atEnd()) {
            // Pieces of at most 1 MiB keep a large workbook out of memory. An empty piece is a
            // failure only when the file reports an error.
            const QByteArray piece = produced.read(1 << 20);
            if (piece.isEmpty() && produced.error() != QFileDevice::NoError)
                throw Failure("无法读取生成的 XLSX: " + path);
            write(std::string_view(piece.constData(), static_cast<std::size_t>(piece.size())));
        }
    });
}

} // namespace tarnis
