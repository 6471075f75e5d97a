/*
 * Tells whether a UTF-8 text is blank by scanning its bytes while they are ASCII and decoding the
 * whole text to UTF-16 only when a higher byte turns up.
 */
#include "common/BlankText.h"

#include <QString>

namespace tarnis {

namespace {

bool isBlank(char16_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

} // namespace

bool isBlankText(std::string_view utf8)
{
    // Plain ASCII needs no decoding; this runs on every regex and variable node.
    bool ascii = true;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            ascii = false;
            // Decoding starts over from the beginning: a space followed by U+3000 stops here at
            // byte 0xE3.
            break;
        }
        if (!isBlank(byte))
            return false;
    }
    if (ascii)
        return true;
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    for (const QChar c : text) {
        if (!isBlank(c.unicode()))
            return false;
    }
    return true;
}

} // namespace tarnis
