/*
 * Runs ECMAScript regular expressions on the 16-bit PCRE2 library. A pattern is translated by
 * EcmaPattern, compiled, and kept in a process-wide cache that hands out shared compiled code.
 * Each search converts the UTF-8 subject to UTF-16 and matches it with a per-thread context that
 * carries the limits and the JIT stack. Match positions therefore count UTF-16 code units, while
 * group texts come back as UTF-8. Patterns that do not compile and matches that fail are thrown as
 * Failure.
 */
#include "common/EcmaRegex.h"

#include "common/EcmaPattern.h"
#include "common/Failure.h"

// Must stand before pcre2.h, which picks the function and type names by it; 16 fits the code units
// of QString.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <QString>

#include <list>
#include <mutex>
#include <unordered_map>

namespace tarnis {

// Owns the PCRE2 code. Copying is off because two owners would free it twice; a null code, as
// after a failed compile, may be freed.
struct EcmaRegex::Compiled {
    pcre2_code* code = nullptr;
    std::size_t groupCount = 0;
    bool unicode = false;

    Compiled() = default;
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;
    ~Compiled() { pcre2_code_free(code); }
};

namespace {

// A workflow runs the same few patterns over and over.
constexpr std::size_t kCacheSize = 64;
// Backtracking steps before a match is given up as runaway; a few tenths of a second at most.
constexpr std::uint32_t kMatchLimit = 10'000'000;
// PCRE2 takes this limit in KiB, so the value is 256 MiB.
constexpr std::uint32_t kHeapLimitKib = 256 * 1024;
// Room for about two million iterations of a repeated alternation such as (?:x|y)+; reserved, used on demand.
constexpr std::size_t kJitStackMax = 64 * 1024 * 1024;

std::string errorText(int code)
{
    PCRE2_UCHAR buffer[256];
    const int length = pcre2_get_error_message(code, buffer, std::size(buffer));
    // PCRE2 returns a negative length for an unknown code or a buffer too small; the bare number
    // is reported then.
    if (length < 0)
        return "error " + std::to_string(code);
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), length).toStdString();
}

Failure compileFailure(const std::string& reason, qsizetype offset)
{
    return Failure("正则表达式错误: " + reason + "（位置 " + std::to_string(offset) + "）");
}

std::shared_ptr<const EcmaRegex::Compiled> compile(const std::string& pattern, const EcmaRegexOptions& options)
{
    const auto translation = EcmaPattern::toPcre2(QString::fromUtf8(pattern), options.unicode, options.multiLine,
        options.dotAll);
    if (!translation.error.empty())
        throw compileFailure(translation.error, translation.errorOffset);

    // `.`, `^` and `$` arrive spelled out with ECMAScript's line terminators, so the newline convention only keeps
    // PCRE2's own notion of a line close to it.
    std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
        pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
    pcre2_set_compile_extra_options(context.get(), PCRE2_EXTRA_ALT_BSUX);

    // UCP gives Unicode case folding; the classes it would widen (\d \w \b) were already made ASCII.
    std::uint32_t flags = PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF | PCRE2_DOLLAR_ENDONLY
        | PCRE2_UCP | PCRE2_NEVER_BACKSLASH_C;
    // Without unicode mode each surrogate is a unit of its own, and PCRE2_NEVER_UTF keeps the
    // pattern from switching UTF on itself.
    flags |= options.unicode ? PCRE2_UTF : PCRE2_NEVER_UTF;
    if (options.ignoreCase)
        flags |= PCRE2_CASELESS;

    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    auto compiled = std::make_shared<EcmaRegex::Compiled>();
    compiled->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translation.pcre2.utf16()),
        static_cast<PCRE2_SIZE>(translation.pcre2.size()), flags, &errorCode, &errorOffset, context.get());
    if (!compiled->code) {
        // PCRE2 reports an offset in the translated text; origins leads it back to the caller's
        // pattern. An offset past the table becomes the pattern's length in UTF-16 units.
        const qsizetype offset = errorOffset < translation.origins.size()
            ? translation.origins[errorOffset]
            : QString::fromUtf8(pattern).size();
        throw compileFailure(errorText(errorCode), offset);
    }
    pcre2_jit_compile(compiled->code, PCRE2_JIT_COMPLETE); // without JIT the interpreter matches the same
    std::uint32_t groups = 0;
    pcre2_pattern_info(compiled->code, PCRE2_INFO_CAPTURECOUNT, &groups);
    compiled->groupCount = groups;
    compiled->unicode = options.unicode;
    return compiled;
}

// The list keeps the order of use and the map finds entries in it. List iterators survive
// splicing, so a hit needs no update of the map. Shared ownership lets an evicted pattern live on
// while an EcmaRegex holds it.
class PatternCache final {
public:
    std::shared_ptr<const EcmaRegex::Compiled> get(const std::string& pattern, const EcmaRegexOptions& options)
    {
        // The options become one character after a NUL: ignoreCase with dotAll gives '0' + 1 + 4,
        // that is '5'. Leaving an option out would hand back code compiled with other flags.
        std::string key = pattern;
        key += '\0';
        key += static_cast<char>('0' + options.ignoreCase + 2 * options.multiLine + 4 * options.dotAll
            + 8 * options.unicode);
        // Held during compilation too, so threads asking for the same new pattern compile it once.
        // If compile throws, nothing has been stored.
        std::lock_guard lock(_mutex);
        if (auto found = _index.find(key); found != _index.end()) {
            _entries.splice(_entries.begin(), _entries, found->second);
            return found->second->second;
        }
        auto compiled = compile(pattern, options);
        _entries.emplace_front(key, compiled);
        _index[key] = _entries.begin();
        if (_entries.size() > kCacheSize) {
            // The map entry goes first, since its key is read from the list entry that pop_back
            // destroys.
            _index.erase(_entries.back().first);
            _entries.pop_back();
        }
        return compiled;
    }

private:
    using Entry = std::pair<std::string, std::shared_ptr<const EcmaRegex::Compiled>>;
    std::mutex _mutex;
    std::list<Entry> _entries; // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> _index;
};

PatternCache& cache()
{
    static PatternCache instance;
    return instance;
}

// Limits and a JIT stack larger than the default 32 KiB, one set per thread.
class MatchContext final {
public:
    MatchContext()
        : _context(pcre2_match_context_create(nullptr))
        , _jitStack(pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr))
    {
        pcre2_set_match_limit(_context, kMatchLimit);
        pcre2_set_heap_limit(_context, kHeapLimitKib);
        // If the stack could not be created, matching keeps PCRE2's default one.
        if (_jitStack)
            pcre2_jit_stack_assign(_context, nullptr, _jitStack);
    }
    MatchContext(const MatchContext&) = delete;
    MatchContext& operator=(const MatchContext&) = delete;
    ~MatchContext()
    {
        pcre2_match_context_free(_context);
        pcre2_jit_stack_free(_jitStack);
    }

    pcre2_match_context* get() const { return _context; }

private:
    pcre2_match_context* _context;
    pcre2_jit_stack* _jitStack;
};

// Exhausted limits share one message that tells the user what to change; other codes carry PCRE2's
// own text.
Failure matchFailure(int code)
{
    switch (code) {
    case PCRE2_ERROR_MATCHLIMIT:
    case PCRE2_ERROR_DEPTHLIMIT:
    case PCRE2_ERROR_HEAPLIMIT:
    case PCRE2_ERROR_JIT_STACKLIMIT:
    case PCRE2_ERROR_NOMEMORY:
        return Failure("正则表达式匹配超出限制（回溯过多），请简化表达式或缩短文本");
    default:
        return Failure("正则表达式匹配失败: " + errorText(code));
    }
}

} // namespace

EcmaRegex::EcmaRegex(const std::string& pattern, EcmaRegexOptions options)
    : _pattern(pattern)
    , _compiled(cache().get(pattern, options))
{
}

std::size_t EcmaRegex::groupCount() const
{
    return _compiled->groupCount;
}

std::optional<EcmaMatch> EcmaRegex::firstMatch(const std::string& subject) const
{
    auto matches = _search(subject, false);
    if (matches.empty())
        return std::nullopt;
    return std::move(matches.front());
}

std::vector<EcmaMatch> EcmaRegex::allMatches(const std::string& subject) const
{
    return _search(subject, true);
}

std::vector<EcmaMatch> EcmaRegex::_search(const std::string& subject, bool global) const
{
    // A JIT stack must not serve two matches at the same time, hence one context per thread.
    thread_local MatchContext context;
    // Must outlive the loop: units points into it, and the groups are cut from it.
    const QString text = QString::fromUtf8(subject);
    const auto* units = reinterpret_cast<PCRE2_SPTR>(text.utf16());
    const auto length = static_cast<PCRE2_SIZE>(text.size());
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(_compiled->code, nullptr), &pcre2_match_data_free);
    if (!data)
        throw Failure("正则表达式匹配失败: " + errorText(PCRE2_ERROR_NOMEMORY));

    std::vector<EcmaMatch> matches;
    std::uint32_t flags = 0;
    // The end itself is a valid start, so that an empty match there is found: a* on "baa" gives an
    // empty match at 0, "aa" from 1 to 3, and an empty match at 3.
    for (PCRE2_SIZE start = 0; start <= length;) {
        const int rc = pcre2_match(_compiled->code, units, length, start, flags, data.get(), context.get());
        if (rc == PCRE2_ERROR_NOMATCH)
            break;
        if (rc < 0)
            throw matchFailure(rc);
        flags |= PCRE2_NO_UTF_CHECK; // the text was checked by the first call
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
        EcmaMatch match;
        match.index = ovector[0];
        match.end = ovector[1];
        match.groups.reserve(_compiled->groupCount + 1);
        for (std::size_t group = 0; group <= _compiled->groupCount; ++group) {
            const PCRE2_SIZE from = ovector[2 * group];
            // A group that took no part stays distinct from one that matched empty text: (a)|(b)
            // on "b" gives no value for group 1 and "b" for group 2.
            if (from == PCRE2_UNSET) {
                match.groups.emplace_back(std::nullopt);
                continue;
            }
            const auto size = static_cast<qsizetype>(ovector[2 * group + 1] - from);
            match.groups.emplace_back(QStringView(text).mid(static_cast<qsizetype>(from), size).toUtf8().toStdString());
        }
        matches.push_back(std::move(match));
        if (!global)
            break;
        PCRE2_SIZE next = ovector[1];
        if (next == ovector[0]) {
            // An empty match: go on one code unit further, or one code point in unicode mode.
            const bool pair = _compiled->unicode && next + 1 < length && QChar::isHighSurrogate(units[next])
                && QChar::isLowSurrogate(units[next + 1]);
            // Without this step an empty match would repeat forever. In unicode mode a start
            // inside a surrogate pair is not allowed, and the UTF check that would notice it is
            // off by now.
            next += pair ? 2 : 1;
        }
        start = next;
    }
    return matches;
}

} // namespace tarnis
