#include "dataset/TableImport.h"

#include "common/Failure.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QDate>
#include <QString>
#include <QTime>
#include <QXmlStreamReader>

#include <unzip.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>

namespace tarnis {

namespace {

// A spreadsheet is a zip of XML parts. The archive's own sizes can lie, so what is inflated is counted as it comes:
// a part past its cap stops the reading before it fills the memory.
constexpr std::int64_t kMaxSheetBytes = 512LL << 20;
constexpr std::int64_t kMaxSharedStringsBytes = 256LL << 20;
constexpr std::int64_t kMaxSmallPartBytes = 8LL << 20;
// Excel's own row limit; a sheet claiming more is not a spreadsheet this program can hold in a table anyway.
constexpr std::int64_t kMaxRows = 1'048'576;
constexpr std::int64_t kMaxCells = 20'000'000;
constexpr int kMaxColumns = 16'384;

class Archive {
public:
    explicit Archive(const std::string& path)
    {
        if (QFile file(QString::fromStdString(path)); !file.open(QIODevice::ReadOnly))
            throw Failure("无法读取文件");
        _zip = unzOpen64(path.c_str());
        if (!_zip)
            throw Failure("不是有效的 XLSX 文件（无法作为压缩包打开）");
    }
    ~Archive() { unzClose(_zip); }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    bool has(const std::string& name) { return unzLocateFile(_zip, name.c_str(), 1) == UNZ_OK; }

    // The whole part, at most `cap` bytes once inflated; fails naming the part otherwise.
    QByteArray read(const std::string& name, std::int64_t cap)
    {
        if (unzLocateFile(_zip, name.c_str(), 1) != UNZ_OK)
            throw Failure("文件中缺少 " + name + "，不是有效的 XLSX 文件");
        unz_file_info64 info {};
        if (unzGetCurrentFileInfo64(_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            throw Failure("无法读取 " + name + "，文件已损坏");
        const auto tooLarge = [&] {
            return Failure(name + " 解压后超过 " + std::to_string(cap >> 20) + " MB，文件过大或已损坏");
        };
        if (static_cast<std::uint64_t>(cap) < info.uncompressed_size)
            throw tooLarge();
        if (unzOpenCurrentFile(_zip) != UNZ_OK)
            throw Failure("无法读取 " + name + "（可能已加密或已损坏）");
        QByteArray data;
        data.reserve(static_cast<qsizetype>(info.uncompressed_size));
        char buffer[1 << 16];
        for (;;) {
            const int got = unzReadCurrentFile(_zip, buffer, sizeof buffer);
            if (got < 0) {
                unzCloseCurrentFile(_zip);
                throw Failure("无法解压 " + name + "，文件已损坏");
            }
            if (got == 0)
                break;
            if (data.size() + got > cap) {
                unzCloseCurrentFile(_zip);
                throw tooLarge();
            }
            data.append(buffer, got);
        }
        // The check of the part's CRC happens on closing.
        if (unzCloseCurrentFile(_zip) != UNZ_OK)
            throw Failure("无法解压 " + name + "，文件已损坏（校验失败）");
        return data;
    }

private:
    unzFile _zip = nullptr;
};

// A reader that refuses document type declarations: a spreadsheet part never has one, and entity tricks live there.
class XmlPart {
public:
    XmlPart(const QByteArray& data, std::string name)
        : _xml(data)
        , _name(std::move(name))
    {
    }

    // The next start element, or false at the end.
    bool nextStart()
    {
        while (!_xml.atEnd()) {
            const auto token = _xml.readNext();
            if (token == QXmlStreamReader::DTD)
                throw Failure(_name + " 含有文档类型声明，拒绝读取");
            if (token == QXmlStreamReader::StartElement)
                return true;
        }
        check();
        return false;
    }
    // Until the end of the element whose start was just read; `onStart` sees each start inside it.
    template <typename F>
    void within(QStringView element, F&& onStart)
    {
        const QString name = element.toString();
        while (!_xml.atEnd()) {
            const auto token = _xml.readNext();
            if (token == QXmlStreamReader::DTD)
                throw Failure(_name + " 含有文档类型声明，拒绝读取");
            if (token == QXmlStreamReader::StartElement)
                onStart();
            else if (token == QXmlStreamReader::EndElement && _xml.name() == name)
                return;
        }
        check();
    }
    // The text of a text element (<t>, <v>) just started.
    QString text()
    {
        QString text = _xml.readElementText(QXmlStreamReader::IncludeChildElements);
        check();
        return text;
    }
    void skip()
    {
        _xml.skipCurrentElement();
        check();
    }
    QXmlStreamReader& xml() { return _xml; }

private:
    void check()
    {
        if (_xml.hasError())
            throw Failure(_name + " 不是有效的 XML（" + _xml.errorString().toStdString() + "），文件已损坏");
    }

    QXmlStreamReader _xml;
    std::string _name;
};

QString attribute(const QXmlStreamReader& xml, QLatin1StringView name)
{
    for (const auto& a : xml.attributes()) {
        if (a.name() == name)
            return a.value().toString();
    }
    return {};
}

// The relationship id of a <sheet>: the attribute "id" in the relationships namespace, whatever its prefix.
QString relationshipId(const QXmlStreamReader& xml)
{
    for (const auto& a : xml.attributes()) {
        if (a.name() == QLatin1StringView("id") && !a.namespaceUri().isEmpty())
            return a.value().toString();
    }
    return {};
}

// Text as the file stores it, with the _xHHHH_ escapes of characters XML cannot carry undone ("_x005F_" is "_").
QString unescaped(QString text)
{
    if (!text.contains(QLatin1StringView("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_') {
            bool ok = false;
            const ushort code = QStringView(text).mid(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                out += QChar(code);
                i += 6;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The text of a string item (<si> or <is>): its <t> and those of its runs, without phonetic hints.
QString stringItem(XmlPart& part, QStringView element)
{
    QString text;
    part.within(element, [&] {
        const auto name = part.xml().name();
        if (name == QLatin1StringView("rPh") || name == QLatin1StringView("phoneticPr"))
            part.skip();
        else if (name == QLatin1StringView("t"))
            text += part.text();
    });
    return unescaped(std::move(text));
}

std::string partPath(const QString& target)
{
    // Targets are relative to xl/ or absolute within the package; "worksheets/../x.xml" is cleaned up.
    const QString path = target.startsWith(u'/') ? target.mid(1) : QStringLiteral("xl/") + target;
    return QDir::cleanPath(path).toStdString();
}

struct Workbook {
    std::string sheetPath;
    bool date1904 = false; // serial numbers count from 1904-01-01 (older Mac workbooks)
};

// Where the first sheet is: the first <sheet> of the workbook, through the workbook's relationships.
Workbook firstSheet(Archive& archive)
{
    XmlPart book(archive.read("xl/workbook.xml", kMaxSmallPartBytes), "xl/workbook.xml");
    Workbook workbook;
    QString id;
    while (id.isEmpty() && book.nextStart()) {
        if (book.xml().name() == QLatin1StringView("workbookPr")) {
            const QString flag = attribute(book.xml(), QLatin1StringView("date1904"));
            workbook.date1904 = flag == QLatin1StringView("1") || flag == QLatin1StringView("true");
        } else if (book.xml().name() == QLatin1StringView("sheet")) {
            id = relationshipId(book.xml());
        }
    }
    if (id.isEmpty())
        throw Failure("工作簿中没有工作表");
    workbook.sheetPath = "xl/worksheets/sheet1.xml";
    if (archive.has("xl/_rels/workbook.xml.rels")) {
        XmlPart rels(archive.read("xl/_rels/workbook.xml.rels", kMaxSmallPartBytes), "xl/_rels/workbook.xml.rels");
        while (rels.nextStart()) {
            if (rels.xml().name() == QLatin1StringView("Relationship")
                && attribute(rels.xml(), QLatin1StringView("Id")) == id) {
                workbook.sheetPath = partPath(attribute(rels.xml(), QLatin1StringView("Target")));
                break;
            }
        }
    }
    return workbook;
}

// What a number format shows of a serial number.
enum class DateKind { none, date, time, dateTime };

DateKind builtInFormatKind(int id)
{
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || id == 36 || (id >= 50 && id <= 58))
        return DateKind::date; // 27-31, 36 and 50-58 are the CJK locales' dates, such as yyyy"年"m"月"d"日"
    if ((id >= 18 && id <= 21) || (id >= 32 && id <= 35) || id == 45 || id == 47)
        return DateKind::time;
    if (id == 22)
        return DateKind::dateTime;
    return DateKind::none;
}

// The kind of a format code such as "yyyy/mm/dd hh:mm": its first section, without quoted text, escaped
// characters and bracketed parts ([Red], [$-804]); an elapsed time ([h]:mm) is a duration, not a time of day.
DateKind customFormatKind(const QString& code)
{
    bool date = false;
    bool time = false;
    bool month = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u';')
            break;
        if (c == u'"') {
            const qsizetype end = code.indexOf(u'"', i + 1);
            i = end < 0 ? code.size() : end;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
        } else if (c == u'[') {
            const qsizetype end = code.indexOf(u']', i + 1);
            const QString inside = code.mid(i + 1, end < 0 ? -1 : end - i - 1).toLower();
            if (!inside.isEmpty() && inside.count(inside[0]) == inside.size() && QStringLiteral("hms").contains(inside[0]))
                return DateKind::none;
            i = end < 0 ? code.size() : end;
        } else {
            const QChar l = c.toLower();
            date = date || l == u'y' || l == u'd';
            time = time || l == u'h' || l == u's';
            month = month || l == u'm';
        }
    }
    if (date && time)
        return DateKind::dateTime;
    if (date || (month && !time))
        return DateKind::date;
    return time ? DateKind::time : DateKind::none;
}

// The kind of each cell style (by its index in cellXfs), from xl/styles.xml; empty without styles.
std::vector<DateKind> cellStyleKinds(Archive& archive)
{
    std::vector<DateKind> kinds;
    if (!archive.has("xl/styles.xml"))
        return kinds;
    XmlPart styles(archive.read("xl/styles.xml", kMaxSmallPartBytes), "xl/styles.xml");
    std::map<int, DateKind> custom;
    while (styles.nextStart()) {
        const auto name = styles.xml().name();
        if (name == QLatin1StringView("numFmt")) {
            bool ok = false;
            const int id = attribute(styles.xml(), QLatin1StringView("numFmtId")).toInt(&ok);
            if (ok)
                custom[id] = customFormatKind(attribute(styles.xml(), QLatin1StringView("formatCode")));
        } else if (name == QLatin1StringView("cellXfs")) {
            styles.within(u"cellXfs", [&] {
                if (styles.xml().name() != QLatin1StringView("xf"))
                    return;
                bool ok = false;
                const int id = attribute(styles.xml(), QLatin1StringView("numFmtId")).toInt(&ok);
                const auto found = custom.find(id);
                kinds.push_back(!ok ? DateKind::none : found != custom.end() ? found->second : builtInFormatKind(id));
                styles.skip();
            });
            break;
        }
    }
    return kinds;
}

// A serial number shown as its format shows it: "2024-01-01", "2024-01-01 12:30:00" or "12:30:00"; nothing when it
// is no day the format can show.
std::optional<std::string> dateText(const QString& stored, DateKind kind, bool date1904)
{
    bool ok = false;
    const double serial = stored.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(serial) || serial < 0 || serial >= 2958466)
        return std::nullopt;
    auto seconds = static_cast<std::int64_t>(std::llround(serial * 86400.0));
    auto days = seconds / 86400;
    seconds %= 86400;
    const QTime clock = QTime(0, 0).addSecs(static_cast<int>(seconds));
    if (kind == DateKind::time && days == 0)
        return clock.toString(QStringLiteral("HH:mm:ss")).toStdString();
    if (kind == DateKind::time)
        return std::nullopt;
    // Day 60 of the 1900 system is 1900-02-29, a day that never was (kept for compatibility with older programs).
    QDate day;
    if (date1904) {
        day = QDate(1904, 1, 1).addDays(days);
    } else {
        if (days == 0 || days == 60)
            return std::nullopt;
        day = QDate(1899, 12, days < 60 ? 31 : 30).addDays(days);
    }
    std::string text = day.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    if (kind == DateKind::dateTime)
        text += " " + clock.toString(QStringLiteral("HH:mm:ss")).toStdString();
    return text;
}

std::vector<QString> sharedStrings(Archive& archive)
{
    std::vector<QString> strings;
    if (!archive.has("xl/sharedStrings.xml"))
        return strings;
    XmlPart part(archive.read("xl/sharedStrings.xml", kMaxSharedStringsBytes), "xl/sharedStrings.xml");
    while (part.nextStart()) {
        if (part.xml().name() == QLatin1StringView("si"))
            strings.push_back(stringItem(part, u"si"));
    }
    return strings;
}

// The column of a reference such as "AB12", from 0; -1 when it has none.
int columnOf(const QString& reference)
{
    int column = 0;
    qsizetype i = 0;
    for (; i < reference.size() && reference[i].isLetter() && reference[i].unicode() < 128; ++i) {
        column = column * 26 + (reference[i].toUpper().unicode() - 'A' + 1);
        if (column > kMaxColumns)
            throw Failure("单元格位置超出范围: " + reference.left(20).toStdString());
    }
    return i == 0 ? -1 : column - 1;
}

std::int64_t rowNumberOf(const QString& reference)
{
    qsizetype i = 0;
    while (i < reference.size() && reference[i].isLetter())
        ++i;
    bool ok = false;
    const std::int64_t number = QStringView(reference).mid(i).toLongLong(&ok);
    return ok ? number : 0;
}

struct Cell {
    int column = 0;
    Value value; // null when empty
    std::string error; // an error value such as "#N/A"
};

std::string columnLabel(int column)
{
    std::string label;
    for (++column; column > 0; column = (column - 1) / 26)
        label.insert(label.begin(), static_cast<char>('A' + (column - 1) % 26));
    return label;
}

} // namespace

ImportRows readXlsxFile(const std::string& path)
{
    Archive archive(path);
    const Workbook workbook = firstSheet(archive);
    const std::string& sheetPath = workbook.sheetPath;
    const std::vector<QString> strings = sharedStrings(archive);
    const std::vector<DateKind> styleKinds = cellStyleKinds(archive);
    XmlPart sheet(archive.read(sheetPath, kMaxSheetBytes), sheetPath);

    ImportRows rows;
    std::vector<std::string> names;
    bool haveHeader = false;
    std::int64_t rowNumber = 0;
    std::int64_t cellCount = 0;
    while (sheet.nextStart()) {
        if (sheet.xml().name() != QLatin1StringView("row"))
            continue;
        const QString r = attribute(sheet.xml(), QLatin1StringView("r"));
        bool ok = false;
        const std::int64_t stated = r.toLongLong(&ok);
        rowNumber = ok && stated > rowNumber ? stated : rowNumber + 1;
        if (rowNumber > kMaxRows)
            throw Failure("工作表超过 1048576 行，无法导入");
        std::vector<Cell> cells;
        int nextColumn = 0;
        sheet.within(u"row", [&] {
            if (sheet.xml().name() != QLatin1StringView("c"))
                return;
            if (++cellCount > kMaxCells)
                throw Failure("工作表的单元格超过 2000 万个，无法导入；请拆分文件或改用 CSV");
            Cell cell;
            const QString reference = attribute(sheet.xml(), QLatin1StringView("r"));
            const int stated = columnOf(reference);
            cell.column = stated >= 0 ? stated : nextColumn;
            if (stated >= 0 && rowNumberOf(reference) > 0 && rowNumberOf(reference) != rowNumber)
                throw Failure("单元格 " + reference.left(20).toStdString() + " 不在它所在的第 "
                    + std::to_string(rowNumber) + " 行，文件已损坏");
            if (cell.column >= kMaxColumns)
                throw Failure("工作表超过 16384 列，无法导入");
            nextColumn = cell.column + 1;
            const QString type = attribute(sheet.xml(), QLatin1StringView("t"));
            const qsizetype style = attribute(sheet.xml(), QLatin1StringView("s")).toLongLong(&ok);
            const DateKind dateKind = ok && style >= 0 && static_cast<std::size_t>(style) < styleKinds.size()
                ? styleKinds[static_cast<std::size_t>(style)]
                : DateKind::none;
            QString stored;
            bool hasValue = false;
            sheet.within(u"c", [&] {
                const auto name = sheet.xml().name();
                if (name == QLatin1StringView("v")) {
                    stored = sheet.text();
                    hasValue = true;
                } else if (name == QLatin1StringView("is")) {
                    stored = stringItem(sheet, u"is");
                    hasValue = true;
                } else {
                    // A formula (<f>) counts by its cached value only.
                    sheet.skip();
                }
            });
            if (!hasValue)
                return;
            if (type == QLatin1StringView("s")) {
                const qsizetype index = stored.trimmed().toLongLong(&ok);
                if (!ok || index < 0 || static_cast<std::size_t>(index) >= strings.size())
                    throw Failure("单元格 " + columnLabel(cell.column) + std::to_string(rowNumber)
                        + " 指向不存在的共享字符串，文件已损坏");
                cell.value = strings[static_cast<std::size_t>(index)].toStdString();
            } else if (type == QLatin1StringView("b")) {
                cell.value = stored.trimmed() == QLatin1StringView("1");
            } else if (type == QLatin1StringView("e")) {
                cell.error = stored.toStdString();
            } else if (type == QLatin1StringView("inlineStr") || type == QLatin1StringView("str")) {
                cell.value = unescaped(stored).toStdString();
            } else if (type.isEmpty() || type == QLatin1StringView("n")) {
                // A number formatted as a date or time is that date or time; other numbers are their stored text,
                // which the field's type converts.
                const auto shown = dateKind == DateKind::none ? std::nullopt
                                                              : dateText(stored, dateKind, workbook.date1904);
                cell.value = shown ? *shown : stored.trimmed().toStdString();
            } else {
                // ISO dates ("d") and anything else as stored.
                cell.value = stored.trimmed().toStdString();
            }
            cells.push_back(std::move(cell));
        });

        if (!haveHeader) {
            if (cells.empty())
                continue;
            haveHeader = true;
            int width = 0;
            for (const auto& cell : cells)
                width = std::max(width, cell.column + 1);
            std::map<int, std::string> given;
            for (const auto& cell : cells) {
                if (!cell.value.is_null())
                    given[cell.column] = cell.value.is_string() ? cell.value.get<std::string>() : textOf(cell.value);
            }
            for (int c = 0; c < width; ++c) {
                std::string name = given.count(c) ? given[c] : std::string();
                if (name.empty())
                    name = "列" + std::to_string(c + 1);
                if (std::find(names.begin(), names.end(), name) != names.end())
                    throw Failure("表头中“" + name + "”出现了不止一次");
                names.push_back(std::move(name));
            }
            rows.columns = names;
            continue;
        }
        const std::string label = "第 " + std::to_string(rowNumber) + " 行";
        Value values = Value::object();
        std::string problem;
        for (const auto& cell : cells) {
            if (!cell.error.empty() && problem.empty())
                problem = columnLabel(cell.column) + " 列是错误值 " + cell.error;
            if (cell.value.is_null())
                continue;
            if (cell.column >= static_cast<int>(names.size())) {
                if (problem.empty())
                    problem = columnLabel(cell.column) + " 列有值，表头只有 " + std::to_string(names.size()) + " 列";
                continue;
            }
            // An empty text is no value, as an empty CSV cell.
            if (cell.value.is_string() && cell.value.get_ref<const std::string&>().empty())
                continue;
            values[names[static_cast<std::size_t>(cell.column)]] = cell.value;
        }
        if (!problem.empty())
            rows.problems.push_back({label, problem});
        else if (!values.empty())
            rows.rows.push_back({label, std::move(values)});
    }
    if (!haveHeader)
        throw Failure("第一张工作表是空的，没有表头");
    return rows;
}

} // namespace tarnis
