/*
 * Checks whether a name can serve as a file name on several systems, makes names fit to print and
 * folds them into a key for comparison. The check returns the first problem it meets as a short
 * Chinese text, so the order of its tests decides which one is reported. Checking and printing
 * share the same tests for control characters and direction marks, so those refused in a name are
 * also the ones shown as escapes.
 */
#include "files/PortableName.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstdio>

namespace tarnis {

namespace {

constexpr std::size_t kMaxBytes = 200;

bool isControl(char32_t c)
{
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0);
}

// Marks that reorder or hide the characters around them.
bool isDirectionMark(char32_t c)
{
    return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)
        || c == 0x061C;
}

// Only the stem counts: "com1.txt" gives "COM1" and is reserved, while "COM10" has five characters
// and passes.
bool isReservedDevice(const QString& name)
{
    // Windows refuses these as the part before the first dot, in any case.
    const QString stem = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const std::array<const char*, 4> plain = {"CON", "PRN", "AUX", "NUL"};
    for (const char* device : plain) {
        if (stem == QLatin1String(device))
            return true;
    }
    if (stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))))
        return stem[3] >= QLatin1Char('0') && stem[3] <= QLatin1Char('9');
    return false;
}

bool isUtf8(const std::string& text)
{
    // Decoding puts U+FFFD in place of malformed bytes, so encoding the result again no longer
    // gives the same text.
    const QString decoded = QString::fromUtf8(text);
    return decoded.toUtf8().toStdString() == text;
}

} // namespace

std::optional<std::string> portableFileNameProblem(const std::string& name)
{
    if (name.empty())
        return "为空";
    if (name == "." || name == "..")
        return "是目录名";
    // Counts bytes, not characters: 66 Chinese characters of three bytes each make 198 and pass,
    // 67 make 201 and fail.
    if (name.size() > kMaxBytes)
        return "超过 " + std::to_string(kMaxBytes) + " 字节";
    // Has to precede the conversion below, which would silently replace malformed bytes.
    if (!isUtf8(name))
        return "含有不是 UTF-8 的字节";
    const QString text = QString::fromStdString(name);
    for (const char32_t c : text.toUcs4()) {
        if (isControl(c))
            return "含有控制字符";
        if (isDirectionMark(c))
            return "含有文字方向控制字符";
        // The range test guards the cast: U+013C cut down to one byte would look like "<".
        if (c < 0x80 && std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos)
            return std::string("含有字符 ") + static_cast<char>(c);
    }
    if (text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char(' ')))
        return "以点或空格结尾";
    if (isReservedDevice(text))
        return "是 Windows 的保留设备名";
    return std::nullopt;
}

std::string printableName(const std::string& name)
{
    const QString text = QString::fromUtf8(name);
    if (text.toUtf8().toStdString() != name) {
        // Not UTF-8: every byte outside printable ASCII as \xHH.
        std::string shown;
        for (const unsigned char byte : name) {
            if (byte >= 0x20 && byte < 0x7F) {
                shown += static_cast<char>(byte);
            } else {
                // Backslash, "x", two hex digits and the terminating zero.
                char escape[5];
                std::snprintf(escape, sizeof escape, "\\x%02X", byte);
                shown += escape;
            }
        }
        return shown;
    }
    QString shown;
    for (const char32_t c : text.toUcs4()) {
        if (isControl(c) || isDirectionMark(c))
            shown += QStringLiteral("\\u") + QString::number(static_cast<uint>(c), 16).toUpper().rightJustified(4, QLatin1Char('0'));
        else
            shown += QString::fromUcs4(&c, 1);
    }
    return shown.toStdString();
}

std::string caseFoldedName(const std::string& name)
{
    // Composing after folding lets "É" written as E plus a combining accent meet a single "é".
    return QString::fromStdString(name).toCaseFolded().normalized(QString::NormalizationForm_C).toStdString();
}

} // namespace tarnis
