#include "regex/EcmaMatcher.h"

#include <QString>

#include <simdjson.h>

#if defined(__SSE2__) || defined(_M_X64)
#include <immintrin.h>
#define TARNIS_MATCHER_SSE2 1
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace tarnis {

namespace {

constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr char32_t kLastCodeUnit = 0xFFFF;
constexpr std::uint32_t kUnbounded = 0xFFFFFFFF;
// Beyond these the pattern is left to the engine: the matcher recurses once per quantified atom.
constexpr std::size_t kMostNodes = 512;
// Subjects above this size go to the engine, whose own limits on string length then apply.
constexpr std::size_t kMostSubjectBytes = std::size_t {256} << 20;
// Steps of matching allowed per byte of subject before the engine takes over, with its time limit.
constexpr std::size_t kStepsPerByte = 64;
constexpr std::size_t kStepsAtLeast = 1'000'000;
// Matches found before the rest are counted on.
constexpr std::size_t kFirstMatches = 64;

// Thrown when a subject needs the engine after all.
struct GiveUp { };

using Ranges = std::vector<std::pair<char32_t, char32_t>>; // inclusive, sorted and merged once normalized

Ranges normalized(Ranges ranges)
{
    std::sort(ranges.begin(), ranges.end());
    Ranges merged;
    for (const auto& range : ranges) {
        if (!merged.empty() && range.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, range.second);
        else
            merged.push_back(range);
    }
    return merged;
}

Ranges complement(const Ranges& ranges, char32_t top)
{
    Ranges result;
    char32_t next = 0;
    for (const auto& [first, last] : normalized(ranges)) {
        if (first > top)
            break;
        if (first > next)
            result.emplace_back(next, first - 1);
        next = last + 1;
    }
    if (next <= top)
        result.emplace_back(next, top);
    return result;
}

const Ranges kDigits = {{'0', '9'}};
const Ranges kWordCharacters = {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
// ECMAScript's white space and line terminators.
const Ranges kSpaces = {{0x09, 0x0D}, {0x20, 0x20}, {0xA0, 0xA0}, {0x1680, 0x1680}, {0x2000, 0x200A},
    {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000}, {0xFEFF, 0xFEFF}};
const Ranges kLineTerminators = {{0x0A, 0x0A}, {0x0D, 0x0D}, {0x2028, 0x2029}};

// A set of characters: a bitmap for ASCII, sorted ranges beyond.
struct CharSet {
    std::uint64_t ascii[2] = {0, 0};
    Ranges beyond;
    bool allBeyond = false; // every character beyond ASCII (up to the mode's last)
    bool surrogates = false; // holds some of U+D800..U+DFFF (outside unicode mode: halves of a pair)

    CharSet(const Ranges& ranges, char32_t top)
    {
        for (const auto& [first, last] : normalized(ranges)) {
            for (char32_t c = first; c <= std::min<char32_t>(last, 0x7F); ++c)
                ascii[c >> 6] |= std::uint64_t {1} << (c & 63);
            if (last >= 0x80 && first <= top)
                beyond.emplace_back(std::max<char32_t>(first, 0x80), std::min(last, top));
            if (first <= 0xDFFF && last >= 0xD800)
                surrogates = true;
        }
        allBeyond = beyond.size() == 1 && beyond.front().first == 0x80 && beyond.front().second == top;
        for (unsigned c = 0; c < 0x80 && excluded.size() <= kMostExcluded; ++c) {
            if (!hasAscii(c))
                excluded.push_back(static_cast<char>(c));
        }
    }

    // The ASCII characters outside the set when there are few: long runs of the set are then found sixteen bytes
    // at a time.
    static constexpr std::size_t kMostExcluded = 3;
    std::string excluded;

    bool hasAscii(unsigned c) const { return (ascii[c >> 6] >> (c & 63)) & 1; }
    bool hasBeyond(char32_t c) const
    {
        if (allBeyond)
            return true;
        const auto after = std::upper_bound(beyond.begin(), beyond.end(), c,
            [](char32_t value, const auto& range) { return value < range.first; });
        return after != beyond.begin() && c <= std::prev(after)->second;
    }
};

enum class Op : std::uint8_t { Literal, Repeat, Open, Close, Start, End, LineStart, LineEnd, Boundary, NotBoundary };

struct Node {
    Op op = Op::Literal;
    bool greedy = true;
    std::uint32_t min = 1;
    std::uint32_t max = 1;
    std::uint32_t index = 0; // the set of a Repeat, the group of an Open or Close
    std::string text; // a Literal's UTF-8 bytes

    static Node of(Op op, std::uint32_t index = 0)
    {
        Node node;
        node.op = op;
        node.index = index;
        return node;
    }
};

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

std::size_t lengthOf(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Literals are short: a loop beats a call to memcmp.
bool sameBytes(const unsigned char* text, const char* literal, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        if (text[i] != static_cast<unsigned char>(literal[i]))
            return false;
    }
    return true;
}

bool isWordByte(unsigned char byte)
{
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || byte == '_';
}

} // namespace

struct EcmaMatcher::Program {
    std::vector<Node> nodes;
    std::vector<CharSet> sets;
    std::size_t groupCount = 0;
    bool unicode = false;
    // The literal every match starts with, searched for directly; empty when there is none.
    std::string prefix;
    std::size_t afterPrefix = 0; // the node after it; the groups before it open where it starts
    // A set every match's first character is in, when it holds ASCII alone (for skipping other bytes).
    const CharSet* firstAscii = nullptr;
    // Outside unicode mode: no match can start at the second half of a surrogate pair, so such places are skipped.
    bool skipsHalves = false;
    // Matches start at the subject's start only.
    bool anchored = false;
};

namespace {

// Reads a pattern of the subset into a program, or finds it outside.
class Parser final {
public:
    Parser(const QString& pattern, const EcmaRegexOptions& options)
        : _p(pattern)
        , _options(options)
        , _top(options.unicode ? kLastCodePoint : kLastCodeUnit)
    {
    }

    bool parse(EcmaMatcher::Program& program)
    {
        if (_options.ignoreCase && _options.unicode)
            return false; // unicode case folding reaches beyond ASCII (ſ, K)
        std::vector<std::optional<std::uint32_t>> open; // the group of each open parenthesis, nothing when not capturing
        while (_i < _p.size()) {
            const char16_t c = _p[_i].unicode();
            if (c == '(') {
                ++_i;
                std::optional<std::uint32_t> group;
                if (_peek() == '?') {
                    ++_i;
                    if (_peek() == ':') {
                        ++_i;
                    } else if (_peek() == '<' && _peek(1) != '=' && _peek(1) != '!') {
                        const auto close = _p.indexOf(u'>', _i);
                        if (close < 0)
                            return false;
                        _i = close + 1;
                        group = ++_groups;
                    } else {
                        return false; // lookaround
                    }
                } else {
                    group = ++_groups;
                }
                open.push_back(group);
                if (group)
                    _nodes.push_back(Node::of(Op::Open, *group));
                continue;
            }
            if (c == ')') {
                if (open.empty())
                    return false;
                ++_i;
                if (const auto group = open.back())
                    _nodes.push_back(Node::of(Op::Close, *group));
                open.pop_back();
                if (_atQuantifier())
                    return false; // a quantified group
                continue;
            }
            if (c == '^' || c == '$') {
                ++_i;
                _nodes.push_back(Node::of(c == '^' ? (_options.multiLine ? Op::LineStart : Op::Start)
                                                   : (_options.multiLine ? Op::LineEnd : Op::End)));
                if (_atQuantifier())
                    return false;
                continue;
            }
            if (c == '\\' && (_peek(1) == 'b' || _peek(1) == 'B')) {
                _nodes.push_back(Node::of(_peek(1) == 'b' ? Op::Boundary : Op::NotBoundary));
                _i += 2;
                if (_atQuantifier())
                    return false;
                continue;
            }
            Ranges set;
            if (!_atom(set))
                return false;
            std::uint32_t min = 1;
            std::uint32_t max = 1;
            bool greedy = true;
            if (_atQuantifier()) {
                if (!_quantifier(min, max))
                    return false;
                if (_peek() == '?') {
                    greedy = false;
                    ++_i;
                }
            }
            _add(std::move(set), min, max, greedy);
        }
        if (!open.empty() || _nodes.size() > kMostNodes)
            return false;

        program.nodes = std::move(_nodes);
        program.sets = std::move(_sets);
        program.groupCount = _groups;
        program.unicode = _options.unicode;
        std::size_t first = 0;
        while (first < program.nodes.size() && program.nodes[first].op == Op::Open)
            ++first;
        if (first < program.nodes.size()) {
            const Node& node = program.nodes[first];
            program.anchored = node.op == Op::Start;
            if (node.op == Op::Literal) {
                program.prefix = node.text;
                program.afterPrefix = first + 1;
                program.skipsHalves = true;
            } else if (node.op == Op::Repeat && node.min > 0) {
                const CharSet& set = program.sets[node.index];
                program.skipsHalves = !set.surrogates;
                if (set.beyond.empty())
                    program.firstAscii = &set;
            }
        }
        return true;
    }

private:
    char16_t _peek(qsizetype ahead = 0) const
    {
        return _i + ahead < _p.size() ? _p[_i + ahead].unicode() : u'\0';
    }

    bool _atQuantifier() const
    {
        const char16_t c = _peek();
        return c == '*' || c == '+' || c == '?' || c == '{';
    }

    // A quantifier's bounds; false for a brace that is not one (a literal outside unicode mode).
    bool _quantifier(std::uint32_t& min, std::uint32_t& max)
    {
        const char16_t c = _p[_i].unicode();
        ++_i;
        if (c != '{') {
            min = c == '+' ? 1 : 0;
            max = c == '?' ? 1 : kUnbounded;
            return true;
        }
        if (!_number(min))
            return false;
        max = min;
        if (_peek() == ',') {
            ++_i;
            max = kUnbounded;
            if (_peek() != '}' && !_number(max))
                return false;
        }
        if (_peek() != '}' || min > max)
            return false;
        ++_i;
        return true;
    }

    // Digits, saturating: a bound beyond any string's length counts as that.
    bool _number(std::uint32_t& value)
    {
        const qsizetype start = _i;
        std::uint64_t number = 0;
        while (_peek() >= '0' && _peek() <= '9') {
            number = std::min<std::uint64_t>(number * 10 + (_peek() - '0'), kUnbounded);
            ++_i;
        }
        value = static_cast<std::uint32_t>(number);
        return _i > start;
    }

    // One character of the pattern as a code point: a surrogate pair is one in unicode mode; a surrogate otherwise
    // (half a character) is outside the subset.
    std::optional<char32_t> _character()
    {
        const char16_t c = _p[_i].unicode();
        ++_i;
        if (c < 0xD800 || c > 0xDFFF)
            return c;
        if (_options.unicode && c <= 0xDBFF && _peek() >= 0xDC00 && _peek() <= 0xDFFF) {
            const char16_t low = _peek();
            ++_i;
            return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (low - 0xDC00);
        }
        return std::nullopt;
    }

    int _hex(qsizetype at) const
    {
        const char16_t c = at < _p.size() ? _p[at].unicode() : u'\0';
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    }

    // An escape after the backslash: a character, or a class escape's set in `set` (character 0 then).
    // `inClass` admits \b (backspace) and \-.
    bool _escape(std::optional<char32_t>& character, Ranges& set, bool inClass)
    {
        if (_i >= _p.size())
            return false;
        const char16_t c = _p[_i].unicode();
        ++_i;
        switch (c) {
        case 'd': set = kDigits; return true;
        case 'D': set = complement(kDigits, _top); return true;
        case 'w': set = kWordCharacters; return true;
        case 'W': set = complement(kWordCharacters, _top); return true;
        case 's': set = kSpaces; return true;
        case 'S': set = complement(kSpaces, _top); return true;
        case 't': character = '\t'; return true;
        case 'n': character = '\n'; return true;
        case 'r': character = '\r'; return true;
        case 'v': character = '\v'; return true;
        case 'f': character = '\f'; return true;
        case 'b':
            if (!inClass)
                return false;
            character = '\b';
            return true;
        case '-':
            if (!inClass)
                return false;
            character = '-';
            return true;
        case '0':
            if (_peek() >= '0' && _peek() <= '9')
                return false; // a legacy octal escape
            character = 0;
            return true;
        case 'x': {
            const int high = _hex(_i);
            const int low = _hex(_i + 1);
            if (high < 0 || low < 0)
                return false;
            _i += 2;
            character = char32_t(high * 16 + low);
            return true;
        }
        case 'u': {
            char32_t value = 0;
            if (_options.unicode && _peek() == '{') {
                ++_i;
                int digits = 0;
                for (int digit; (digit = _hex(_i)) >= 0; ++_i, ++digits) {
                    value = value * 16 + static_cast<char32_t>(digit);
                    if (value > kLastCodePoint)
                        return false;
                }
                if (digits == 0 || _peek() != '}')
                    return false;
                ++_i;
            } else {
                for (int k = 0; k < 4; ++k) {
                    const int digit = _hex(_i + k);
                    if (digit < 0)
                        return false;
                    value = value * 16 + static_cast<char32_t>(digit);
                }
                _i += 4;
            }
            if (value >= 0xD800 && value <= 0xDFFF)
                return false;
            character = value;
            return true;
        }
        default:
            if (std::u16string_view(u"^$\\.*+?()[]{}|/").find(c) == std::u16string_view::npos)
                return false;
            character = c;
            return true;
        }
    }

    bool _atom(Ranges& set)
    {
        const char16_t c = _p[_i].unicode();
        if (c == '.') {
            ++_i;
            set = _options.dotAll ? Ranges {{0, _top}} : complement(kLineTerminators, _top);
            return true;
        }
        if (c == '[')
            return _class(set);
        if (c == '*' || c == '+' || c == '?' || c == '{' || c == '}' || c == ']' || c == '|')
            return false;
        std::optional<char32_t> character;
        if (c == '\\') {
            ++_i;
            if (!_escape(character, set, false))
                return false;
        } else {
            character = _character();
        }
        if (!character)
            return !set.empty();
        if (!_foldable(*character))
            return false;
        set = {{*character, *character}};
        return true;
    }

    bool _class(Ranges& set)
    {
        ++_i; // [
        const bool negated = _peek() == '^';
        if (negated)
            ++_i;
        const qsizetype first = _i;
        Ranges members;
        while (_i < _p.size() && _p[_i] != u']') {
            const bool dash = _p[_i] == u'-';
            std::optional<char32_t> from;
            if (!_classAtom(from, members))
                return false;
            if (_peek() == '-' && _i + 1 < _p.size() && _p[_i + 1] != u']') {
                ++_i;
                std::optional<char32_t> to;
                Ranges escaped;
                if (!from || !_classAtom(to, escaped) || !to || *to < *from)
                    return false; // Annex B's ranges with a class escape at one end
                members.emplace_back(*from, *to);
            } else {
                if (dash && _i - 1 != first && _peek() != ']')
                    return false; // a dash amid members: left to the engine's reading
                if (from)
                    members.emplace_back(*from, *from);
            }
        }
        if (_i >= _p.size())
            return false;
        ++_i; // ]
        if (_options.ignoreCase)
            _foldCase(members);
        set = negated ? complement(members, _top) : normalized(members);
        return true;
    }

    // A class member: a character in `character`, or a class escape's characters added to `members`.
    bool _classAtom(std::optional<char32_t>& character, Ranges& members)
    {
        if (_p[_i] != u'\\') {
            character = _character();
            return character && _foldable(*character);
        }
        ++_i;
        Ranges set;
        if (!_escape(character, set, true) || (character && !_foldable(*character)))
            return false;
        members.insert(members.end(), set.begin(), set.end());
        return true;
    }

    // Ignoring case, characters beyond ASCII are left to the engine: their case pairs are its tables' business.
    bool _foldable(char32_t c) const { return !_options.ignoreCase || c < 0x80; }

    // Outside unicode mode a character matches ignoring case when some member has the same upper case, where a
    // character beyond ASCII never takes an ASCII upper case. With members beyond ASCII from class escapes alone
    // (which no case pairs cross), that adds the other case of each ASCII letter and nothing else.
    static void _foldCase(Ranges& members)
    {
        Ranges added;
        for (const auto& [first, last] : members) {
            for (char32_t c = first; c <= std::min<char32_t>(last, 0x7F); ++c) {
                if (c >= 'a' && c <= 'z')
                    added.emplace_back(c - 32, c - 32);
                else if (c >= 'A' && c <= 'Z')
                    added.emplace_back(c + 32, c + 32);
            }
        }
        members.insert(members.end(), added.begin(), added.end());
    }

    void _add(Ranges set, std::uint32_t min, std::uint32_t max, bool greedy)
    {
        const bool single = set.size() == 1 && set.front().first == set.front().second;
        const char32_t c = single ? set.front().first : 0;
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (single && min == 1 && max == 1 && !(_options.ignoreCase && letter)) {
            if (_nodes.empty() || _nodes.back().op != Op::Literal)
                _nodes.push_back(Node::of(Op::Literal));
            appendUtf8(_nodes.back().text, c);
            return;
        }
        if (_options.ignoreCase)
            _foldCase(set);
        Node node = Node::of(Op::Repeat, static_cast<std::uint32_t>(_sets.size()));
        node.greedy = greedy;
        node.min = min;
        node.max = max;
        _nodes.push_back(std::move(node));
        _sets.emplace_back(set, _top);
    }

    const QString& _p;
    const EcmaRegexOptions _options;
    const char32_t _top;
    qsizetype _i = 0;
    std::uint32_t _groups = 0;
    std::vector<Node> _nodes;
    std::vector<CharSet> _sets;
};

// UTF-16 offsets of byte offsets that only move forward: every byte that does not continue a character starts a
// code unit, a lead of four bytes starts two.
class UnitCounter final {
public:
    explicit UnitCounter(const std::string& text)
        : _s(reinterpret_cast<const unsigned char*>(text.data()))
    {
    }

    std::size_t at(std::size_t byte)
    {
        std::size_t units = 0;
        std::size_t i = _byte;
#ifdef TARNIS_MATCHER_SSE2
        const __m128i mask = _mm_set1_epi8(static_cast<char>(0xC0));
        const __m128i continuation = _mm_set1_epi8(static_cast<char>(0x80));
        const __m128i belowFour = _mm_set1_epi8(0xF0 - 0x80 - 1); // 0xEF with the top bit flipped
        const __m128i one = _mm_set1_epi8(1);
        while (i + 16 <= byte) {
            // Each byte adds at most 2: 127 chunks before the byte-wide sums could overflow.
            __m128i sums = _mm_setzero_si128();
            const std::size_t stop = std::min(byte, i + 16 * 127);
            for (; i + 16 <= stop; i += 16) {
                const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(_s + i));
                const __m128i starting = _mm_andnot_si128(_mm_cmpeq_epi8(_mm_and_si128(chunk, mask), continuation), one);
                // Signed comparison after flipping the top bit compares bytes as unsigned.
                const __m128i fours = _mm_and_si128(_mm_cmpgt_epi8(_mm_xor_si128(chunk, continuation), belowFour), one);
                sums = _mm_add_epi8(sums, _mm_add_epi8(starting, fours));
            }
            const __m128i wide = _mm_sad_epu8(sums, _mm_setzero_si128());
            units += static_cast<std::size_t>(_mm_cvtsi128_si32(wide) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(wide, wide)));
        }
#endif
        for (; i < byte; ++i)
            units += isContinuation(_s[i]) ? 0 : (_s[i] >= 0xF0 ? 2 : 1);
        _byte = byte;
        _unit += units;
        return _unit;
    }

    std::size_t byte() const { return _byte; }
    // Counted elsewhere: `units` more up to `byte`.
    void counted(std::size_t byte, std::size_t units)
    {
        _byte = byte;
        _unit += units;
    }

private:
    const unsigned char* const _s;
    std::size_t _byte = 0;
    std::size_t _unit = 0;
};

// One search's state: the program against one subject, by byte offsets at character boundaries.
class Run final {
public:
    // Start and end of the whole match and of each group, set by a match found.
    std::vector<std::size_t> captures;
    // UTF-16 offsets; the search for a prefix counts what it passes.
    UnitCounter units;

    Run(const EcmaMatcher::Program& program, const std::string& subject)
        : captures(2 * (program.groupCount + 1), std::string::npos)
        , units(subject)
        , _program(program)
        , _s(reinterpret_cast<const unsigned char*>(subject.data()))
        , _n(subject.size())
        , _budget(std::max(kStepsAtLeast, kStepsPerByte * subject.size()))
    {
    }

    // The start of the first match at or after `from`, its groups in `captures`; npos when there is none.
    std::size_t find(std::size_t from)
    {
        const auto& program = _program;
        for (std::size_t at = from;;) {
            if (!program.prefix.empty()) {
                at = _findPrefix(at);
                if (at == std::string::npos)
                    return at;
                for (std::size_t k = 0; k + 1 < program.afterPrefix; ++k)
                    captures[2 * program.nodes[k].index] = at;
                if (_match(program.afterPrefix, at + program.prefix.size())) {
                    captures[0] = at;
                    return at;
                }
            } else if (program.firstAscii) {
                while (at < _n && !(_s[at] < 0x80 && program.firstAscii->hasAscii(_s[at])))
                    ++at;
            }
            if (program.prefix.empty() && _match(0, at)) {
                captures[0] = at;
                return at;
            }
            if (at >= _n || program.anchored)
                return std::string::npos;
            at += advance(at);
        }
    }

    // Bytes from `at` to the next place a search tries: one character, or outside unicode mode past a whole pair
    // when no match can start at its second half.
    std::size_t advance(std::size_t at) const
    {
        const unsigned char lead = _s[at];
        if (lead >= 0xF0 && !_program.unicode && !_program.skipsHalves)
            throw GiveUp {};
        return lengthOf(lead);
    }

private:
    bool _match(std::size_t at, std::size_t pos)
    {
        const auto& nodes = _program.nodes;
        for (;; ++at) {
            if (++_steps > _budget)
                throw GiveUp {};
            if (at == nodes.size()) {
                captures[1] = pos;
                return true;
            }
            const Node& node = nodes[at];
            switch (node.op) {
            case Op::Literal:
                if (_n - pos < node.text.size() || !sameBytes(_s + pos, node.text.data(), node.text.size()))
                    return false;
                pos += node.text.size();
                break;
            case Op::Repeat:
                return node.greedy ? _greedy(node, at, pos) : _lazy(node, at, pos);
            case Op::Open:
                captures[2 * node.index] = pos;
                break;
            case Op::Close:
                captures[2 * node.index + 1] = pos;
                break;
            case Op::Start:
                if (pos != 0)
                    return false;
                break;
            case Op::End:
                if (pos != _n)
                    return false;
                break;
            case Op::LineStart:
                if (pos != 0 && !_terminatorBefore(pos))
                    return false;
                break;
            case Op::LineEnd:
                if (pos != _n && !_terminatorAt(pos))
                    return false;
                break;
            case Op::Boundary:
            case Op::NotBoundary: {
                const bool before = pos > 0 && isWordByte(_s[pos - 1]);
                const bool after = pos < _n && isWordByte(_s[pos]);
                if ((before != after) != (node.op == Op::Boundary))
                    return false;
                break;
            }
            }
        }
    }

    bool _greedy(const Node& node, std::size_t at, std::size_t pos)
    {
        const CharSet& set = _program.sets[node.index];
        if (node.max == kUnbounded && node.min <= 1) {
            // No count needed: the run ends where the set does, and gives back down to its first character.
            std::size_t p = _runEnd(set, pos);
            if (p == pos)
                return node.min == 0 && _match(at + 1, p);
            const std::size_t floor = node.min == 0 ? pos : pos + lengthOf(_s[pos]);
            _steps += p - pos;
            for (;;) {
                if (_match(at + 1, p))
                    return true;
                if (p == floor)
                    return false;
                do
                    --p;
                while (isContinuation(_s[p]));
            }
        }
        std::size_t count = 0;
        std::size_t p = pos;
        while (count < node.max) {
            const std::size_t length = _step(set, p);
            if (length == 0)
                break;
            p += length;
            ++count;
        }
        _steps += count;
        if (count < node.min)
            return false;
        for (;;) {
            if (_match(at + 1, p))
                return true;
            if (count == node.min)
                return false;
            do
                --p;
            while (isContinuation(_s[p]));
            --count;
        }
    }

    bool _lazy(const Node& node, std::size_t at, std::size_t pos)
    {
        const CharSet& set = _program.sets[node.index];
        std::size_t count = 0;
        std::size_t p = pos;
        for (; count < node.min; ++count) {
            const std::size_t length = _step(set, p);
            if (length == 0)
                return false;
            p += length;
        }
        _steps += count;
        for (;;) {
            if (_match(at + 1, p))
                return true;
            if (count == node.max)
                return false;
            const std::size_t length = _step(set, p);
            if (length == 0)
                return false;
            p += length;
            ++count;
        }
    }

    // Where the longest run of characters of `set` from `pos` ends.
    std::size_t _runEnd(const CharSet& set, std::size_t pos) const
    {
        std::size_t p = pos;
#ifdef TARNIS_MATCHER_SSE2
        if (set.excluded.size() <= CharSet::kMostExcluded) {
            // Bytes to look at one by one: the excluded ones, beyond ASCII unless the set holds all of that, and
            // outside unicode mode the leads of surrogate pairs. Whatever is skipped is in the set.
            const __m128i top = _mm_set1_epi8(static_cast<char>(0x80));
            const __m128i belowFour = _mm_set1_epi8(0xF0 - 0x80 - 1);
            const bool wide = !set.allBeyond;
            const bool pairs = !_program.unicode;
            __m128i excluded[CharSet::kMostExcluded];
            const std::size_t count = set.excluded.size();
            for (std::size_t k = 0; k < count; ++k)
                excluded[k] = _mm_set1_epi8(set.excluded[k]);
            while (p + 16 <= _n) {
                const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(_s + p));
                __m128i flagged = _mm_setzero_si128();
                for (std::size_t k = 0; k < count; ++k)
                    flagged = _mm_or_si128(flagged, _mm_cmpeq_epi8(chunk, excluded[k]));
                int mask = _mm_movemask_epi8(flagged);
                if (wide)
                    mask |= _mm_movemask_epi8(chunk);
                else if (pairs)
                    mask |= _mm_movemask_epi8(_mm_cmpgt_epi8(_mm_xor_si128(chunk, top), belowFour));
                if (mask != 0) {
                    p += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
                    break;
                }
                p += 16;
            }
            while (p < _n && isContinuation(_s[p]))
                ++p; // the last chunk may have ended inside a character, which is in the set
        }
#endif
        while (p < _n) {
            const unsigned char lead = _s[p];
            if (lead < 0x80) {
                if (!set.hasAscii(lead))
                    break;
                ++p;
                continue;
            }
            const std::size_t length = _step(set, p);
            if (length == 0)
                break;
            p += length;
        }
        return p;
    }

    // The byte length of the character at `pos` when `set` holds it, else 0. Outside unicode mode a character
    // beyond U+FFFF is two code units, which a set holding surrogates could split: the engine decides then.
    std::size_t _step(const CharSet& set, std::size_t pos) const
    {
        if (pos >= _n)
            return 0;
        const unsigned char lead = _s[pos];
        if (lead < 0x80)
            return set.hasAscii(lead) ? 1 : 0;
        const std::size_t length = lengthOf(lead);
        if (length == 4 && !_program.unicode) {
            if (set.surrogates)
                throw GiveUp {};
            return 0;
        }
        if (set.allBeyond)
            return length;
        if (set.beyond.empty())
            return 0;
        char32_t c = 0;
        if (length == 2)
            c = ((lead & 0x1F) << 6) | (_s[pos + 1] & 0x3F);
        else if (length == 3)
            c = ((lead & 0x0F) << 12) | ((_s[pos + 1] & 0x3F) << 6) | (_s[pos + 2] & 0x3F);
        else
            c = ((lead & 0x07) << 18) | ((_s[pos + 1] & 0x3F) << 12) | ((_s[pos + 2] & 0x3F) << 6) | (_s[pos + 3] & 0x3F);
        return set.hasBeyond(c) ? length : 0;
    }

    // Line terminators: \n \r U+2028 U+2029 (E2 80 A8, E2 80 A9).
    bool _terminatorBefore(std::size_t pos) const
    {
        const unsigned char last = _s[pos - 1];
        return last == '\n' || last == '\r'
            || ((last == 0xA8 || last == 0xA9) && pos >= 3 && _s[pos - 3] == 0xE2 && _s[pos - 2] == 0x80);
    }

    bool _terminatorAt(std::size_t pos) const
    {
        const unsigned char first = _s[pos];
        return first == '\n' || first == '\r'
            || (first == 0xE2 && pos + 2 < _n && _s[pos + 1] == 0x80 && (_s[pos + 2] == 0xA8 || _s[pos + 2] == 0xA9));
    }

    // The first place at or after `from` where the prefix starts; a UTF-8 sequence found whole starts at a
    // character boundary. Wider than one byte, candidates are places with its first and last bytes.
    std::size_t _findPrefix(std::size_t from)
    {
        const std::string& prefix = _program.prefix;
        const std::size_t k = prefix.size();
        if (from > _n || _n - from < k)
            return std::string::npos;
        if (k == 1) {
            const void* found = std::memchr(_s + from, prefix[0], _n - from);
            return found ? static_cast<std::size_t>(static_cast<const unsigned char*>(found) - _s) : std::string::npos;
        }
        std::size_t i = from;
#ifdef TARNIS_MATCHER_SSE2
        static const bool avx2 = __builtin_cpu_supports("avx2");
        if (avx2) {
            if (const std::size_t found = _findPrefixWide(i); found != std::string::npos)
                return found;
        }
        const __m128i first = _mm_set1_epi8(prefix[0]);
        const __m128i last = _mm_set1_epi8(prefix[k - 1]);
        for (; i + 16 + k - 1 <= _n; i += 16) {
            const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(_s + i));
            const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(_s + i + k - 1));
            auto mask = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(head, first), _mm_cmpeq_epi8(tail, last))));
            while (mask) {
                const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
                if (sameBytes(_s + at + 1, prefix.data() + 1, k - 2))
                    return at;
                mask &= mask - 1;
            }
        }
#endif
        for (; i + k <= _n; ++i) {
            if (_s[i] == static_cast<unsigned char>(prefix[0]) && std::memcmp(_s + i, prefix.data(), k) == 0)
                return i;
        }
        return std::string::npos;
    }

#ifdef TARNIS_MATCHER_SSE2
    // The prefix search thirty-two bytes at a time, which also counts the code units of each chunk it passes whole,
    // sparing a second pass over the text for the offsets. `i` ends where the search stopped.
    __attribute__((target("avx2"))) std::size_t _findPrefixWide(std::size_t& i)
    {
        const std::string& prefix = _program.prefix;
        const std::size_t k = prefix.size();
        const __m256i first = _mm256_set1_epi8(prefix[0]);
        const __m256i last = _mm256_set1_epi8(prefix[k - 1]);
        const __m256i high = _mm256_set1_epi8(static_cast<char>(0xC0));
        const __m256i continuation = _mm256_set1_epi8(static_cast<char>(0x80));
        const __m256i belowFour = _mm256_set1_epi8(0xF0 - 0x80 - 1); // 0xEF with the top bit flipped
        const __m256i one = _mm256_set1_epi8(1);
        units.at(i);
        __m256i sums = _mm256_setzero_si256();
        int chunks = 0;
        for (; i + 32 + k - 1 <= _n; i += 32) {
            const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(_s + i));
            const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(_s + i + k - 1));
            auto mask = static_cast<unsigned>(
                _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(head, first), _mm256_cmpeq_epi8(tail, last))));
            while (mask) {
                const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
                if (sameBytes(_s + at + 1, prefix.data() + 1, k - 2)) {
                    units.counted(i, sumOfBytes(sums));
                    return at;
                }
                mask &= mask - 1;
            }
            const __m256i starting = _mm256_andnot_si256(
                _mm256_cmpeq_epi8(_mm256_and_si256(head, high), continuation), one);
            // Signed comparison after flipping the top bit compares bytes as unsigned.
            const __m256i fours = _mm256_and_si256(
                _mm256_cmpgt_epi8(_mm256_xor_si256(head, continuation), belowFour), one);
            sums = _mm256_add_epi8(sums, _mm256_add_epi8(starting, fours));
            // Each byte adds at most 2: 127 chunks before the byte-wide sums could overflow.
            if (++chunks == 127) {
                units.counted(i + 32, sumOfBytes(sums));
                sums = _mm256_setzero_si256();
                chunks = 0;
            }
        }
        units.counted(i, sumOfBytes(sums));
        return std::string::npos;
    }

    __attribute__((target("avx2"))) static std::size_t sumOfBytes(__m256i bytes)
    {
        const __m256i wide = _mm256_sad_epu8(bytes, _mm256_setzero_si256());
        const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
        return static_cast<std::size_t>(_mm_cvtsi128_si64(half) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half)));
    }
#endif

    const EcmaMatcher::Program& _program;
    const unsigned char* const _s;
    const std::size_t _n;
    const std::size_t _budget;
    std::size_t _steps = 0;
};

} // namespace

EcmaMatcher::EcmaMatcher(std::unique_ptr<Program> program)
    : _program(std::move(program))
{
}

EcmaMatcher::~EcmaMatcher() = default;

std::unique_ptr<const EcmaMatcher> EcmaMatcher::compile(const QString& pattern, const EcmaRegexOptions& options)
{
    auto program = std::make_unique<Program>();
    if (!Parser(pattern, options).parse(*program))
        return nullptr;
    return std::unique_ptr<const EcmaMatcher>(new EcmaMatcher(std::move(program)));
}

std::size_t EcmaMatcher::groupCount() const
{
    return _program->groupCount;
}

std::optional<std::vector<EcmaMatch>> EcmaMatcher::search(const std::string& subject, bool global) const
{
    const std::size_t n = subject.size();
    if (n > kMostSubjectBytes || subject.rfind("\xEF\xBB\xBF", 0) == 0 || !simdjson::validate_utf8(subject))
        return std::nullopt;
    std::vector<EcmaMatch> matches;
    auto texts = std::make_shared<EcmaMatchTexts>();
    texts->spans.reserve(2 * (_program->groupCount + 1));
    try {
        Run run(*_program, subject);
        UnitCounter& units = run.units;
        const auto& captures = run.captures;
        for (std::size_t from = 0; from <= n;) {
            const std::size_t start = run.find(from);
            if (start == std::string::npos)
                break;
            const std::size_t end = captures[1];
            if (matches.size() == kFirstMatches && global) {
                // Room for as many matches again as the text so far suggests: growing a long vector step by step
                // costs more than the matches.
                const std::size_t expected =
                    kFirstMatches + kFirstMatches * (n - end) / std::max<std::size_t>(end, 1) * 5 / 4;
                matches.reserve(expected);
                texts->spans.reserve(expected * captures.size());
                texts->bytes.reserve(texts->bytes.size() / kFirstMatches * expected);
            }
            EcmaMatch& match = matches.emplace_back();
            match.index = units.at(start);
            match.end = units.at(end);
            const std::size_t first = texts->groupsSoFar();
            for (std::size_t g = 0; g < captures.size(); g += 2) {
                if (captures[g] == std::string::npos || captures[g + 1] == std::string::npos)
                    texts->addNone();
                else
                    texts->add(std::string_view(subject).substr(captures[g], captures[g + 1] - captures[g]));
            }
            match.groups = EcmaGroups(texts, first, captures.size() / 2);
            if (!global)
                break;
            if (end > start)
                from = end;
            else if (end == n)
                break;
            else
                from = end + run.advance(end);
        }
    } catch (const GiveUp&) {
        return std::nullopt;
    }
    return matches;
}

} // namespace tarnis
