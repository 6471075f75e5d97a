#include "regex/EcmaRegex.h"

#include "regex/EcmaMatcher.h"
#include "regex/EcmaPattern.h"
#include "regex/EcmaScript.h"
#include "common/Failure.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <js/Array.h>
#include <js/CallAndConstruct.h>
#include <js/CharacterEncoding.h>
#include <js/CompilationAndEvaluation.h>
#include <js/Conversions.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/GCAPI.h>
#include <js/Initialization.h>
#include <js/Interrupt.h>
#include <js/PropertyAndElement.h>
#include <js/RegExp.h>
#include <js/RegExpFlags.h>
#include <js/SourceText.h>
#include <js/String.h>
#include <js/experimental/TypedData.h>
#include <js/friend/ErrorMessages.h>
#include <jsapi.h>

#include <QString>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string_view>
#include <utility>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace tarnis {

struct EcmaRegex::Compiled {
    // Where the engine keeps the RegExp object (with the global and hasIndices flags besides the caller's).
    std::uint32_t slot = 0;
    std::size_t groupCount = 0;
    bool unicode = false;
    // Index 0 for the whole match; empty when the groups could not be told apart from the pattern.
    std::vector<std::string> names;
    // Our own matcher when the pattern is in its subset.
    std::unique_ptr<const EcmaMatcher> matcher;

    Compiled() = default;
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;
    ~Compiled();
};

namespace {

// A workflow runs the same few patterns over and over.
constexpr std::size_t kCacheSize = 64;
// A scan still running after this long is taken for runaway backtracking. Honest scans take milliseconds per
// million characters, so the allowance per million characters keeps long texts far from the limit.
constexpr std::chrono::milliseconds kScanBudget {1000};
constexpr std::chrono::milliseconds kScanBudgetPerMillion {100};

const char* const kLimitText = "正则表达式匹配超出限制（回溯过多），请简化表达式或缩短文本";

// The loop over matches runs as script, over a string made once per scan. Matches are written to `out`, an
// Int32Array kept from scan to scan, as [start, end] pairs, the whole match first, then each group ([-1, -1] when
// it took no part); the count of numbers written is returned. After an empty match the search goes on one code unit
// further, or one code point in unicode mode, as a global search does.
constexpr const char* kHelpers = R"js(({
  out: new Int32Array(1024),
  scan(re, s, all, unicode) {
    let out = this.out;
    if (out.length > 1 << 20)
      out = this.out = new Int32Array(1024);
    let n = 0;
    re.lastIndex = 0;
    for (;;) {
      const m = re.exec(s);
      if (m === null)
        break;
      const indices = m.indices;
      if (n + 2 * indices.length > out.length) {
        const bigger = new Int32Array(2 * (n + 2 * indices.length));
        bigger.set(out.subarray(0, n));
        out = this.out = bigger;
      }
      for (let g = 0; g < indices.length; ++g) {
        const pair = indices[g];
        if (pair === undefined) {
          out[n++] = -1;
          out[n++] = -1;
        } else {
          out[n++] = pair[0];
          out[n++] = pair[1];
        }
      }
      if (!all)
        break;
      const end = indices[0][1];
      if (end === indices[0][0]) {
        const c = s.charCodeAt(end);
        const d = s.charCodeAt(end + 1);
        const surrogates = unicode && c >= 0xD800 && c <= 0xDBFF && d >= 0xDC00 && d <= 0xDFFF;
        re.lastIndex = end + (surrogates ? 2 : 1);
      }
    }
    return n;
  },
  groupCount(re) {
    return new RegExp(re.source + "|", re.flags).exec("").length - 1;
  },
}))js";

// The pattern translator's reasons in the user's words. A reason that is not known (the engine's own) follows a
// general one in brackets, so that nothing of it is lost.
std::string reasonInWords(const std::string& reason)
{
    static constexpr std::pair<std::string_view, std::string_view> kWords[] = {
        {"\\ at end of pattern", "表达式以 \\ 结尾"},
        {"invalid character class", "无效的字符类"},
        {"invalid escape", "无效的转义"},
        {"invalid group", "无效的分组"},
        {"invalid named reference", "无效的命名分组引用"},
        {"invalid property name", "无效的 Unicode 属性名"},
        {"invalid unicode escape", "无效的 Unicode 转义"},
        {"lone quantifier brackets", "单独的量词括号"},
        {"lone surrogate escapes are not supported", "不支持单独的代理项转义"},
        {"missing terminating ] for character class", "字符类缺少结尾的 ]"},
        {"nothing to repeat", "量词前没有可重复的内容"},
        // The engine's words for what the translator lets through.
        {"duplicate capture group name in regular expression", "分组名称重复"},
        {"invalid capture group name in regular expression", "无效的分组名称"},
        {"invalid property name in regular expression", "无效的 Unicode 属性名"},
        {"invalid regexp group", "无效的分组"},
        {"unterminated character class", "字符类缺少结尾的 ]"},
        {"invalid identity escape in regular expression", "无效的转义"},
        {"invalid escape sequence in regular expression", "无效的转义"},
        {"invalid decimal escape in regular expression", "无效的转义"},
        {"invalid unicode escape in regular expression", "无效的 Unicode 转义"},
        {"invalid range in character class", "字符类中的范围无效"},
        {"numbers out of order in {} quantifier.", "量词 {} 中的数字顺序颠倒"},
        {"incomplete quantifier", "量词不完整"},
        {"unmatched ) in regular expression", "多余的右括号"},
        {"regular expression too big", "正则表达式过大"},
        {"invalid regular expression flag", "无效的正则表达式标志"},
    };
    for (const auto& [english, words] : kWords) {
        if (english == reason)
            return std::string(words);
    }
    return "无效的表达式 [" + reason + "]";
}

Failure compileFailure(const std::string& reason, qsizetype offset)
{
    return Failure("正则表达式错误: " + reasonInWords(reason) + "（位置 " + std::to_string(offset) + "）");
}

// A buffer for long subjects, lent to the engine as the characters of an external string: decoding into memory
// already touched spares the page faults of fresh memory. It is used again once the engine has finalized that
// string.
class Scratch final : public JSExternalStringCallbacks {
public:
    // Room for `units`, or null while the last string over it lives.
    char16_t* take(std::size_t units)
    {
        if (_lent.load())
            return nullptr;
        if (units > _capacity) {
            _buffer.reset(new char16_t[units]);
            _capacity = units;
        }
        _lent = true;
        return _buffer.get();
    }

    bool lent() const { return _lent.load(); }
    void giveBack() { _lent = false; }

    void finalize(char16_t*) const override { _lent = false; }
    std::size_t sizeOfBuffer(const char16_t*, mozilla::MallocSizeOf) const override
    {
        return _capacity * sizeof(char16_t);
    }

private:
    std::unique_ptr<char16_t[]> _buffer;
    std::size_t _capacity = 0;
    mutable std::atomic<bool> _lent = false; // finalization may run on a helper thread
};

// SpiderMonkey: one context, created on the thread that first needs it and torn down at exit (its own static
// destructors crash while a context lives). A watchdog thread interrupts a scan that overruns its budget.
class JsEngine final {
public:
    static JsEngine& instance()
    {
        static JsEngine* const engine = new JsEngine(); // the object outlives the context, see running()
        if (!engine->_cx)
            throw Failure("正则表达式引擎已关闭");
        if (std::this_thread::get_id() != engine->_owner)
            throw Failure("正则表达式只能在主线程中使用");
        return *engine;
    }

    // False before the first use and after the teardown at exit.
    static bool running() { return s_engine && s_engine->_cx; }
    static JsEngine& existing() { return *s_engine; }

    JSContext* cx() const { return _cx; }
    JS::HandleObject global() const { return _global; }
    JS::HandleObject helpers() const { return _helpers; }
    Scratch& scratch() { return _scratch; }
    JS::HandleValue scan() const { return _scan; }
    JS::HandleValue groupCount() const { return _groupCount; }
    // The Int32Array the scan wrote its offsets to.
    JSObject* offsets()
    {
        JS::RootedValue out(_cx);
        if (!JS_GetProperty(_cx, _helpers, "out", &out) || !out.isObject())
            throw Failure("正则表达式匹配失败: 内存不足");
        return &out.toObject();
    }

    // Slots keep compiled RegExp objects alive; a slot belongs to one EcmaRegex::Compiled.
    std::uint32_t keep(JS::HandleObject regexp)
    {
        std::uint32_t slot = _nextSlot;
        if (_freeSlots.empty())
            ++_nextSlot;
        else {
            slot = _freeSlots.back();
            _freeSlots.pop_back();
        }
        if (!JS_SetElement(_cx, _regexps, slot, regexp))
            throw Failure("正则表达式错误: 内存不足");
        return slot;
    }

    JSObject* regexp(std::uint32_t slot)
    {
        JS::RootedValue value(_cx);
        if (!JS_GetElement(_cx, _regexps, slot, &value) || !value.isObject())
            throw Failure("正则表达式匹配失败: 表达式已释放");
        return &value.toObject();
    }

    void release(std::uint32_t slot)
    {
        if (std::this_thread::get_id() != _owner)
            return; // not reachable in practice: everything runs on the owner thread
        JSAutoRealm realm(_cx, _global);
        JS::RootedValue undefined(_cx);
        if (JS_SetElement(_cx, _regexps, slot, undefined))
            _freeSlots.push_back(slot);
        else
            JS_ClearPendingException(_cx);
    }

    // Lets go of the last subject. Its characters are the engine's own memory, counted towards its collections.
    void collect()
    {
        // The legacy RegExp statics hold the last subject.
        JS::ClearRegExpStatics(_cx, _global);
        JS_MaybeGC(_cx);
    }

    // Runs `call`, a step of script, with the watchdog armed for a subject of that many code units. A step that
    // was interrupted or ran out of backtracking stack fails with the limit text; any other exception fails with
    // `prefix` and the engine's message.
    template <class Call>
    void guarded(Call call, std::size_t subjectLength, const char* prefix, const char* limitText = kLimitText)
    {
        _arm(kScanBudget + kScanBudgetPerMillion * static_cast<long>(subjectLength / 1'000'000));
        const bool ok = call();
        const bool expired = _disarm();
        if (ok)
            return;
        if (expired || !JS_IsExceptionPending(_cx))
            throw Failure(limitText);
        JS::ExceptionStack exception(_cx);
        const bool taken = JS::StealPendingExceptionStack(_cx, &exception);
        JS::ErrorReportBuilder builder(_cx);
        if (!taken || !builder.init(_cx, exception, JS::ErrorReportBuilder::NoSideEffects)) {
            JS_ClearPendingException(_cx);
            throw Failure(std::string(prefix) + "未知错误");
        }
        const JSErrorReport* report = builder.report();
        if (report && report->errorNumber == JSMSG_OVER_RECURSED)
            throw Failure(limitText);
        throw Failure(prefix + std::string(report && report->message() ? report->message().c_str()
                                                                        : builder.toStringResult().c_str()));
    }

private:
    JsEngine()
        : _owner(std::this_thread::get_id())
    {
        static const bool initialized = JS_Init();
        _cx = initialized ? JS_NewContext(JS::DefaultHeapMaxBytes) : nullptr;
        if (!_cx || !JS::InitSelfHostedCode(_cx))
            throw Failure("正则表达式引擎无法启动");
        JS_AddInterruptCallback(_cx, &JsEngine::_onInterrupt);

        static const JSClass globalClass = {"global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr,
            nullptr, nullptr};
        JS::RealmOptions options;
        _global.init(_cx, JS_NewGlobalObject(_cx, &globalClass, nullptr, JS::FireOnNewGlobalHook, options));
        if (!_global)
            throw Failure("正则表达式引擎无法启动");
        JSAutoRealm realm(_cx, _global);
        JS::CompileOptions compileOptions(_cx);
        compileOptions.setFileAndLine("EcmaRegex", 1);
        JS::SourceText<mozilla::Utf8Unit> source;
        JS::RootedValue helpers(_cx);
        if (!source.init(_cx, kHelpers, std::strlen(kHelpers), JS::SourceOwnership::Borrowed)
            || !JS::Evaluate(_cx, compileOptions, source, &helpers) || !helpers.isObject())
            throw Failure("正则表达式引擎无法启动");
        JS::RootedObject object(_cx, &helpers.toObject());
        _helpers.init(_cx, object);
        _scan.init(_cx);
        _groupCount.init(_cx);
        _regexps.init(_cx, JS::NewArrayObject(_cx, 0));
        if (!JS_GetProperty(_cx, object, "scan", &_scan) || !JS_GetProperty(_cx, object, "groupCount", &_groupCount)
            || !_regexps)
            throw Failure("正则表达式引擎无法启动");
        _watchdog = std::thread([this] { _watch(); });
        s_engine = this;
        std::atexit(&JsEngine::_tearDown);
    }

    static void _tearDown()
    {
        JsEngine& engine = *s_engine;
        {
            std::lock_guard lock(engine._mutex);
            engine._stopping = true;
        }
        engine._wake.notify_one();
        engine._watchdog.join();
        if (std::this_thread::get_id() != engine._owner)
            return; // the context cannot be destroyed from here; leave it to the process's end
        engine._regexps.reset();
        engine._helpers.reset();
        engine._scan.reset();
        engine._groupCount.reset();
        engine._global.reset();
        JS_DestroyContext(engine._cx);
        engine._cx = nullptr;
        JS_ShutDown();
    }

    static bool _onInterrupt(JSContext*)
    {
        // Other interrupts (garbage collection requests, for one) must let the script go on.
        return !s_engine || !s_engine->_expired.load();
    }

    void _arm(std::chrono::steady_clock::duration budget)
    {
        const auto deadline = std::chrono::steady_clock::now() + budget;
        std::lock_guard lock(_mutex);
        _expired = false;
        _deadline = deadline;
        ++_generation;
        // A watchdog already waiting for an earlier time wakes then and finds the new deadline itself.
        if (!_waitingUntil || deadline < *_waitingUntil)
            _wake.notify_one();
    }

    // True when the watchdog interrupted the scan. After this the watchdog cannot interrupt it any more; an
    // interrupt it requested just as the scan ended finds nothing expired and lets later scripts run.
    bool _disarm()
    {
        std::lock_guard lock(_mutex);
        _deadline.reset();
        ++_generation;
        return _expired.exchange(false);
    }

    void _watch()
    {
        std::unique_lock lock(_mutex);
        while (!_stopping) {
            if (!_deadline) {
                _waitingUntil.reset();
                _wake.wait(lock);
                continue;
            }
            const auto generation = _generation;
            _waitingUntil = _deadline;
            if (_wake.wait_until(lock, *_waitingUntil) == std::cv_status::timeout && generation == _generation) {
                _expired = true;
                _deadline.reset();
                JS_RequestInterruptCallback(_cx);
            }
        }
    }

    static inline JsEngine* s_engine = nullptr; // once fully constructed

    const std::thread::id _owner;
    JSContext* _cx = nullptr;
    JS::PersistentRootedObject _global;
    JS::PersistentRootedObject _helpers;
    JS::PersistentRootedValue _scan;
    JS::PersistentRootedValue _groupCount;
    JS::PersistentRootedObject _regexps; // an array, indexed by slot
    std::vector<std::uint32_t> _freeSlots;
    std::uint32_t _nextSlot = 0;
    Scratch _scratch;

    std::mutex _mutex;
    std::condition_variable _wake;
    std::optional<std::chrono::steady_clock::time_point> _deadline; // of the running scan
    std::optional<std::chrono::steady_clock::time_point> _waitingUntil; // what the watchdog sleeps towards
    std::uint64_t _generation = 0; // counts scans armed and ended
    std::atomic<bool> _expired = false;
    bool _stopping = false;
    std::thread _watchdog;
};

// The offset in UTF-16 code units of a column that counts code points.
qsizetype offsetOfColumn(const QString& text, std::size_t column)
{
    qsizetype offset = 0;
    for (std::size_t i = 0; i < column && offset < text.size(); ++i) {
        const bool pair = text[offset].isHighSurrogate() && offset + 1 < text.size()
            && text[offset + 1].isLowSurrogate();
        offset += pair ? 2 : 1;
    }
    return offset;
}

// Why a pattern that SpiderMonkey refused is wrong, in the words and at the place our translation into PCRE2
// finds: it follows the grammar closely and points where a fault starts, where SpiderMonkey often points past it.
// Only faults of the ECMAScript grammar count; what PCRE2 refuses of its own (long lookbehind, names beyond ASCII,
// large bounds) says nothing about the pattern.
// `origins`, when given, maps offsets in `pattern` to the caller's pattern.
std::optional<Failure> translationDiagnosis(const QString& pattern, const EcmaRegexOptions& options,
    const std::vector<qsizetype>* origins)
{
    const auto place = [&](qsizetype offset) {
        if (!origins)
            return offset;
        return offset < static_cast<qsizetype>(origins->size()) ? (*origins)[offset]
                                                                 : (origins->empty() ? 0 : origins->back() + 1);
    };
    const auto translation = EcmaPattern::toPcre2(pattern, options.unicode, options.multiLine, options.dotAll);
    if (!translation.error.empty())
        return compileFailure(translation.error, place(translation.errorOffset));
    std::uint32_t flags = PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF | PCRE2_DOLLAR_ENDONLY
        | PCRE2_UCP | PCRE2_NEVER_BACKSLASH_C | (options.unicode ? PCRE2_UTF : PCRE2_NEVER_UTF);
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translation.pcre2.utf16()),
        static_cast<PCRE2_SIZE>(translation.pcre2.size()), flags, &errorCode, &errorOffset, nullptr);
    if (code) {
        pcre2_code_free(code);
        return std::nullopt;
    }
    switch (errorCode) {
    case PCRE2_ERROR_MISSING_CLOSING_PARENTHESIS:
    case PCRE2_ERROR_UNMATCHED_CLOSING_PARENTHESIS:
    case PCRE2_ERROR_QUANTIFIER_OUT_OF_ORDER:
    case PCRE2_ERROR_CLASS_RANGE_ORDER:
    case PCRE2_ERROR_BAD_SUBPATTERN_REFERENCE:
        break;
    default:
        return std::nullopt;
    }
    const qsizetype offset = place(errorOffset < translation.origins.size() ? translation.origins[errorOffset]
                                                                             : pattern.size());
    const char* words = errorCode == PCRE2_ERROR_MISSING_CLOSING_PARENTHESIS ? "缺少右括号"
        : errorCode == PCRE2_ERROR_UNMATCHED_CLOSING_PARENTHESIS           ? "多余的右括号"
        : errorCode == PCRE2_ERROR_QUANTIFIER_OUT_OF_ORDER                  ? "量词 {} 中的数字顺序颠倒"
        : errorCode == PCRE2_ERROR_CLASS_RANGE_ORDER                        ? "字符类中的范围顺序颠倒"
                                                                            : "引用了不存在的分组";
    return Failure("正则表达式错误: " + std::string(words) + "（位置 " + std::to_string(offset) + "）");
}

// `given` is what the engine got: the pattern itself, or with group names replaced, `origins` then mapping each of
// its code units back to the pattern.
Failure syntaxFailure(JSContext* cx, JS::HandleValue error, const QString& pattern, const EcmaRegexOptions& options,
    const QString& given, const std::vector<qsizetype>* origins)
{
    if (auto diagnosis = translationDiagnosis(given, options, origins))
        return *diagnosis;
    JS::RootedObject object(cx, error.isObject() ? &error.toObject() : nullptr);
    const JSErrorReport* report = object ? JS_ErrorFromException(cx, object) : nullptr;
    if (!report || !report->message())
        return Failure("正则表达式错误: 无效的表达式");
    qsizetype offset = offsetOfColumn(given, report->column);
    if (origins)
        offset = offset < static_cast<qsizetype>(origins->size()) ? (*origins)[offset] : pattern.size();
    return compileFailure(report->message().c_str(), offset);
}

std::shared_ptr<const EcmaRegex::Compiled> compile(const std::string& pattern, const EcmaRegexOptions& options)
{
    JsEngine& engine = JsEngine::instance();
    JSContext* cx = engine.cx();
    JSAutoRealm realm(cx, engine.global());

    const QString source = QString::fromUtf8(pattern);
    const EcmaPattern::GroupNames names = EcmaPattern::groupNames(source);
    // Outside unicode mode the engine refuses group names beyond U+FFFF and \u{...} in names, which ECMAScript
    // allows in either mode: it gets stand-ins, each name checked on its own in unicode mode.
    // Without a named group, \k<...> outside unicode mode is plain text and stays as it is.
    const bool renamed = !options.unicode && names.beyondBmp && names.wellFormed && !names.defined.empty();
    const QString& given = renamed ? names.renamed : source;
    const auto* chars = reinterpret_cast<const char16_t*>(given.utf16());
    const auto length = static_cast<std::size_t>(given.size());
    JS::RegExpFlags flags(JS::RegExpFlag::NoFlags);
    if (options.ignoreCase)
        flags |= JS::RegExpFlag::IgnoreCase;
    if (options.multiLine)
        flags |= JS::RegExpFlag::Multiline;
    if (options.dotAll)
        flags |= JS::RegExpFlag::DotAll;
    if (options.unicode)
        flags |= JS::RegExpFlag::Unicode;

    JS::RootedValue error(cx);
    JS::RootedObject regexp(cx);
    JS::RootedValue groups(cx);
    const char* const prefix = "正则表达式错误: ";
    if (renamed) {
        for (const auto& [name, offset] : names.defined) {
            const QString alone = QStringLiteral("(?<") + name + QStringLiteral(">)");
            engine.guarded([&] {
                return JS::CheckRegExpSyntax(cx, reinterpret_cast<const char16_t*>(alone.utf16()),
                    static_cast<std::size_t>(alone.size()), JS::RegExpFlag::Unicode, &error);
            }, 0, prefix);
            if (!error.isUndefined())
                throw compileFailure("invalid capture group name in regular expression", offset);
        }
    }
    engine.guarded([&] { return JS::CheckRegExpSyntax(cx, chars, length, flags, &error); }, 0, prefix);
    if (!error.isUndefined())
        throw syntaxFailure(cx, error, source, options, given, renamed ? &names.origins : nullptr);
    engine.guarded([&] {
        regexp = JS::NewUCRegExpObject(cx, chars, length,
            flags | JS::RegExpFlag::Global | JS::RegExpFlag::HasIndices);
        JS::RootedValueArray<1> args(cx);
        args[0].setObjectOrNull(regexp);
        return regexp && JS_CallFunctionValue(cx, nullptr, engine.groupCount(), args, &groups);
    }, 0, prefix);

    auto compiled = std::make_shared<EcmaRegex::Compiled>();
    compiled->slot = engine.keep(regexp);
    compiled->groupCount = groups.isInt32() ? static_cast<std::size_t>(groups.toInt32()) : 0;
    compiled->unicode = options.unicode;
    if (auto matcher = EcmaMatcher::compile(given, options); matcher && matcher->groupCount() == compiled->groupCount)
        compiled->matcher = std::move(matcher);
    if (names.names.size() == compiled->groupCount) {
        compiled->names.emplace_back();
        for (const QString& name : names.names)
            compiled->names.push_back(name.toStdString());
    }
    return compiled;
}

class PatternCache final {
public:
    std::shared_ptr<const EcmaRegex::Compiled> get(const std::string& pattern, const EcmaRegexOptions& options)
    {
        JsEngine::instance(); // the entries belong to the engine's thread
        const char flags = static_cast<char>('0' + options.ignoreCase + 2 * options.multiLine + 4 * options.dotAll
            + 8 * options.unicode);
        // A loop asks for the same pattern again and again: the most recent entry is found without a key.
        if (!_entries.empty()) {
            const std::string& recent = _entries.front().first;
            if (recent.size() == pattern.size() + 2 && recent.back() == flags && recent[pattern.size()] == '\0'
                && recent.compare(0, pattern.size(), pattern) == 0)
                return _entries.front().second;
        }
        std::string key = pattern;
        key += '\0';
        key += flags;
        if (auto found = _index.find(key); found != _index.end()) {
            _entries.splice(_entries.begin(), _entries, found->second);
            return found->second->second;
        }
        auto compiled = compile(pattern, options);
        _entries.emplace_front(key, compiled);
        _index[key] = _entries.begin();
        if (_entries.size() > kCacheSize) {
            _index.erase(_entries.back().first);
            _entries.pop_back();
        }
        return compiled;
    }

private:
    using Entry = std::pair<std::string, std::shared_ptr<const EcmaRegex::Compiled>>;
    std::list<Entry> _entries; // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> _index;
};

PatternCache& cache()
{
    static PatternCache instance;
    return instance;
}


// UTF-8 decoding into UTF-16 for the engine, and the way back from its offsets to the caller's bytes.
#if defined(__SSE2__) || defined(_M_X64)
constexpr bool kSse2 = true;
#else
constexpr bool kSse2 = false;
#endif

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// UTF-16 code units of the character that starts with `lead`.
std::size_t unitsOf(unsigned char lead)
{
    return lead >= 0xF0 ? 2 : 1;
}

bool isAscii(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        if (word & 0x8080808080808080ULL)
            return false;
    }
    for (; i < text.size(); ++i) {
        if (bytes[i] & 0x80)
            return false;
    }
    return true;
}

// Decodes `text` into `out` (room for text.size() units) and gives the count of units, or nothing when the text is
// not well-formed UTF-8 (overlong forms, surrogates, beyond U+10FFFF, cut short) or starts with a byte order mark:
// those take the general path, which decodes them as Qt does.
std::optional<std::size_t> decodeUtf8(std::string_view text, char16_t* out)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    if (n >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF)
        return std::nullopt;
    std::size_t i = 0;
    char16_t* o = out;
    while (i < n) {
        if constexpr (kSse2) {
            // Runs of ASCII, sixteen bytes at a time.
            while (i + 16 <= n) {
                const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
                const int high = _mm_movemask_epi8(chunk);
                const __m128i zero = _mm_setzero_si128();
                if (high == 0) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(chunk, zero));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(chunk, zero));
                    i += 16;
                    o += 16;
                    continue;
                }
                const int ascii = __builtin_ctz(static_cast<unsigned>(high));
                for (int k = 0; k < ascii; ++k)
                    *o++ = s[i + k];
                i += static_cast<std::size_t>(ascii);
                break;
            }
            if (i >= n)
                break;
        }
        unsigned char c = s[i];
        if (c < 0x80) {
            *o++ = c;
            ++i;
            continue;
        }
        // Ideographs: three bytes each, often in runs.
        while (c >= 0xE1 && c <= 0xEC && i + 3 <= n) {
            const unsigned char c1 = s[i + 1];
            const unsigned char c2 = s[i + 2];
            if (!isContinuation(c1) || !isContinuation(c2))
                return std::nullopt;
            *o++ = static_cast<char16_t>(((c & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (c2 & 0x3F));
            i += 3;
            if (i >= n)
                return static_cast<std::size_t>(o - out);
            c = s[i];
        }
        if (c < 0x80)
            continue;
        if (c < 0xC2 || c > 0xF4)
            return std::nullopt;
        const std::size_t length = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (i + length > n)
            return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            if (!isContinuation(s[i + k]))
                return std::nullopt;
        }
        const unsigned char c1 = s[i + 1];
        if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0) || (c == 0xF0 && c1 < 0x90)
            || (c == 0xF4 && c1 >= 0x90))
            return std::nullopt;
        if (length == 2) {
            *o++ = static_cast<char16_t>(((c & 0x1F) << 6) | (c1 & 0x3F));
        } else if (length == 3) {
            *o++ = static_cast<char16_t>(((c & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (s[i + 2] & 0x3F));
        } else {
            const char32_t point = ((c & 0x07) << 18) | ((c1 & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6)
                | (s[i + 3] & 0x3F);
            *o++ = static_cast<char16_t>(0xD7C0 + (point >> 10));
            *o++ = static_cast<char16_t>(0xDC00 | (point & 0x3FF));
        }
        i += length;
    }
    return static_cast<std::size_t>(o - out);
}

// A subject as the engine gets it. Well-formed UTF-8 is decoded once, and group texts are cut from the caller's
// bytes: offsets in a scan mostly move forward, so a cursor walks from one to the next. Other texts are decoded as
// Qt decodes them (malformed bytes become U+FFFD, a leading byte order mark is dropped) and cut from that.
class Subject final {
public:
    explicit Subject(const std::string& text)
        : _utf8(text)
        , _ascii(isAscii(text))
    {
    }

    // The engine's string, or null with an exception pending.
    JSString* make(JSContext* cx, Scratch& scratch)
    {
        const std::size_t size = _utf8.size();
        if (size < kShort) {
            if (_ascii) {
                _length = size;
                return JS_NewStringCopyN(cx, _utf8.data(), size);
            }
            char16_t units[kShort];
            if (const auto length = decodeUtf8(_utf8, units)) {
                _length = *length;
                return JS_NewUCStringCopyN(cx, units, *length);
            }
        } else if (size <= kScratchMost && (!scratch.lent() || (JS_GC(cx), !scratch.lent()))) {
            // The last long subject is no longer used once its scan ends: a collection finalizes it.
            char16_t* units = scratch.take(size);
            if (const auto length = decodeUtf8(_utf8, units)) {
                _length = *length;
                JSString* string = JS_NewExternalString(cx, units, *length, &scratch);
                if (!string)
                    scratch.giveBack();
                return string;
            }
            scratch.giveBack();
        } else {
            auto* units = static_cast<char16_t*>(JS_string_malloc(cx, (size + 1) * sizeof(char16_t)));
            if (!units)
                return nullptr;
            if (const auto length = decodeUtf8(_utf8, units)) {
                _length = *length;
                units[*length] = 0;
                return JS_NewUCString(cx, JS::UniqueTwoByteChars(units), *length);
            }
            JS_free(cx, units);
        }
        _decoded = QString::fromUtf8(_utf8);
        _length = static_cast<std::size_t>(_decoded->size());
        return JS_NewUCStringCopyN(cx, reinterpret_cast<const char16_t*>(_decoded->utf16()), _length);
    }

    // Code units of the engine's string.
    std::size_t length() const { return _length; }

    // The text between two offsets in code units.
    std::string slice(std::size_t from, std::size_t to)
    {
        if (_decoded)
            return QStringView(*_decoded).mid(static_cast<qsizetype>(from), static_cast<qsizetype>(to - from))
                .toUtf8().toStdString();
        if (_ascii)
            return _utf8.substr(from, to - from);
        const auto start = _seek(from);
        const auto end = _seek(to);
        if (start && end)
            return _utf8.substr(*start, *end - *start);
        // One end falls between the two halves of a surrogate pair: decode the characters around it.
        const std::size_t before = from - (start ? 0 : 1);
        const std::size_t startByte = *_seek(before);
        const std::size_t endByte = *_seek(to + (end ? 0 : 1));
        const QString around = QString::fromUtf8(_utf8.data() + startByte, static_cast<qsizetype>(endByte - startByte));
        return QStringView(around).mid(static_cast<qsizetype>(from - before), static_cast<qsizetype>(to - from))
            .toUtf8().toStdString();
    }

private:
    // The byte offset of a code unit offset, or nothing when it falls inside a surrogate pair.
    std::optional<std::size_t> _seek(std::size_t target)
    {
        const auto* s = reinterpret_cast<const unsigned char*>(_utf8.data());
        const std::size_t n = _utf8.size();
        while (_unit > target) {
            do
                --_byte;
            while (isContinuation(s[_byte]));
            _unit -= unitsOf(s[_byte]);
        }
        if constexpr (kSse2) {
            // Sixteen bytes at a time: a byte that is not a continuation starts a unit, a lead of four starts two.
            const __m128i continuationMask = _mm_set1_epi8(static_cast<char>(0xC0));
            const __m128i continuation = _mm_set1_epi8(static_cast<char>(0x80));
            const __m128i belowFour = _mm_set1_epi8(0xF0 - 0x80 - 1); // 0xEF with the top bit flipped
            const __m128i one = _mm_set1_epi8(1);
            while (_byte + 16 <= n && _unit + 16 <= target) {
                const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + _byte));
                const __m128i starting = _mm_andnot_si128(
                    _mm_cmpeq_epi8(_mm_and_si128(chunk, continuationMask), continuation), one);
                // Signed comparison after flipping the top bit compares bytes as unsigned.
                const __m128i fours = _mm_and_si128(
                    _mm_cmpgt_epi8(_mm_xor_si128(chunk, continuation), belowFour), one);
                const __m128i sums = _mm_sad_epu8(_mm_add_epi8(starting, fours), _mm_setzero_si128());
                std::size_t units = static_cast<std::size_t>(_mm_cvtsi128_si32(sums)
                    + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
                std::size_t byte = _byte + 16;
                if (byte < n && isContinuation(s[byte])) {
                    // Back to the start of the character the chunk cut.
                    do
                        --byte;
                    while (isContinuation(s[byte]));
                    units -= unitsOf(s[byte]);
                }
                if (_unit + units > target)
                    break;
                _unit += units;
                _byte = byte;
            }
        }
        while (_unit < target && _byte < n) {
            const std::size_t units = unitsOf(s[_byte]);
            if (_unit + units > target)
                return std::nullopt;
            _unit += units;
            do
                ++_byte;
            while (_byte < n && isContinuation(s[_byte]));
        }
        return _byte;
    }

    static constexpr std::size_t kShort = 256;
    // Longer subjects get memory of their own rather than keep a buffer that large.
    static constexpr std::size_t kScratchMost = 64 * 1024 * 1024;

    const std::string& _utf8;
    const bool _ascii;
    std::optional<QString> _decoded;
    std::size_t _length = 0;
    // A code unit offset and the byte offset of the same place.
    std::size_t _unit = 0;
    std::size_t _byte = 0;
};

} // namespace

std::string EcmaScript::evaluateToText(const std::string& script)
{
    JsEngine& engine = JsEngine::instance();
    JSContext* cx = engine.cx();
    static const JSClass sandboxClass = {"sandbox", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr,
        nullptr, nullptr};
    JS::RealmOptions options;
    JS::RootedObject sandbox(cx, JS_NewGlobalObject(cx, &sandboxClass, nullptr, JS::FireOnNewGlobalHook, options));
    if (!sandbox)
        throw Failure("脚本错误: 无法创建全局对象");
    std::string text;
    {
        JSAutoRealm realm(cx, sandbox);
        JS::CompileOptions compileOptions(cx);
        compileOptions.setFileAndLine("script", 1);
        JS::SourceText<mozilla::Utf8Unit> source;
        JS::RootedValue result(cx);
        JS::RootedString string(cx);
        engine.guarded([&] {
            if (!source.init(cx, script.data(), script.size(), JS::SourceOwnership::Borrowed)
                || !JS::Evaluate(cx, compileOptions, source, &result))
                return false;
            string = JS::ToString(cx, result);
            return string != nullptr;
        }, script.size(), "脚本错误: ", "脚本错误: 运行超时或递归过深");
        // Copied by length: the text may hold U+0000. Lone surrogates become U+FFFD.
        JSLinearString* linear = JS_EnsureLinearString(cx, string);
        if (!linear) {
            JS_ClearPendingException(cx);
            throw Failure("脚本错误: 内存不足");
        }
        text.resize(JS::GetDeflatedUTF8StringLength(linear));
        text.resize(JS::DeflateStringToUTF8Buffer(linear, mozilla::Span(text.data(), text.size())));
    }
    // Each global is a zone of its own, too small for the engine to collect on its own accord: without a full
    // collection now and then, globals pile up until no new one can be made.
    static unsigned sandboxes = 0;
    if (++sandboxes % 16 == 0)
        JS_GC(cx);
    else
        JS_MaybeGC(cx);
    return text;
}

EcmaRegex::Compiled::~Compiled()
{
    if (JsEngine::running())
        JsEngine::existing().release(slot);
}

EcmaRegex::EcmaRegex(const std::string& pattern, EcmaRegexOptions options)
    : _pattern(pattern)
    , _compiled(cache().get(pattern, options))
{
}

std::size_t EcmaRegex::groupCount() const
{
    return _compiled->groupCount;
}

const std::string& EcmaRegex::groupName(std::size_t group) const
{
    static const std::string none;
    return group < _compiled->names.size() ? _compiled->names[group] : none;
}

std::optional<std::size_t> EcmaRegex::groupNumber(std::string_view name) const
{
    if (name.empty())
        return std::nullopt;
    const auto& names = _compiled->names;
    const auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - names.begin());
}

std::optional<std::string_view> EcmaGroups::at(std::size_t group) const
{
    if (group >= _count)
        throw std::out_of_range("EcmaGroups::at");
    return (*this)[group];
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

bool EcmaRegex::hasOwnMatcher() const
{
    return _compiled->matcher != nullptr;
}

std::vector<EcmaMatch> EcmaRegex::allMatchesByEngine(const std::string& subject) const
{
    return _search(subject, true, false);
}

std::vector<EcmaMatch> EcmaRegex::_search(const std::string& subject, bool global, bool ownMatcher) const
{
    JsEngine& engine = JsEngine::instance();
    if (ownMatcher && _compiled->matcher) {
        if (auto matches = _compiled->matcher->search(subject, global))
            return std::move(*matches);
    }
    JSContext* cx = engine.cx();
    JSAutoRealm realm(cx, engine.global());

    Subject text(subject);
    JS::RootedValue result(cx);
    JS::RootedObject regexp(cx, engine.regexp(_compiled->slot));
    engine.guarded([&] {
        JS::RootedValueArray<4> args(cx);
        JSString* string = text.make(cx, engine.scratch());
        if (!string)
            return false;
        args[0].setObject(*regexp);
        args[1].setString(string);
        args[2].setBoolean(global);
        args[3].setBoolean(_compiled->unicode);
        return JS_CallFunctionValue(cx, engine.helpers(), engine.scan(), args, &result);
    }, subject.size(), "正则表达式匹配失败: ");

    std::vector<EcmaMatch> matches;
    {
        JS::RootedObject offsets(cx, engine.offsets());
        JS::AutoCheckCannotGC noGc; // keeps the offsets in place
        const std::size_t stride = 2 * (_compiled->groupCount + 1);
        bool shared = false;
        const std::int32_t* data = JS_GetInt32ArrayData(offsets, &shared, noGc);
        const std::size_t count = data && result.isInt32()
            ? std::min(static_cast<std::size_t>(std::max(result.toInt32(), 0)), JS_GetTypedArrayLength(offsets))
            : 0;
        matches.reserve(count / stride);
        auto texts = std::make_shared<EcmaMatchTexts>();
        texts->spans.reserve(count);
        for (std::size_t at = 0; at + stride <= count; at += stride) {
            EcmaMatch& match = matches.emplace_back();
            match.index = static_cast<std::size_t>(data[at]);
            match.end = static_cast<std::size_t>(data[at + 1]);
            const std::size_t first = texts->groupsSoFar();
            for (std::size_t i = at; i < at + stride; i += 2) {
                if (data[i] < 0)
                    texts->addNone();
                else
                    texts->add(text.slice(static_cast<std::size_t>(data[i]), static_cast<std::size_t>(data[i + 1])));
            }
            match.groups = EcmaGroups(texts, first, stride / 2);
        }
    }
    engine.collect();
    return matches;
}

} // namespace tarnis
