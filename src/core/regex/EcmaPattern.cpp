/*
 * Turns an ECMAScript pattern into PCRE2 text in one left-to-right pass, and separately collects
 * group names and swaps them for ASCII ones. `toPcre2` builds a single-use `Translator`: a prescan
 * counts the groups, then `_term` is called until the pattern or the error-free state ends,
 * handing escapes, groups, classes and quantifiers to their own methods. These share the read
 * position, the kind of the last thing written and the output. Output goes through `_emit` or
 * `_emitVerbatim`, which keep one source offset per output unit, so a fault found later in the
 * PCRE2 text can be placed in the original. `groupNames` shares only the hex test with the
 * translator and scans the pattern by the same rules for escapes, classes and groups.
 */
#include "regex/EcmaPattern.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace tarnis::EcmaPattern {

namespace {

// Both ends belong to the range: {0x09, 0x0D} is five code points.
struct Range {
    char32_t first;
    char32_t last;
};

using Ranges = std::vector<Range>;

// These tables must stay sorted and disjoint, because `_complement` finds the gaps in a single
// walk. That is why `_` (0x5F) stands between `Z` (0x5A) and `a` (0x61).
const Ranges kDigit = {{U'0', U'9'}};
const Ranges kWord = {{U'0', U'9'}, {U'A', U'Z'}, {U'_', U'_'}, {U'a', U'z'}};
const Ranges kSpace = {{0x09, 0x0D}, {0x20, 0x20}, {0xA0, 0xA0}, {0x1680, 0x1680}, {0x2000, 0x200A},
    {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000}, {0xFEFF, 0xFEFF}};

// The same characters as `kWord`, written as text for the lookarounds of \b and \B. Change both
// together, or \b and \w would disagree about what a word is.
constexpr const char16_t* kWordClass = u"[0-9A-Z_a-z]";
// Octal 20050 and 20051 are U+2028 and U+2029.
constexpr const char16_t* kNotLineTerminator = u"[^\\n\\r\\o{20050}\\o{20051}]";

bool isHex(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// ASCII only, unlike QChar::isDigit, which takes the decimal digits of other scripts too. The null
// character that `_at` gives past the end is no digit, so digit loops stop there.
bool isDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// Good for one `run` only, which moves the result out. The pattern is held by reference and must
// outlive the object.
class Translator {
public:
    Translator(const QString& pattern, bool unicode, bool multiLine, bool dotAll)
        : _in(pattern)
        , _unicode(unicode)
        , _multiLine(multiLine)
        , _dotAll(dotAll)
    {
    }

    Translation run()
    {
        _prescan();
        // Ends only because a call to `_term` either moves `_pos` forward or records an error; a
        // new branch must do one of the two. Groups still open at the end are not an error here:
        // the text goes out unbalanced and PCRE2 reports the missing parenthesis.
        while (_pos < _in.size() && _out.error.empty())
            _term();
        return std::move(_out);
    }

private:
    // Reading past the end gives a null character, which equals no syntax character, so callers
    // can look several units ahead without checking the length.
    QChar _at(qsizetype i) const { return i < _in.size() ? _in[i] : QChar(); }

    // All units of `text` get the same origin, the start of the construct they replace. `\d` at
    // offset 4 becomes the 15 units `[\o{60}-\o{71}]`, each with origin 4.
    void _emit(QStringView text, qsizetype origin)
    {
        _out.pcre2 += text;
        _out.origins.insert(_out.origins.end(), static_cast<std::size_t>(text.size()), origin);
    }

    // Copies pattern text unchanged, each unit keeping its own offset.
    void _emitVerbatim(qsizetype from, qsizetype length)
    {
        _out.pcre2 += QStringView(_in).mid(from, length);
        for (qsizetype i = 0; i < length; ++i)
            _out.origins.push_back(from + i);
    }

    // Octal, because the ECMAScript-style \x and \u handling that PCRE2 is compiled with has no braced form.
    void _emitCodePoint(char32_t cp, qsizetype origin)
    {
        // The number form also keeps a syntax character from acting as one: `\x5D` inside a class
        // becomes `\o{135}`, which does not close it.
        _emit(QStringLiteral("\\o{%1}").arg(static_cast<uint>(cp), 0, 8), origin);
    }

    // Writes no brackets, so that the ranges can join a class that is already open.
    void _emitRanges(const Ranges& ranges, qsizetype origin)
    {
        for (const auto& range : ranges) {
            _emitCodePoint(range.first, origin);
            if (range.last != range.first) {
                _emit(u"-", origin);
                _emitCodePoint(range.last, origin);
            }
        }
    }

    // The code points outside `ranges` (sorted, disjoint); without surrogates in unicode mode, where none occur.
    Ranges _complement(const Ranges& ranges) const
    {
        // For the digits in unicode mode: the gap before them gives 0 to 0x2F, `next` becomes
        // 0x3A, and the rest up to 0x10FFFF is split around the surrogates into 0x3A to 0xD7FF and
        // 0xE000 to 0x10FFFF.
        Ranges result;
        char32_t next = 0;
        auto add = [&](char32_t first, char32_t last) {
            // PCRE2 refuses surrogate code points written as escapes in UTF mode, so a gap that
            // touches them is cut into the parts on either side.
            if (_unicode && first <= 0xDFFF && last >= 0xD800) {
                if (first < 0xD800)
                    result.push_back({first, 0xD7FF});
                if (last > 0xDFFF)
                    result.push_back({0xE000, last});
                return;
            }
            result.push_back({first, last});
        };
        for (const auto& range : ranges) {
            // No gap when a range starts right at `next`. The test also keeps `range.first - 1`
            // from wrapping below zero.
            if (range.first > next)
                add(next, range.first - 1);
            next = range.last + 1;
        }
        // Outside unicode mode a character is a single UTF-16 unit, so nothing lies above 0xFFFF.
        const char32_t max = _unicode ? 0x10FFFF : 0xFFFF;
        if (next <= max)
            add(next, max);
        return result;
    }

    // Keeps the first fault only. It does not unwind: callers return after it, and the loops in
    // `run` and `_characterClass` stop on the non-empty error. `reasonInWords` looks these
    // messages up by their exact text, so one reworded here needs its entry there changed too.
    void _fail(const char* message, qsizetype offset)
    {
        if (_out.error.empty()) {
            _out.error = message;
            _out.errorOffset = offset;
        }
    }

    // Counts capture groups and notes named ones: decimal escapes and \k depend on them.
    void _prescan()
    {
        // This needs a pass of its own because a reference can come before its group: in
        // `\2(a)(b)` the count must already be 2 when `\2` is read.
        bool inClass = false;
        for (qsizetype i = 0; i < _in.size(); ++i) {
            const QChar c = _in[i];
            if (c == u'\\') {
                // Skips the escaped unit, so `\(` opens no group and `\[` no class.
                ++i;
            } else if (inClass) {
                inClass = c != u']';
            } else if (c == u'[') {
                inClass = true;
            } else if (c == u'(') {
                // `(?:`, `(?=`, `(?!`, `(?<=` and `(?<!` capture nothing. `(a)(?<n>b)(?:c)(?<=d)`
                // counts two groups.
                if (_at(i + 1) != u'?') {
                    ++_groupCount;
                } else if (_at(i + 2) == u'<' && _at(i + 3) != u'=' && _at(i + 3) != u'!') {
                    ++_groupCount;
                    _hasNamedGroups = true;
                }
            }
        }
    }

    // Translates one term at `_pos` and leaves in `_last` what a quantifier coming next would
    // apply to.
    void _term()
    {
        const qsizetype start = _pos;
        const QChar c = _in[_pos];
        switch (c.unicode()) {
        case u'\\':
            _last = Last::atom; // \b and \B make it an assertion
            _escape(false);
            return;
        case u'[':
            _characterClass();
            _last = Last::atom;
            return;
        case u'(':
            _group();
            return;
        case u')':
            ++_pos;
            _emit(u")", start);
            _last = Last::atom;
            // A closed group takes the kind noted when it was opened, so `(?=a)*` can be told from
            // `(a)*`. With no group open, the parenthesis is still written and PCRE2 reports it as
            // unmatched.
            if (!_openGroups.empty()) {
                _last = _openGroups.back();
                _openGroups.pop_back();
            }
            return;
        case u'|':
            ++_pos;
            _emit(u"|", start);
            // An alternative starts empty, so `a|*` has nothing to repeat.
            _last = Last::nothing;
            return;
        case u'.':
            ++_pos;
            // `(?s:.)` carries its own dot-all setting, so the translation does not depend on a
            // compile option for it.
            _emit(_dotAll ? u"(?s:.)" : kNotLineTerminator, start);
            _last = Last::atom;
            return;
        case u'^':
            ++_pos;
            // The double negative covers the start of the text: with no character before it, the
            // inner class cannot match and the negative lookbehind holds. A positive lookbehind
            // for a terminator would fail there. `$` below does the same at the end of the text.
            _emit(_multiLine ? u"(?<![^\\n\\r\\o{20050}\\o{20051}])" : u"^", start);
            _last = Last::assertion;
            return;
        case u'$':
            ++_pos;
            // The plain `$` relies on PCRE2_DOLLAR_ENDONLY at compile time; without it PCRE2 would
            // also match before a final newline.
            _emit(_multiLine ? u"(?![^\\n\\r\\o{20050}\\o{20051}])" : u"$", start);
            _last = Last::assertion;
            return;
        case u'*':
        case u'+':
        case u'?':
            _quantifier(_pos + 1);
            return;
        case u'{':
            if (qsizetype end = _quantifierEnd(); end > 0) {
                _quantifier(end);
                return;
            }
            [[fallthrough]];
        case u'}':
        case u']':
            if (_unicode) {
                _fail("lone quantifier brackets", start);
                return;
            }
            ++_pos;
            // Escaped, so that PCRE2 takes the bracket as text as well.
            _emit(c == u'{' ? u"\\{" : c == u'}' ? u"\\}" : u"\\]", start);
            _last = Last::atom;
            return;
        default:
            ++_pos;
            // In unicode mode too this copies one unit at a time: a character above U+FFFF takes
            // two calls, and its halves end up side by side in the output.
            _emit(QStringView(&c, 1), start);
            _last = Last::atom;
            return;
        }
    }

    // The end of a {n}, {n,} or {n,m} quantifier at the position, or 0 when the brace is a literal.
    qsizetype _quantifierEnd() const
    {
        // For `a{2,}` with `_pos` at 1: digits end at 3, the comma moves `i` to 4, where the brace
        // stands, and 5 is returned. `{,5}` has no first number and is a literal. 0 is free to
        // mean "none", since a real end lies at least three units after the brace.
        qsizetype i = _pos + 1;
        const qsizetype digitsStart = i;
        while (isDigit(_at(i)))
            ++i;
        if (i == digitsStart)
            return 0;
        if (_at(i) == u',') {
            ++i;
            while (isDigit(_at(i)))
                ++i;
        }
        return _at(i) == u'}' ? i + 1 : 0;
    }

    // A quantifier ending before `end`, with an optional lazy mark. Only atoms can be repeated (lookaheads too,
    // outside unicode mode); anything after a quantifier but a lazy mark, such as PCRE2's possessive '+', is refused.
    void _quantifier(qsizetype end)
    {
        // `^*`, `\b+` and `(?<=a)*` are refused in both modes, `(?=a)*` only in unicode mode.
        if (_last != Last::atom && !(_last == Last::lookahead && !_unicode)) {
            _fail("nothing to repeat", _pos);
            return;
        }
        _emitVerbatim(_pos, end - _pos);
        _pos = end;
        if (_at(_pos) == u'?') {
            _emitVerbatim(_pos, 1);
            ++_pos;
        }
        // Nothing is left to repeat, which refuses `a++` and `a{2}{3}`. The lazy mark was taken
        // above, so `a+?` passes and a further `?` does not.
        _last = Last::nothing;
    }

    void _group()
    {
        const qsizetype start = _pos;
        _last = Last::nothing;
        // PCRE2 reads `(*` as the start of a verb. In ECMAScript the star is a quantifier without
        // an atom, so the fault is placed on the star.
        if (_at(_pos + 1) == u'*') {
            _fail("nothing to repeat", _pos + 1);
            return;
        }
        if (_at(_pos + 1) != u'?') {
            ++_pos;
            _emit(u"(", start);
            _openGroups.push_back(Last::atom);
            return;
        }
        const QChar kind = _at(_pos + 2);
        if (kind == u':' || kind == u'=' || kind == u'!') {
            _emitVerbatim(_pos, 3);
            _pos += 3;
            // Decides at the closing parenthesis whether the group may be repeated: lookaheads
            // have their own kind because the modes differ on them.
            _openGroups.push_back(kind == u':' ? Last::atom : Last::lookahead);
            return;
        }
        if (kind == u'<') {
            const QChar next = _at(_pos + 3);
            if (next == u'=' || next == u'!') {
                _emitVerbatim(_pos, 4);
                _pos += 4;
                _openGroups.push_back(Last::assertion);
                return;
            }
            const qsizetype close = _in.indexOf(u'>', _pos + 3);
            // Needs at least one unit between the angle brackets; a missing `>` gives -1 and fails
            // the same test. The name itself is copied unchecked.
            if (close > _pos + 3) {
                _emitVerbatim(_pos, close + 1 - _pos);
                _pos = close + 1;
                _openGroups.push_back(Last::atom);
                return;
            }
        }
        // Reached by an empty or unclosed name and by forms such as `(?>` and `(?i)`, which PCRE2
        // would accept.
        _fail("invalid group", start);
    }

    // An escape outside (inClass false) or inside a character class.
    void _escape(bool inClass)
    {
        const qsizetype start = _pos;
        if (_pos + 1 >= _in.size()) {
            _fail("\\ at end of pattern", start);
            return;
        }
        const QChar c = _in[_pos + 1];
        // Steps over the backslash and the letter. Branches that read more move `_pos` further,
        // while `start` remains the origin for whatever is written.
        _pos += 2;
        switch (c.unicode()) {
        case u'd':
        case u'D':
        case u'w':
        case u'W':
        case u's':
        case u'S': {
            const Ranges& set = c.toLower() == u'd' ? kDigit : c.toLower() == u'w' ? kWord : kSpace;
            const bool negated = c.isUpper();
            // A class cannot hold a nested `[^...]`, so `[\Dx]` gets the ranges outside the digits
            // spelled out next to the `x`.
            if (inClass) {
                _emitRanges(negated ? _complement(set) : set, start);
            } else {
                _emit(negated ? u"[^" : u"[", start);
                _emitRanges(set, start);
                _emit(u"]", start);
            }
            return;
        }
        case u'b':
            if (inClass) {
                _emitCodePoint(0x08, start);
            } else {
                // A boundary has a word character on exactly one side. The negative lookarounds
                // also hold where there is no character, so the start and end of the text count as
                // non-word. The arg call fills in all four `%1`.
                _emit(QStringLiteral("(?:(?<=%1)(?!%1)|(?<!%1)(?=%1))").arg(kWordClass), start);
                _last = Last::assertion;
            }
            return;
        case u'B':
            if (inClass) {
                _identity(c, start, inClass);
            } else {
                _emit(QStringLiteral("(?:(?<=%1)(?=%1)|(?<!%1)(?!%1))").arg(kWordClass), start);
                _last = Last::assertion;
            }
            return;
        case u'f':
        case u'n':
        case u'r':
        case u't':
            _emit(QStringView(_in).mid(start, 2), start);
            return;
        case u'v':
            _emitCodePoint(0x0B, start);
            return;
        case u'c': {
            const QChar letter = _at(_pos);
            if (isAsciiLetter(letter) || (inClass && (isDigit(letter) || letter == u'_'))) {
                ++_pos;
                // The low five bits: `J` is 74 and `j` is 106, and both leave 10, the line feed.
                _emitCodePoint(letter.unicode() % 32, start);
            } else if (_unicode) {
                _fail("invalid escape", start);
            } else {
                // "\c" without a control letter is a backslash followed by c.
                _emit(u"\\\\", start);
                // Steps back so that the `c` is read again as an ordinary character by the caller.
                _pos = start + 1;
            }
            return;
        }
        case u'x':
            if (isHex(_at(_pos)) && isHex(_at(_pos + 1))) {
                _emitCodePoint(QStringView(_in).mid(_pos, 2).toUInt(nullptr, 16), start);
                _pos += 2;
            } else {
                _identity(c, start, inClass);
            }
            return;
        case u'u':
            _unicodeEscape(start);
            return;
        case u'0':
            // `\0` is the null character only when no digit follows. `\012` goes on to
            // `_decimalEscape`, which reads it as octal.
            if (!isDigit(_at(_pos))) {
                _emitCodePoint(0, start);
                return;
            }
            [[fallthrough]];
        default:
            if (isDigit(c)) {
                _decimalEscape(start, inClass);
                return;
            }
            break;
        }
        // Outside unicode mode, `\k` in a pattern without named groups is just the letter k and
        // goes to `_identity`.
        if (c == u'k' && !inClass && (_hasNamedGroups || _unicode)) {
            const qsizetype close = _in.indexOf(u'>', _pos);
            if (_at(_pos) != u'<' || close < 0) {
                _fail("invalid named reference", start);
                return;
            }
            // The group serves the same end as the one around numbered references in
            // `_decimalEscape`: a quantifier after it repeats the group, not the bare reference.
            _emit(u"(?:", start);
            _emitVerbatim(start, close + 1 - start);
            _emit(u")", start);
            _pos = close + 1;
            return;
        }
        if ((c == u'p' || c == u'P') && _unicode) {
            _property(c, start);
            return;
        }
        _identity(c, start, inClass);
    }

    // An escaped character that stands for itself. Unicode mode allows this only for syntax characters.
    void _identity(QChar c, qsizetype start, bool inClass)
    {
        if (_unicode && !QStringView(u"^$\\.*+?()[]{}|/").contains(c) && !(inClass && c == u'-')) {
            _fail("invalid escape", start);
            return;
        }
        if (c.unicode() < 0x80 && !c.isLetterOrNumber()) {
            _emitVerbatim(start, 2); // PCRE2 reads escaped punctuation literally as well
            return;
        }
        if (c.isHighSurrogate() && _unicode && _at(_pos).isLowSurrogate()) {
            _emit(QStringView(_in).mid(start + 1, 2), start);
            ++_pos;
            return;
        }
        // Written without its backslash, because PCRE2 gives many escaped letters a meaning: `\z`
        // must come out as a plain `z`.
        if (c.unicode() < 0x80)
            _emit(QStringView(&c, 1), start); // an ASCII letter
        else
            _emitCodePoint(c.unicode(), start);
    }

    void _unicodeEscape(qsizetype start)
    {
        if (_unicode && _at(_pos) == u'{') {
            const qsizetype close = _in.indexOf(u'}', _pos);
            // At least one digit is needed between the braces. `toUInt` then clears `ok` for text
            // it cannot read or a number too large, so one test below covers these cases.
            bool ok = close > _pos + 1;
            const uint cp = ok ? QStringView(_in).mid(_pos + 1, close - _pos - 1).toUInt(&ok, 16) : 0;
            if (!ok || cp > 0x10FFFF) {
                _fail("invalid unicode escape", start);
                return;
            }
            _emitCodePoint(cp, start);
            _pos = close + 1;
            return;
        }
        auto hex4 = [&](qsizetype at, uint& value) {
            // Checks the digits first, because `toUInt` alone would accept fewer than four.
            // `value` is written only on success.
            for (qsizetype i = at; i < at + 4; ++i) {
                if (!isHex(_at(i)))
                    return false;
            }
            value = QStringView(_in).mid(at, 4).toUInt(nullptr, 16);
            return true;
        };
        uint unit = 0;
        if (!hex4(_pos, unit)) {
            if (_unicode)
                _fail("invalid unicode escape", start);
            else
                _emit(u"u", start);
            return;
        }
        _pos += 4;
        uint low = 0;
        if (_unicode && QChar::isHighSurrogate(unit) && _at(_pos) == u'\\' && _at(_pos + 1) == u'u'
            && hex4(_pos + 2, low) && QChar::isLowSurrogate(low)) {
            _pos += 6;
            _emitCodePoint(QChar::surrogateToUcs4(static_cast<char16_t>(unit), static_cast<char16_t>(low)), start);
            return;
        }
        if (_unicode && QChar::isSurrogate(unit)) {
            _fail("lone surrogate escapes are not supported", start);
            return;
        }
        _emitCodePoint(unit, start);
    }

    // \1..\9...: a back reference when that many groups exist, else (outside unicode mode) a legacy octal escape or
    // the digit itself.
    void _decimalEscape(qsizetype start, bool inClass)
    {
        // All digits are taken as one number. With three groups, `\3` is a reference, while `\10`
        // exceeds the count and becomes octal 10, character 8; it is not `\1` followed by 0.
        qsizetype end = start + 1;
        while (isDigit(_at(end)))
            ++end;
        if (!inClass && _in[start + 1] != u'0') {
            bool ok = false;
            const int number = QStringView(_in).mid(start + 1, end - start - 1).toInt(&ok);
            if (ok && number >= 1 && number <= _groupCount) {
                // Grouped: PCRE2 fails a repeated reference to an unset group instead of repeating the empty text.
                _emit(QStringLiteral("(?:\\g{%1})").arg(number), start);
                _pos = end;
                return;
            }
        }
        if (_unicode) {
            _fail("invalid escape", start);
            return;
        }
        const QChar first = _in[start + 1];
        // Not octal digits, so `\8` is the character 8, and digits after it are read as text.
        if (first == u'8' || first == u'9') {
            _emit(QStringView(&first, 1), start);
            _pos = start + 2;
            return;
        }
        // Keeps the value within 255: `\377` uses three digits, but `\400` is `\40`, a space,
        // followed by a 0.
        const qsizetype maxDigits = first <= u'3' ? 3 : 2;
        uint value = 0;
        qsizetype i = start + 1;
        // Also stops at the first digit that is not octal: `\18` without enough groups is
        // character 1 followed by an 8.
        while (i < start + 1 + maxDigits && _at(i) >= u'0' && _at(i) <= u'7')
            value = value * 8 + (_in[i++].unicode() - u'0');
        _emitCodePoint(value, start);
        _pos = i;
    }

    // \p{...} in unicode mode; PCRE2 names properties without ECMAScript's "Script=" style prefixes.
    void _property(QChar c, qsizetype start)
    {
        const qsizetype close = _in.indexOf(u'}', _pos);
        if (_at(_pos) != u'{' || close < 0) {
            _fail("invalid property name", start);
            return;
        }
        QString name = _in.mid(_pos + 1, close - _pos - 1);
        // None of these is the beginning of another, so their order does not matter.
        // `\p{Script=Greek}` becomes `\p{Greek}`; the name that is left is passed on unchecked.
        for (const char* prefix : {"General_Category=", "gc=", "Script_Extensions=", "scx=", "Script=", "sc="}) {
            if (name.startsWith(QLatin1String(prefix))) {
                name = name.mid(static_cast<qsizetype>(std::strlen(prefix)));
                break;
            }
        }
        _emit(QStringLiteral("\\%1{%2}").arg(c, name), start);
        _pos = close + 1;
    }

    void _characterClass()
    {
        const qsizetype start = _pos;
        const bool negated = _at(_pos + 1) == u'^';
        // `negated` counts as 0 or 1, which skips the `^`. A `]` right here closes an empty class
        // in ECMAScript, while PCRE2 by default would take it as a member.
        if (_at(_pos + 1 + negated) == u']') {
            // [] never matches and [^] matches anything; PCRE2 mishandles a repeated empty class.
            _emit(negated ? u"(?s:.)" : u"(?:(?!))", start);
            _pos += 2 + negated;
            return;
        }
        ++_pos;
        _emit(u"[", start);
        if (negated) {
            _emit(u"^", _pos);
            ++_pos;
        }
        // An atom that is a set (\d, \w, \s and negations) cannot end a range: a dash next to it is literal.
        bool lastWasSet = false;
        bool first = true;
        // `_escape` can fail inside the class, and the loop has to notice it here.
        while (_out.error.empty()) {
            if (_pos >= _in.size()) {
                _fail("missing terminating ] for character class", start);
                return;
            }
            const qsizetype at = _pos;
            const QChar c = _in[_pos];
            if (c == u']') {
                ++_pos;
                _emit(u"]", at);
                return;
            }
            bool isSet = false;
            if (c == u'\\') {
                const QChar next = _at(_pos + 1);
                isSet = QStringView(u"dDwWsS").contains(next);
                _escape(true);
            } else if (c == u'[') {
                ++_pos;
                // Escaped because PCRE2 would read `[:alpha:]` inside a class as a POSIX class,
                // where ECMAScript sees ordinary characters.
                _emit(u"\\[", at);
            } else if (c == u'-') {
                ++_pos;
                const bool nextIsSet = _at(_pos) == u'\\' && QStringView(u"dDwWsS").contains(_at(_pos + 1));
                // A dash that comes first, also after `^`, or last stands for itself.
                const bool edge = first || _at(_pos) == u']';
                if (_unicode && !edge && (lastWasSet || nextIsSet)) {
                    _fail("invalid character class", at);
                    return;
                }
                // `[a-z]` keeps its dash as a range, while `[\w-.]` gets `\-`. Unicode mode has
                // already refused the second form above.
                _emit(edge || lastWasSet || nextIsSet ? u"\\-" : u"-", at);
            } else {
                ++_pos;
                _emit(QStringView(&c, 1), at);
            }
            lastWasSet = isSet;
            first = false;
        }
    }

    const QString& _in;
    const bool _unicode;
    const bool _multiLine;
    const bool _dotAll;
    // The next unit to read; everything before it has been translated.
    qsizetype _pos = 0;
    int _groupCount = 0;
    bool _hasNamedGroups = false;
    // What a quantifier at the current position would repeat.
    enum class Last { nothing, atom, assertion, lookahead };
    // Starts as `nothing`, so a pattern that begins with a quantifier is refused.
    Last _last = Last::nothing;
    // For each open group, what it is once closed.
    std::vector<Last> _openGroups;
    Translation _out;
};

} // namespace

// For `\d+` the result is `[\o{60}-\o{71}]+`, with origin 0 for the fifteen units of the class and
// 2 for the plus. Check `error` first: when it is set, `pcre2` holds only what was written before
// the fault.
Translation toPcre2(const QString& pattern, bool unicode, bool multiLine, bool dotAll)
{
    return Translator(pattern, unicode, multiLine, dotAll).run();
}

namespace {

// The name between `start` and the next '>' with its \u escapes resolved (those of unicode mode in either mode),
// or nothing when there is no '>' or an escape is malformed. `end` is set to the '>'.
std::optional<QString> decodeName(const QString& in, qsizetype start, qsizetype& end, bool& beyondBmp)
{
    end = in.indexOf(u'>', start);
    if (end < 0)
        return std::nullopt;
    const auto hexAt = [&](qsizetype at, int digits) -> std::optional<char32_t> {
        // Bounded by the `>` and not by the pattern's end, so an escape cannot take digits from
        // behind the name.
        if (at + digits > end)
            return std::nullopt;
        char32_t value = 0;
        for (int i = 0; i < digits; ++i) {
            const char16_t u = in[at + i].unicode();
            if (!isHex(in[at + i]))
                return std::nullopt;
            // Setting bit 0x20 turns a capital into its small letter: `F` becomes `f`, which gives
            // 15.
            value = value * 16 + (u <= '9' ? u - '0' : (u | 0x20) - 'a' + 10);
        }
        return value;
    };
    QString name;
    for (qsizetype i = start; i < end;) {
        const QChar c = in[i];
        if (c.isSurrogate())
            beyondBmp = true;
        if (c != u'\\') {
            name += c;
            ++i;
            continue;
        }
        if (i + 1 >= end || in[i + 1] != u'u')
            return std::nullopt;
        if (i + 2 < end && in[i + 2] == u'{') {
            const qsizetype close = in.indexOf(u'}', i + 3);
            if (close < 0 || close > end || close == i + 3)
                return std::nullopt;
            char32_t value = 0;
            for (qsizetype k = i + 3; k < close; ++k) {
                const auto digit = hexAt(k, 1);
                // Tested at each digit, so the value is at most 0x10FFFF before it is multiplied
                // by 16 and cannot overflow, however many digits there are.
                if (!digit || (value = value * 16 + *digit) > 0x10FFFF)
                    return std::nullopt;
            }
            beyondBmp = true;
            name += QString::fromUcs4(&value, 1);
            i = close + 1;
            continue;
        }
        const auto unit = hexAt(i + 2, 4);
        if (!unit)
            return std::nullopt;
        i += 6;
        if (QChar::isSurrogate(*unit))
            beyondBmp = true;
        name += QChar(static_cast<char16_t>(*unit));
        if (QChar::isHighSurrogate(*unit) && i + 1 < end && in[i] == u'\\' && in[i + 1] == u'u') {
            const auto low = hexAt(i + 2, 4);
            if (low && QChar::isLowSurrogate(*low)) {
                name += QChar(static_cast<char16_t>(*low));
                i += 6;
            }
        }
    }
    return name;
}

} // namespace

GroupNames groupNames(const QString& pattern)
{
    GroupNames out;
    struct Span {
        qsizetype start; // of the name
        qsizetype end; // the '>'
        QString name;
        bool definition;
    };
    // Filled from left to right, the order in which the copying below needs them.
    std::vector<Span> spans;
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        const auto at = [&](qsizetype k) { return k < pattern.size() ? pattern[k] : QChar(); };
        if (c == u'\\') {
            if (!inClass && at(i + 1) == u'k' && at(i + 2) == u'<') {
                qsizetype end = 0;
                auto name = decodeName(pattern, i + 3, end, out.beyondBmp);
                if (!name) {
                    out.wellFormed = false;
                    break;
                }
                spans.push_back({i + 3, end, std::move(*name), false});
                // Goes on from the `>`, so brackets or parentheses inside a name are not taken for
                // syntax.
                i = end;
            } else {
                ++i;
            }
        } else if (inClass) {
            inClass = c != u']';
        } else if (c == u'[') {
            inClass = true;
        } else if (c == u'(') {
            if (at(i + 1) != u'?') {
                // The empty entry keeps positions in `names` in step with group numbers.
                out.names.emplace_back();
            } else if (at(i + 2) == u'<' && at(i + 3) != u'=' && at(i + 3) != u'!') {
                qsizetype end = 0;
                auto name = decodeName(pattern, i + 3, end, out.beyondBmp);
                if (!name) {
                    out.wellFormed = false;
                    break;
                }
                // Copied here because the next line moves the name away; the two must stay in this
                // order.
                out.names.push_back(*name);
                spans.push_back({i + 3, end, std::move(*name), true});
                i = end;
            }
        }
    }
    if (!out.wellFormed) {
        // Drops the names gathered before the fault, so that a partial list is not taken for a
        // full one.
        out.names.clear();
        return out;
    }
    for (const auto& span : spans) {
        const bool known = std::any_of(out.defined.begin(), out.defined.end(),
            [&](const auto& entry) { return entry.first == span.name; });
        if (span.definition && !known)
            out.defined.emplace_back(span.name, span.start);
    }
    qsizetype from = 0;
    // Appends the pattern from `from` up to `to` with its own offsets. It does not move `from`;
    // the loop does that after each name.
    const auto copy = [&](qsizetype to) {
        out.renamed += QStringView(pattern).mid(from, to - from);
        for (qsizetype k = from; k < to; ++k)
            out.origins.push_back(k);
    };
    for (const auto& span : spans) {
        copy(span.start);
        const auto found = std::find_if(out.defined.begin(), out.defined.end(),
            [&](const auto& entry) { return entry.first == span.name; });
        // Numbered from 0, so `(?<é>a)\k<é>` becomes `(?<g0>a)\k<g0>`. "gx" equals none of the
        // numbered names, so an undefined reference stays undefined.
        const QString standIn = found == out.defined.end() ? QStringLiteral("gx")
                                                           : QStringLiteral("g%1").arg(found - out.defined.begin());
        out.renamed += standIn;
        out.origins.insert(out.origins.end(), standIn.size(), span.start);
        // The `>` itself is not skipped: the next copy begins with it.
        from = span.end;
    }
    copy(pattern.size());
    return out;
}

} // namespace tarnis::EcmaPattern
