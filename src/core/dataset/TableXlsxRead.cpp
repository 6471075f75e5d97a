#include "dataset/TableImport.h"

#include "common/Failure.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QXmlStreamReader>

#include <unzip.h>

#include <algorithm>
#include <cstdint>
#include <map>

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

// Where the first sheet is: the first <sheet> of the workbook, through the workbook's relationships.
std::string firstSheetPath(Archive& archive)
{
    XmlPart book(archive.read("xl/workbook.xml", kMaxSmallPartBytes), "xl/workbook.xml");
    QString id;
    while (id.isEmpty() && book.nextStart()) {
        if (book.xml().name() == QLatin1StringView("sheet"))
            id = relationshipId(book.xml());
    }
    if (id.isEmpty())
        throw Failure("工作簿中没有工作表");
    if (archive.has("xl/_rels/workbook.xml.rels")) {
        XmlPart rels(archive.read("xl/_rels/workbook.xml.rels", kMaxSmallPartBytes), "xl/_rels/workbook.xml.rels");
        while (rels.nextStart()) {
            if (rels.xml().name() == QLatin1StringView("Relationship") && attribute(rels.xml(), QLatin1StringView("Id")) == id)
                return partPath(attribute(rels.xml(), QLatin1StringView("Target")));
        }
    }
    return "xl/worksheets/sheet1.xml";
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
    const std::string sheetPath = firstSheetPath(archive);
    const std::vector<QString> strings = sharedStrings(archive);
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
            } else {
                // Numbers and ISO dates ("d") as their stored text: the field's type converts them.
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
