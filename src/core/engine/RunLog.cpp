/*
 * Turns node executions into JSON log lines, with long values cut and secrets masked. There are
 * two ways to a line: appendRunLogLine formats a NodeRunRecord at once, while RunLogEncoder packs
 * a node's run into compact bytes that RunLogFormatter later reads back and formats. Both share
 * the append functions over Out, so their lines have the same keys in the same order. The bytes
 * depend on order: a node's description comes before the runs that name its number, and an anchor
 * before the tick records timed by it, so a formatter has to be given one encoder's bytes in
 * sequence.
 */
#include "engine/RunLog.h"

#include "engine/RunLogCoding.h"
#include "common/SameText.h"

#include "json/SecretMask.h"
#include "llm/LLMModelConfig.h"
#include "llm/LLMModelConfigs.h"
#include "plugin/WorkflowPluginManager.h"
#include "plugin/http/WebapiPlugin.h"
#include "task/WorkflowContext.h"
#include "workflow/element/WorkflowNode.h"
#include "workflow/param/WorkflowParam.h"
#include "workflow/types/WorkflowNodeType.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <cmath>
#include <ctime>
#include <limits>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace tarnis {

// Collects the values to mask from the web API plugins and the model configurations. Entries may
// be null or very short; anySecret does not count those.
RunLogSecrets runLogSecrets()
{
    RunLogSecrets secrets;
    for (const auto& plugin : WorkflowPluginManager::instance().plugins()) {
        if (const auto webapi = std::dynamic_pointer_cast<WebapiPlugin>(plugin)) {
            for (auto& secret : webapi->secretValues())
                secrets.push_back(std::move(secret));
        }
    }
    for (const auto& config : LLMModelConfigs::instance().configs)
        secrets.push_back(config->apiKey);
    return secrets;
}

void fillNodeRun(NodeRunRecord& record, const WorkflowNode& node, const WorkflowContext& context, std::int64_t pass,
    std::chrono::system_clock::time_point start, std::chrono::microseconds duration)
{
    record.pass = pass;
    record.nodeId = node.id;
    record.name = node.name;
    record.kind = WorkflowNodeTypes::label(node.type());
    record.start = start;
    record.duration = duration;
    const bool failed = node.executionResult.state == NodeExecutionState::failed;
    record.state = failed ? "failure" : "success";
    // The record may still hold the text of an earlier failure, so success has to clear it.
    if (failed)
        record.failure = node.executionResult.message.value_or("");
    else
        record.failure.clear();
    // The record's buffers are reused from execution to execution: names are assigned into the strings there, and an
    // output map of the same shape as last time takes only its value.
    std::size_t count = 0;
    if (const auto& inputs = node.inputParam()) {
        for (const auto& input : inputs->subParams()) {
            if (input->runtimeValue.is_null())
                continue;
            // After a run with three inputs, one with two overwrites the first two entries in
            // place, and the resize below drops the third.
            if (count < record.inputs.size()) {
                record.inputs[count].first.assign(input->name);
                record.inputs[count].second = input->runtimeValue;
            } else {
                record.inputs.emplace_back(input->name, input->runtimeValue);
            }
            ++count;
        }
    }
    record.inputs.resize(count);
    const Value* stored = context.getNodeOutputData(node.id);
    // Without stored output the field is set to null, or the previous execution's output would be
    // logged again.
    if (!stored) {
        record.output = nullptr;
        return;
    }
    const Value& output = *stored;
    // For {"text": "a"} followed by {"text": "b"} just the value is assigned; the map and its key
    // are kept. Any other shape is copied whole below.
    if (output.is_object() && output.size() == 1 && record.output.is_object() && record.output.size() == 1) {
        const auto from = output.begin();
        const auto to = record.output.begin();
        if (from.key() == to.key()) {
            *to = *from;
            return;
        }
    }
    record.output = output;
}

NodeRunRecord recordNodeRun(const WorkflowNode& node, const WorkflowContext& context, std::int64_t pass,
    std::chrono::system_clock::time_point start, std::chrono::microseconds duration)
{
    NodeRunRecord record;
    fillNodeRun(record, node, context, pass, start, duration);
    return record;
}

// For a node that was stopped: inputs and output stay as a new record has them, which is why
// lastInputs in RunHistory.cpp passes over "stopped" lines.
NodeRunRecord recordStoppedNode(const WorkflowNode& node, std::int64_t pass)
{
    NodeRunRecord record;
    record.pass = pass;
    record.nodeId = node.id;
    record.name = node.name;
    record.kind = WorkflowNodeTypes::label(node.type());
    record.start = std::chrono::system_clock::now();
    record.state = "stopped";
    return record;
}

namespace {

// The line being formatted. Its own small buffer rather than std::string: everything here is built optimised even in
// debug builds, and calls into std::string's out-of-line members would run at the speed of the rest of the build.
class Out {
public:
    Out() = default;
    // The buffer is owned and freed by the destructor, so a copy would free it twice.
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;
    ~Out() { std::free(_data); }

    [[gnu::always_inline]] void put(char c)
    {
        if (_size == _capacity)
            _grow(1);
        _data[_size++] = c;
    }
    [[gnu::always_inline]] void put(std::string_view text)
    {
        // The text must not point into this same buffer, since growing may move it;
        // appendDumpedExcerpt copies to a scratch string first for that reason.
        if (_size + text.size() > _capacity)
            _grow(text.size());
        copyBytes(_data + _size, text.data(), text.size());
        _size += text.size();
    }
    std::size_t size() const { return _size; }
    // The view holds until the next put, which may move the buffer.
    std::string_view view(std::size_t from = 0) const { return {_data + from, _size - from}; }
    // Meant for shrinking; the memory is kept, so the thread-local buffers below stop allocating
    // once they are large enough.
    void truncate(std::size_t size) { _size = size; }

private:
    void _grow(std::size_t more)
    {
        // The first put of 10 bytes makes room for 512. A full buffer of 512 that needs 2000 more
        // goes to 2512 rather than 1024.
        const std::size_t wanted = std::max({_capacity * 2, _size + more, std::size_t(512)});
        auto* grown = static_cast<char*>(std::realloc(_data, wanted));
        // A failed realloc leaves the old block valid, and _data still points to it for the
        // destructor to free.
        if (!grown)
            throw std::bad_alloc();
        _data = grown;
        _capacity = wanted;
    }

    char* _data = nullptr;
    std::size_t _size = 0;
    std::size_t _capacity = 0;
};

// Whether a name reads like a credential, in any case, without allocating.
bool containsFolded(std::string_view text, std::string_view part)
{
    if (part.size() > text.size())
        return false;
    for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
        std::size_t i = 0;
        // ASCII folding only: the parts are ASCII, and the C library's locale-aware tolower costs a call per byte.
        const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        // Just the text is folded, so `part` has to be lower case already.
        while (i < part.size() && fold(text[at + i]) == part[i])
            ++i;
        if (i == part.size())
            return true;
    }
    return false;
}

// Matches parts of names, so "accessToken" counts and so does "max_tokens". A new entry in the
// list has to be lower-case ASCII.
bool looksSecret(std::string_view name)
{
    static constexpr std::string_view kParts[] = {"token", "secret", "password", "passwd", "apikey", "api_key",
        "api-key", "authorization", "cookie"};
    return std::any_of(std::begin(kParts), std::end(kParts), [&](std::string_view part) { return containsFolded(name, part); });
}

// Decides whether masking is needed at all: without a secret of at least 4 bytes the copying and
// searching is skipped.
bool anySecret(const RunLogSecrets& secrets)
{
    return std::any_of(secrets.begin(), secrets.end(), [](const auto& s) { return s && s->size() >= 4; });
}

// The length of the valid UTF-8 sequence at `at`, or 0 when the byte there starts none.
std::size_t utf8Sequence(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned int minimum = 0;
    unsigned int code = 0;
    // C0 and C1 could only start overlong forms, and 80 to BF are continuation bytes, so none of
    // them starts a sequence. ASCII gives 0 as well; callers ask for bytes from 0x80 on.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        // For E4 BD A0 the code goes 4, 0x13D, 0x4F60, which is above the minimum of 0x800, so the
        // length is 3.
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Refuses what the bit pattern alone lets through: overlong forms such as E0 80 80,
    // surrogates, and codes past the end of Unicode such as F4 90 80 80.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// A JSON string; bytes that are not UTF-8 become U+FFFD, as the value's own dump does.
// Whether every byte is printable ASCII other than a quote or a backslash: such a text is written as it is.
bool isPlainAscii(std::string_view text)
{
    std::size_t i = 0;
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    // Sets the high bit of a byte that is zero. A borrow can mark a higher byte falsely, but only
    // above a real zero, so testing the whole word against 0 is exact.
    const auto zeroIn = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        // Copied rather than read through a cast pointer, as the text may start at any address.
        std::memcpy(&word, text.data() + i, 8);
        // The first term marks bytes below 0x20, the second those from 0x80 on; the XORs turn a
        // quote or a backslash into a zero byte for zeroIn to find.
        if ((((word - kOnes * 0x20) & ~word & kHigh) | (word & kHigh) | zeroIn(word ^ (kOnes * '"'))
                | zeroIn(word ^ (kOnes * '\\'))) != 0)
            return false;
    }
    // The last bytes, fewer than eight, one at a time by the same rule.
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
            return false;
    }
    return true;
}

void appendString(Out& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out.put('"');
    // Keys, states and ids are plain ASCII: one look, one copy.
    if (isPlainAscii(text)) {
        out.put(text);
        out.put('"');
        return;
    }
    // The bytes from plainFrom up to i need no change but are not written yet. They go out in one
    // copy when something must be escaped or the text ends.
    std::size_t plainFrom = 0;
    std::size_t i = 0;
    auto flushPlain = [&] {
        out.put(text.substr(plainFrom, i - plainFrom));
    };
    while (i < text.size()) {
        // Eight bytes at a time while none needs a look: no control byte, quote, backslash or non-ASCII byte.
        while (i + 8 <= text.size()) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
            constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
            const auto zeroIn = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
            const std::uint64_t special = ((word - kOnes * 0x20) & ~word & kHigh) | (word & kHigh)
                | zeroIn(word ^ (kOnes * '"')) | zeroIn(word ^ (kOnes * '\\'));
            // i stays at the word's start; the code below steps to the special byte one by one,
            // trying whole words again after each.
            if (special != 0)
                break;
            i += 8;
        }
        if (i >= text.size())
            break;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            // Most of the text past ASCII here is Chinese: three bytes, checked in place.
            if (c >= 0xE1 && c <= 0xEF && c != 0xED && i + 2 < text.size()
                && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80
                && (static_cast<unsigned char>(text[i + 2]) & 0xC0) == 0x80) {
                i += 3;
                continue;
            }
            const std::size_t length = utf8Sequence(text, i);
            if (length > 0) {
                i += length;
                continue;
            }
            flushPlain();
            // One replacement per bad byte, going on at the next: a text ending in the cut
            // sequence E4 BD gets two.
            out.put("\xEF\xBF\xBD");
            plainFrom = ++i;
            continue;
        }
        flushPlain();
        switch (c) {
        case '"':
            out.put("\\\"");
            break;
        case '\\':
            out.put("\\\\");
            break;
        case '\n':
            out.put("\\n");
            break;
        case '\r':
            out.put("\\r");
            break;
        case '\t':
            out.put("\\t");
            break;
        case '\b':
            out.put("\\b");
            break;
        case '\f':
            out.put("\\f");
            break;
        default:
            out.put("\\u00");
            out.put(kHex[c >> 4]);
            out.put(kHex[c & 0xF]);
        }
        plainFrom = ++i;
    }
    flushPlain();
    out.put('"');
}

template <class Number>
void appendInteger(Out& out, Number number)
{
    // The longest 64-bit number takes 20 characters, so to_chars cannot run out of room and its
    // error code is not looked at.
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    out.put(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

void appendDouble(Out& out, double number)
{
    // JSON has no way to write infinities or NaN.
    if (!std::isfinite(number)) {
        out.put("null");
        return;
    }
    // Whole numbers, the most common decimals here, without the shortest-form search.
    if (std::abs(number) < 1e15 && number == std::trunc(number) && !(number == 0 && std::signbit(number))) {
        appendInteger(out, static_cast<long long>(number));
        out.put(".0");
        return;
    }
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    out.put(text);
    // A decimal stays a decimal: 260.0, not 260.
    if (text.find_first_of(".e") == std::string_view::npos)
        out.put(".0");
}

// The compact JSON text of a value, as `dump()` writes it.
void appendValue(Out& out, const Value& value)
{
    switch (value.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
        out.put("null");
        return;
    case Value::value_t::boolean:
        out.put(value.get<bool>() ? "true" : "false");
        return;
    case Value::value_t::number_integer:
        appendInteger(out, value.get<std::int64_t>());
        return;
    case Value::value_t::number_unsigned:
        appendInteger(out, value.get<std::uint64_t>());
        return;
    case Value::value_t::number_float:
        appendDouble(out, value.get<double>());
        return;
    case Value::value_t::string:
        appendString(out, value.get_ref<const std::string&>());
        return;
    case Value::value_t::array: {
        out.put('[');
        bool first = true;
        for (const auto& item : value.get_ref<const Value::array_t&>()) {
            if (!first)
                out.put(',');
            first = false;
            appendValue(out, item);
        }
        out.put(']');
        return;
    }
    case Value::value_t::object: {
        out.put('{');
        bool first = true;
        for (const auto& [key, item] : value.get_ref<const Value::object_t&>()) {
            if (!first)
                out.put(',');
            first = false;
            appendString(out, key);
            out.put(':');
            appendValue(out, item);
        }
        out.put('}');
        return;
    }
    // Bytes have no JSON form; putScalar encodes them as null too, so both ways to a line agree.
    case Value::value_t::binary:
        out.put("null");
        return;
    }
}

// The start of a text that is too long, cut on a character boundary, with its full size.
std::string cutText(std::string_view text)
{
    // The text must be longer than kRunLogExcerptBytes, as text[cut] is read. If the cut falls
    // inside a three-byte character, it moves back to that character's first byte and leaves it
    // out whole. The marker comes on top of the limit.
    std::size_t cut = kRunLogExcerptBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(text.substr(0, cut)) + "…（共 " + std::to_string(text.size()) + " 字节）";
}

// A text's excerpt: itself when short and free of secrets, else masked and cut.
[[gnu::always_inline]] inline void appendTextExcerpt(
    Out& out, std::string_view text, const RunLogSecrets& secrets, bool masking)
{
    if (!masking && text.size() <= kRunLogExcerptBytes) {
        appendString(out, text);
        return;
    }
    // Masked before it is cut: the other way round, a secret across the cut would lose its end and
    // no longer be recognised. The length is judged after masking, which can change it.
    const std::string masked = masking ? maskSecrets(std::string(text), secrets) : std::string(text);
    appendString(out, masked.size() <= kRunLogExcerptBytes ? masked : cutText(masked));
}

// A list's or map's excerpt, `dump` writing its JSON: the JSON itself when short and free of secrets, else a text.
template <class Dump>
void appendDumpedExcerpt(Out& out, const Dump& dump, const RunLogSecrets& secrets, bool masking, std::string& scratch)
{
    // `dump` is called exactly once on either way. The encoded form needs that, because its dump
    // moves the reader forward.
    if (!masking) {
        // Written in place; taken back when it turns out too long.
        const std::size_t from = out.size();
        dump(out);
        if (out.size() - from <= kRunLogExcerptBytes)
            return;
        // Copied out before the truncation, since appendString writes over the same buffer.
        scratch.assign(out.view(from));
        out.truncate(from);
        appendString(out, cutText(scratch));
        return;
    }
    Out dumped;
    dump(dumped);
    scratch.assign(dumped.view());
    const std::string masked = maskSecrets(scratch, secrets);
    if (masked.size() <= kRunLogExcerptBytes) {
        // Untouched text is still valid JSON and goes in as such. Once something was replaced it
        // might not be, so it is written as a string.
        if (masked == scratch)
            out.put(scratch);
        else
            appendString(out, masked);
        return;
    }
    appendString(out, cutText(masked));
}

// The excerpt of one value as JSON text: the value itself when it is short and echoes no secret, else a string.
void appendExcerpt(Out& out, std::string_view name, const Value& value, const RunLogSecrets& secrets,
    bool masking, std::string& scratch)
{
    // The name decides before the value is looked at. An output has no name and comes with an
    // empty one.
    if (!name.empty() && looksSecret(name)) {
        out.put("\"***\"");
        return;
    }
    // Numbers and booleans hold no secret and are short.
    if (value.is_number() || value.is_boolean() || value.is_null()) {
        appendValue(out, value);
        return;
    }
    if (value.is_string()) {
        appendTextExcerpt(out, value.get_ref<const std::string&>(), secrets, masking);
        return;
    }
    appendDumpedExcerpt(out, [&](Out& to) { appendValue(to, value); }, secrets, masking, scratch);
}

// Microseconds as milliseconds with at most three decimals, as the double us / 1000.0 prints: 0.011, 12.5, 3.0.
void appendMilliseconds(Out& out, long long microseconds)
{
    // The digits below are built from remainders, which would be negative here.
    if (microseconds < 0) {
        appendDouble(out, static_cast<double>(microseconds) / 1000.0);
        return;
    }
    appendInteger(out, microseconds / 1000);
    out.put('.');
    long long fraction = microseconds % 1000;
    int width = 3;
    // 12500 leaves 500, which shrinks to 5 with width 1: "12.5". 11 keeps width 3 and its leading
    // zero: "0.011". 3000 stops at width 1: "3.0".
    while (width > 1 && fraction % 10 == 0) {
        fraction /= 10;
        --width;
    }
    char digits[3];
    for (int i = width - 1; i >= 0; --i, fraction /= 10)
        digits[i] = static_cast<char>('0' + fraction % 10);
    out.put(std::string_view(digits, static_cast<std::size_t>(width)));
}

void appendDigits(Out& out, long long value, int width)
{
    // Holds up to eight digits, so `width` may not exceed that. The value must not be negative,
    // and digits beyond the width are dropped: 7 with width 2 gives "07".
    char digits[8];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.put(std::string_view(digits, static_cast<std::size_t>(width)));
}

void appendTime(Out& out, std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    const long long ms = duration_cast<milliseconds>(time.time_since_epoch()).count();
    // Rounds down before 1970 as well: -1 ms gives (-1 - 86399999) / 86400000 = -1, the day
    // before, where plain division would give day 0.
    const long long day = ms >= 0 ? ms / 86'400'000 : (ms - 86'399'999) / 86'400'000;
    // The date part changes once a day; every line of a run formats it again otherwise.
    thread_local long long cachedDay = std::numeric_limits<long long>::min();
    // Eleven characters with the 'T' and no terminator, so it is written with its length. Being
    // per thread, the cache needs no lock.
    thread_local char cachedDate[11];
    if (day != cachedDay) {
        const year_month_day date {sys_days {days {day}}};
        const auto digits = [](char* at, long long value, int width) {
            for (int i = width - 1; i >= 0; --i, value /= 10)
                at[i] = static_cast<char>('0' + value % 10);
        };
        digits(cachedDate, static_cast<int>(date.year()), 4);
        cachedDate[4] = '-';
        digits(cachedDate + 5, static_cast<unsigned>(date.month()), 2);
        cachedDate[7] = '-';
        digits(cachedDate + 8, static_cast<unsigned>(date.day()), 2);
        cachedDate[10] = 'T';
        cachedDay = day;
    }
    // Between 0 and 86399999 for any time, because the day was rounded down.
    const long long inDay = ms - day * 86'400'000;
    out.put(std::string_view(cachedDate, sizeof cachedDate));
    // So does the time of day, once a second.
    thread_local long long cachedSecond = -1;
    thread_local char cachedClock[9];
    const long long second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (second != cachedSecond) {
        Out clock;
        // 30600123 ms into the day gives 8 hours, 510 % 60 = 30 minutes and 30600 % 60 = 0
        // seconds: "08:30:00." is cached, and 123 is added below for each line.
        appendDigits(clock, inDay / 3'600'000, 2);
        clock.put(':');
        appendDigits(clock, inDay / 60'000 % 60, 2);
        clock.put(':');
        appendDigits(clock, inDay / 1000 % 60, 2);
        clock.put('.');
        std::memcpy(cachedClock, clock.view().data(), sizeof cachedClock);
        cachedSecond = second;
    }
    out.put(std::string_view(cachedClock, sizeof cachedClock));
    appendDigits(out, inDay % 1000, 3);
    out.put('Z');
}

// The keys of a node line from its start on to its failure.
[[gnu::always_inline]] inline void appendRunFields(Out& out, std::chrono::system_clock::time_point start,
    long long microseconds, std::string_view state, std::string_view failure, const RunLogSecrets& secrets,
    bool masking)
{
    out.put(",\"start\":\"");
    appendTime(out, start);
    out.put("\",\"durationMs\":");
    appendMilliseconds(out, microseconds);
    out.put(",\"state\":");
    appendString(out, state);
    out.put(",\"failure\":");
    // A failure text is masked but, unlike the inputs and the output, not cut.
    if (masking)
        appendString(out, maskSecrets(std::string(failure), secrets));
    else
        appendString(out, failure);
}

} // namespace

Value runLogExcerpt(std::string_view name, const Value& value, const RunLogSecrets& secrets)
{
    // Formats the excerpt and parses it back, so the result is the value a reader of the log line
    // gets.
    Out text;
    std::string scratch;
    appendExcerpt(text, name, value, secrets, anySecret(secrets), scratch);
    const std::string_view json = text.view();
    return Value::parse(json.begin(), json.end(), nullptr, false);
}

// The recorder builds its file names from the digits of this text, so its layout cannot change
// without fileNameFor.
std::string runLogTime(std::chrono::system_clock::time_point time)
{
    Out text;
    appendTime(text, time);
    return std::string(text.view());
}

void appendRunLogLine(std::string& line, const NodeRunRecord& record, const RunLogSecrets& secrets)
{
    // Kept per thread to save an allocation per line; it still holds the previous line, hence the
    // truncation.
    thread_local Out out;
    out.truncate(0);
    const bool masking = anySecret(secrets);
    std::string scratch;
    // "pass" comes first: the readers in RunHistory.cpp tell events from node lines by how a line
    // begins.
    out.put("{\"pass\":");
    appendInteger(out, record.pass);
    out.put(",\"nodeId\":");
    appendString(out, record.nodeId);
    out.put(",\"name\":");
    appendString(out, record.name);
    out.put(",\"kind\":");
    appendString(out, record.kind);
    appendRunFields(out, record.start, record.duration.count(), record.state, record.failure, secrets, masking);
    out.put(",\"inputs\":{");
    bool first = true;
    for (const auto& [name, value] : record.inputs) {
        if (!first)
            out.put(',');
        first = false;
        appendString(out, name);
        out.put(':');
        appendExcerpt(out, name, value, secrets, masking, scratch);
    }
    out.put("},\"output\":");
    appendExcerpt(out, {}, record.output, secrets, masking, scratch);
    out.put('}');
    // Appended without a line break, and only once the line is whole.
    line.append(out.view());
}

std::string runLogLine(const NodeRunRecord& record, const RunLogSecrets& secrets)
{
    std::string line;
    appendRunLogLine(line, record, secrets);
    return line;
}

// ---- Records on their way to the writer ----

namespace {

bool counterIsUsable()
{
#if defined(__x86_64__) || defined(__i386__)
    // An invariant counter ticks at one rate on every core, whatever the power state.
    unsigned int eax = 0;
    unsigned int ebx = 0;
    unsigned int ecx = 0;
    unsigned int edx = 0;
    // The first query reports the highest extended leaf; 0x80000007 may be asked for only if it
    // reaches that far.
    if (__get_cpuid(0x80000000, &eax, &ebx, &ecx, &edx) == 0 || eax < 0x80000007)
        return false;
    if (__get_cpuid(0x80000007, &eax, &ebx, &ecx, &edx) == 0)
        return false;
    // Bit 8 of EDX is the processor's own statement that its time stamp counter is invariant.
    return (edx & (1u << 8)) != 0;
#else
    return false;
#endif
}

} // namespace

// Set during static initialisation, so an initialiser in another source file must not rely on it.
const bool runLogTicksAreCounter = counterIsUsable();

RunLogBytes::RunLogBytes(RunLogBytes&& other) noexcept
    : records(other.records)
    , _data(std::exchange(other._data, nullptr))
    , _size(std::exchange(other._size, 0))
    , _capacity(std::exchange(other._capacity, 0))
{
    // Leaves the source as an empty buffer that can be filled again, and whose destructor frees
    // nothing.
    other.records = 0;
}

RunLogBytes& RunLogBytes::operator=(RunLogBytes&& other) noexcept
{
    // Without this test, moving a buffer onto itself would free the bytes it is about to take.
    if (this != &other) {
        std::free(_data);
        _data = std::exchange(other._data, nullptr);
        _size = std::exchange(other._size, 0);
        _capacity = std::exchange(other._capacity, 0);
        records = std::exchange(other.records, 0);
    }
    return *this;
}

RunLogBytes::~RunLogBytes()
{
    std::free(_data);
}

void RunLogBytes::_reserve(std::size_t wanted)
{
    // `wanted` is the total, not the increase: a buffer of 4096 asked for 5000 goes to 8192.
    // Growing may move the block, so pointers into it end here.
    const std::size_t capacity = std::max({_capacity * 2, wanted, std::size_t(4096)});
    auto* grown = static_cast<char*>(std::realloc(_data, capacity));
    if (!grown)
        throw std::bad_alloc();
    _data = grown;
    _capacity = capacity;
}

namespace {

// What a record starts with.
constexpr char kNodeDescription = 'D';
// Carries the start time and the duration as numbers, ready to use.
constexpr char kNodeRun = 'N';
// Holds text that is already JSON, one of the run's own lines or a line formatted elsewhere, and
// is passed on unchanged.
constexpr char kRunLine = 'L';
// Carries two counter readings instead; the formatter turns them into times with the last anchor
// and the measured rate.
constexpr char kNodeRunTicks = 'K';
// Pairs a counter reading with the steady and the wall clock of the same moment.
constexpr char kAnchor = 'A';
// A node run that carries its node's id, name and kind itself.
constexpr std::uint32_t kUndescribed = 0xFFFFFFFF;

// Writes a record through a pointer of its own, which the compiler keeps in a register: a store through a char
// pointer may, for all it knows, change the fields of the bytes' buffer, which would then be read again after every
// store. It has the buffer's `grow`, so the put functions below write to either.
class RecordCursor {
public:
    // With room for `expected` bytes; more is made as needed.
    RecordCursor(RunLogBytes& bytes, std::size_t expected)
        : _bytes(bytes)
    {
        // From here until pause() or done() the buffer's own end lags behind the cursor, so
        // nothing else may write to the buffer in between.
        _bytes.reserveMore(expected);
        _reload();
    }
    RecordCursor(const RecordCursor&) = delete;
    RecordCursor& operator=(const RecordCursor&) = delete;

    [[gnu::always_inline]] char* grow(std::size_t n)
    {
        // The pointer returned is good until the next grow, which may move the block.
        if (static_cast<std::size_t>(_end - _at) < n) [[unlikely]]
            _more(n);
        char* at = _at;
        _at += n;
        return at;
    }
    std::size_t size() const { return static_cast<std::size_t>(_at - _start); }
    // Offsets survive a move of the block where pointers do not; _tail uses one to fill in its
    // input count.
    char* at(std::size_t offset) { return _start + offset; }
    // Hands the written bytes back to the buffer, for writing to it directly; `resume` takes up the cursor after.
    RunLogBytes& pause()
    {
        _bytes.setEnd(_at);
        return _bytes;
    }
    void resume() { _reload(); }
    void done() { _bytes.setEnd(_at); }

private:
    [[gnu::noinline]] void _more(std::size_t n)
    {
        // The end is handed over first, so that the buffer reckons with the bytes already written
        // when it makes room. The cursor's pointers are then fetched again, since the block may
        // have moved.
        _bytes.setEnd(_at);
        _bytes.reserveMore(n);
        _reload();
    }
    void _reload()
    {
        _at = _bytes.end();
        _end = _bytes.roomEnd();
        _start = _bytes.at(0);
    }

    RunLogBytes& _bytes;
    char* _at = nullptr;
    char* _end = nullptr;
    char* _start = nullptr;
};

template <class T, class Sink>
void putRaw(Sink& bytes, T value)
{
    // Copied byte by byte because records are not aligned. Reader::raw is the counterpart and must
    // use the same type.
    std::memcpy(bytes.grow(sizeof value), &value, sizeof value);
}

template <class Sink>
[[gnu::always_inline]] inline void putText(Sink& bytes, std::string_view text)
{
    // A four-byte length followed by the text without a terminator: "id" takes six bytes.
    char* at = bytes.grow(sizeof(std::uint32_t) + text.size());
    const auto size = static_cast<std::uint32_t>(text.size());
    std::memcpy(at, &size, sizeof size);
    copyBytes(at + sizeof size, text.data(), text.size());
}

// A tag and eight bytes in one piece.
template <class Number, class Sink>
[[gnu::always_inline]] inline void putNumber(Sink& bytes, char tag, Number number)
{
    char* at = bytes.grow(1 + sizeof number);
    *at = tag;
    std::memcpy(at + 1, &number, sizeof number);
}

// A value that is not a list or a map, written in place; false for a list or a map. Most inputs and outputs are
// scalars: they cost no call.
template <class Sink>
[[gnu::always_inline]] inline bool putScalar(Sink& bytes, const Value& value)
{
    // The value's own fields are read through get_ptr, which checks nothing more than the type this switch knows.
    switch (value.type()) {
    // The tag is the value here, with nothing after it.
    case Value::value_t::boolean:
        *bytes.grow(1) = *value.get_ptr<const bool*>() ? 't' : 'f';
        return true;
    case Value::value_t::number_integer:
        putNumber(bytes, 'i', *value.get_ptr<const std::int64_t*>());
        return true;
    case Value::value_t::number_unsigned:
        putNumber(bytes, 'u', *value.get_ptr<const std::uint64_t*>());
        return true;
    case Value::value_t::number_float:
        putNumber(bytes, 'd', *value.get_ptr<const double*>());
        return true;
    case Value::value_t::string: {
        const std::string& text = *value.get_ptr<const std::string*>();
        const auto size = static_cast<std::uint32_t>(text.size());
        char* at = bytes.grow(1 + sizeof size + text.size());
        *at = 's';
        std::memcpy(at + 1, &size, sizeof size);
        copyBytes(at + 1 + sizeof size, text.data(), text.size());
        return true;
    }
    case Value::value_t::array:
    case Value::value_t::object:
        // Nothing has been written at this point, so the caller can still encode the container
        // itself.
        return false;
    case Value::value_t::null:
    // All three become 'n' and read back as null.
    case Value::value_t::discarded:
    case Value::value_t::binary:
        break;
    }
    *bytes.grow(1) = 'n';
    return true;
}

// Declared ahead because putValue and putContainer call each other for nested values.
void putContainer(RunLogBytes& bytes, const Value& value);

[[gnu::always_inline]] inline void putValue(RunLogBytes& bytes, const Value& value)
{
    if (!putScalar(bytes, value))
        putContainer(bytes, value);
}

[[gnu::always_inline]] inline void putValueAside(RecordCursor& cursor, const Value& value)
{
    if (!putScalar(cursor, value)) {
        // The container writes to the buffer directly. Without the pause it would start at the old
        // end and overwrite the cursor's bytes; without the resume the cursor would overwrite the
        // container's.
        putContainer(cursor.pause(), value);
        cursor.resume();
    }
}

// A name and its value, as putText and putValue write them, a number's or a text's in one piece.
[[gnu::always_inline]] inline void putNamed(RecordCursor& cursor, std::string_view name, const Value& value)
{
    char tag = 's';
    const void* number = nullptr;
    const std::string* text = nullptr;
    switch (value.type()) {
    case Value::value_t::number_integer:
        tag = 'i';
        number = value.get_ptr<const std::int64_t*>();
        break;
    case Value::value_t::number_unsigned:
        tag = 'u';
        number = value.get_ptr<const std::uint64_t*>();
        break;
    case Value::value_t::number_float:
        tag = 'd';
        number = value.get_ptr<const double*>();
        break;
    case Value::value_t::string:
        text = value.get_ptr<const std::string*>();
        break;
    default:
        // Booleans, nulls and containers take the two-step way. The layout is the same, so the
        // reader does not notice the difference.
        putText(cursor, name);
        putValueAside(cursor, value);
        return;
    }
    const auto nameSize = static_cast<std::uint32_t>(name.size());
    // 9 is the tag and an eight-byte number. The name "n" with the integer 7 thus takes 4 + 1 + 9
    // = 14 bytes, claimed in one step.
    const std::size_t valueBytes = text ? 1 + sizeof(std::uint32_t) + text->size() : 9;
    char* at = cursor.grow(sizeof nameSize + name.size() + valueBytes);
    std::memcpy(at, &nameSize, sizeof nameSize);
    copyBytes(at + sizeof nameSize, name.data(), name.size());
    at += sizeof nameSize + name.size();
    *at = tag;
    if (text) {
        const auto size = static_cast<std::uint32_t>(text->size());
        std::memcpy(at + 1, &size, sizeof size);
        copyBytes(at + 1 + sizeof size, text->data(), text->size());
    } else {
        std::memcpy(at + 1, number, 8);
    }
}

// A node's output is a map of a scalar or two: its first level is written in place too.
[[gnu::always_inline]] inline void putValue(RecordCursor& cursor, const Value& value)
{
    if (value.is_object()) {
        const auto& entries = *value.get_ptr<const Value::object_t*>();
        // The count goes in with its own size, four bytes rather than eight, and is read back as a
        // 32-bit number.
        putNumber(cursor, 'o', static_cast<std::uint32_t>(entries.size()));
        for (const auto& [key, item] : entries)
            putNamed(cursor, key, item);
        return;
    }
    putValueAside(cursor, value);
}

void putContainer(RunLogBytes& bytes, const Value& value)
{
    // Takes lists and maps only: whatever is not a list is treated as a map below.
    if (value.is_array()) {
        const auto& items = *value.get_ptr<const Value::array_t*>();
        putNumber(bytes, 'a', static_cast<std::uint32_t>(items.size()));
        for (const auto& item : items)
            putValue(bytes, item);
        return;
    }
    const auto& entries = *value.get_ptr<const Value::object_t*>();
    putNumber(bytes, 'o', static_cast<std::uint32_t>(entries.size()));
    for (const auto& [key, item] : entries) {
        putText(bytes, key);
        putValue(bytes, item);
    }
}

template <class Sink>
void putTimes(Sink& bytes, std::int64_t pass, std::chrono::system_clock::time_point start,
    std::chrono::microseconds duration)
{
    char* at = bytes.grow(3 * sizeof(std::int64_t));
    // The start is stored in the system clock's own units, and the formatter rebuilds it with the
    // same duration type.
    const std::int64_t numbers[] = {pass, static_cast<std::int64_t>(start.time_since_epoch().count()),
        static_cast<std::int64_t>(duration.count())};
    std::memcpy(at, numbers, sizeof numbers);
}

// Reads what the put functions wrote. The bytes come from this process, so they are trusted to be whole.
class Reader {
public:
    explicit Reader(std::string_view bytes)
        : _at(bytes.data())
        , _end(bytes.data() + bytes.size())
    {
    }

    // The sole bounds check is this one between records; within a record the encoder's layout is
    // relied on, so both sides must change together.
    bool done() const { return _at >= _end; }
    char tag() { return *_at++; }
    template <class T>
    T raw()
    {
        T value;
        std::memcpy(&value, _at, sizeof value);
        _at += sizeof value;
        return value;
    }
    std::string_view text()
    {
        const auto size = raw<std::uint32_t>();
        // A view into the encoded bytes, valid as long as they are; nothing is copied.
        const std::string_view view(_at, size);
        _at += size;
        return view;
    }
    void skipValue()
    {
        // Has to consume exactly what was encoded, or everything after it is misread. Tags without
        // a payload, 't', 'f' and 'n', end in the default case.
        switch (tag()) {
        case 'i':
        case 'u':
        case 'd':
            _at += 8;
            return;
        case 's':
            text();
            return;
        case 'a':
            for (auto n = raw<std::uint32_t>(); n > 0; --n)
                skipValue();
            return;
        case 'o':
            for (auto n = raw<std::uint32_t>(); n > 0; --n) {
                text();
                skipValue();
            }
            return;
        default:
            return;
        }
    }
    // The compact JSON of the value, as appendValue writes it.
    void appendValue(Out& out)
    {
        // Moves past the value while writing it, so each value can be written just once per
        // reader.
        switch (tag()) {
        case 't':
            out.put("true");
            return;
        case 'f':
            out.put("false");
            return;
        case 'i':
            appendInteger(out, raw<std::int64_t>());
            return;
        case 'u':
            appendInteger(out, raw<std::uint64_t>());
            return;
        case 'd':
            appendDouble(out, raw<double>());
            return;
        case 's':
            appendString(out, text());
            return;
        case 'a': {
            out.put('[');
            for (auto n = raw<std::uint32_t>(), i = 0u; i < n; ++i) {
                if (i > 0)
                    out.put(',');
                appendValue(out);
            }
            out.put(']');
            return;
        }
        case 'o': {
            out.put('{');
            for (auto n = raw<std::uint32_t>(), i = 0u; i < n; ++i) {
                if (i > 0)
                    out.put(',');
                appendString(out, text());
                out.put(':');
                appendValue(out);
            }
            out.put('}');
            return;
        }
        default:
            out.put("null");
            return;
        }
    }

private:
    const char* _at;
    const char* _end;
};

// appendExcerpt over an encoded value.
void appendEncodedExcerpt(Out& out, std::string_view name, Reader& in, const RunLogSecrets& secrets, bool masking,
    std::string& scratch)
{
    if (!name.empty() && looksSecret(name)) {
        // A hidden value must still be stepped over, or the next input's name would be read from
        // its bytes.
        in.skipValue();
        out.put("\"***\"");
        return;
    }
    // Looks at the tag through a copy, so `in` still stands before it: appendValue expects to read
    // the tag itself, while the text case takes it off by hand.
    Reader peek = in;
    const char tag = peek.tag();
    if (tag == 's') {
        in.tag();
        appendTextExcerpt(out, in.text(), secrets, masking);
        return;
    }
    if (tag != 'a' && tag != 'o') {
        in.appendValue(out);
        return;
    }
    appendDumpedExcerpt(out, [&](Out& to) { in.appendValue(to); }, secrets, masking, scratch);
}

void appendNodeKeys(Out& out, std::string_view id, std::string_view name, std::string_view kind)
{
    // Starts with a comma because it follows "pass". The keys and their order match
    // appendRunLogLine, so both ways give equal lines.
    out.put(",\"nodeId\":");
    appendString(out, id);
    out.put(",\"name\":");
    appendString(out, name);
    out.put(",\"kind\":");
    appendString(out, kind);
}

} // namespace

RunLogEncoder::Known& RunLogEncoder::_describe(RunLogBytes& bytes, const WorkflowNode& node)
{
    // The nodes of a loop come round again and again: the last ones are found without hashing, and without comparing
    // them again until the next recheck.
    auto& recent = _recent[(reinterpret_cast<std::uintptr_t>(&node) >> 4) % _recent.size()];
    // A hit needs both the same address and a check in the current epoch. Nodes that share a slot
    // push each other out, which costs a lookup but changes no result.
    if (recent.first == &node && recent.second->checked == _epoch) [[likely]]
        return *recent.second;
    return _describeAgain(bytes, node);
}

RunLogEncoder::Known& RunLogEncoder::_describeAgain(RunLogBytes& bytes, const WorkflowNode& node)
{
    // A node is described again when its id or name changed, or when another node took the place of one that went.
    auto& recent = _recent[(reinterpret_cast<std::uintptr_t>(&node) >> 4) % _recent.size()];
    bool added = false;
    // The slot points into _known, so that map has to keep its elements in place as it grows. If
    // just the epoch is stale, the slot still serves and nothing is hashed.
    if (recent.first != &node) {
        auto [known, fresh] = _known.try_emplace(&node);
        recent = {&node, &known->second};
        added = fresh;
    }
    Known& entry = *recent.second;
    if (added || !sameText(entry.id, node.id) || !sameText(entry.name, node.name)) {
        entry.id = node.id;
        entry.name = node.name;
        // A changed node gets a new number instead of reusing its old one, so runs recorded before
        // the change keep the description they were written with.
        entry.number = _next++;
        // Written before the caller starts the node's run record, so the formatter knows the
        // number when it meets it.
        putRaw(bytes, kNodeDescription);
        putRaw(bytes, entry.number);
        putText(bytes, node.id);
        putText(bytes, node.name);
        putText(bytes, WorkflowNodeTypes::label(node.type()));
    }
    // 0 marks an entry that may not be relied on later: _tail then looks the output's place up for
    // each run.
    entry.checked = _rechecking ? _epoch : 0;
    // A place found in an earlier time is looked up again.
    entry.output = nullptr;
    // A plain pointer that _tail reads through, so the node must keep this parameter object until
    // the entry is described again.
    entry.inputs = node.inputParam().get();
    return entry;
}

template <class Cursor>
[[gnu::always_inline]] inline bool RunLogEncoder::_tail(Cursor& bytes, const WorkflowNode& node, Known& known, const WorkflowContext& context)
{
    const bool failed = node.executionResult.state == NodeExecutionState::failed;
    if (failed) {
        putText(bytes, "failure");
        putText(bytes, node.executionResult.message.value_or(""));
    } else {
        // "success" and no failure text, as putText writes them, in one piece.
        static_assert(std::endian::native == std::endian::little, "the lengths are written as the machine has them");
        static constexpr char kSucceeded[] = "\x07\0\0\0success\0\0\0\0";
        // 15 bytes: the length 7, "success" and a length of 0. The -1 leaves out the terminator
        // that the literal adds.
        std::memcpy(bytes.grow(sizeof kSucceeded - 1), kSucceeded, sizeof kSucceeded - 1);
    }
    // The count goes before the inputs, which are known once they are written.
    const std::size_t countAt = bytes.size();
    // A placeholder, since null inputs are skipped and the final number is not known before the
    // loop ends.
    putRaw(bytes, std::uint32_t(0));
    std::uint32_t count = 0;
    for (const auto& input : known.inputs->subParams()) {
        if (input->runtimeValue.is_null())
            continue;
        putNamed(bytes, input->name, input->runtimeValue);
        ++count;
    }
    // Reached by offset, because writing the inputs may have moved the buffer.
    std::memcpy(bytes.at(countAt), &count, sizeof count);
    // Its output's place is looked up once between two rechecks, when the node's id is known not to change.
    if (known.checked == 0 || known.context != &context || !known.output) {
        known.context = &context;
        known.output = context.outputPlace(node.id);
    }
    // A node without output still writes a tag, as the reader expects one value at the end of each
    // run.
    if (known.output && !known.output->is_null())
        putValue(bytes, *known.output);
    else
        putRaw(bytes, 'n');
    return failed;
}

// Room a record usually fits in, made once for all its pieces.
constexpr std::size_t kUsualRecord = 256;

void RunLogEncoder::addNodeRun(RunLogBytes& bytes, const WorkflowNode& node, const WorkflowContext& context,
    std::int64_t pass, std::chrono::system_clock::time_point start, std::chrono::microseconds duration)
{
    // Must come before the cursor is made: it may add a description to the buffer directly.
    Known& known = _describe(bytes, node);
    RecordCursor cursor(bytes, kUsualRecord);
    putRaw(cursor, kNodeRun);
    putRaw(cursor, known.number);
    putTimes(cursor, pass, start, duration);
    _tail(cursor, node, known, context);
    cursor.done();
    // Runs and run lines are counted; descriptions and anchors, which give no line of their own,
    // are not.
    ++bytes.records;
}

bool RunLogEncoder::addNodeRunTicks(RunLogBytes& bytes, const WorkflowNode& node, const WorkflowContext& context,
    std::int64_t pass, std::uint64_t began, std::uint64_t ended)
{
    Known& known = _describe(bytes, node);
    RecordCursor cursor(bytes, kUsualRecord);
    // Tag, node number and three eight-byte numbers, 29 bytes claimed at once.
    char* at = cursor.grow(1 + sizeof known.number + 3 * sizeof(std::uint64_t));
    *at = kNodeRunTicks;
    std::memcpy(at + 1, &known.number, sizeof known.number);
    const std::uint64_t numbers[] = {static_cast<std::uint64_t>(pass), began, ended};
    std::memcpy(at + 1 + sizeof known.number, numbers, sizeof numbers);
    const bool failed = _tail(cursor, node, known, context);
    cursor.done();
    ++bytes.records;
    // Tells the caller whether the node failed, as _tail read it, so it need not look again.
    return failed;
}

void RunLogEncoder::addAnchor(RunLogBytes& bytes)
{
    // The three clocks are read one right after another; the time between the readings goes
    // straight into the error of every start computed from this anchor.
    const std::uint64_t ticks = runLogTicks();
    const auto steady = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count();
    const auto wall = std::chrono::system_clock::now().time_since_epoch().count();
    putRaw(bytes, kAnchor);
    putRaw(bytes, ticks);
    putRaw(bytes, static_cast<std::int64_t>(steady));
    putRaw(bytes, static_cast<std::int64_t>(wall));
}

void RunLogEncoder::addRecord(RunLogBytes& bytes, const NodeRunRecord& record)
{
    putRaw(bytes, kNodeRun);
    // The marker tells the formatter to read id, name and kind from the record itself, so no
    // description is needed beforehand.
    putRaw(bytes, kUndescribed);
    putText(bytes, record.nodeId);
    putText(bytes, record.name);
    putText(bytes, record.kind);
    putTimes(bytes, record.pass, record.start, record.duration);
    putText(bytes, record.state);
    putText(bytes, record.failure);
    putRaw(bytes, static_cast<std::uint32_t>(record.inputs.size()));
    for (const auto& [name, value] : record.inputs) {
        putText(bytes, name);
        putValue(bytes, value);
    }
    putValue(bytes, record.output);
    ++bytes.records;
}

void RunLogEncoder::addRunLine(RunLogBytes& bytes, std::string_view line)
{
    // The line comes without a line break; the formatter adds it.
    putRaw(bytes, kRunLine);
    putText(bytes, line);
    ++bytes.records;
}

// _masking is worked out from the member, as the parameter has been moved from by then; this needs
// _secrets to be declared before _masking.
RunLogFormatter::RunLogFormatter(RunLogSecrets secrets)
    : _secrets(std::move(secrets))
    , _masking(anySecret(_secrets))
{
}

// The difference is taken in the direction that cannot wrap: ticks 95 against an anchor at 100
// gives -5, and at 0.5 ns per tick -2.5 ns.
double RunLogFormatter::_sinceAnchor(std::uint64_t ticks) const
{
    // Ticks may come before the anchor's by a few: the counter is read before the clocks.
    const double delta = ticks >= _anchor.ticks ? static_cast<double>(ticks - _anchor.ticks)
                                                : -static_cast<double>(_anchor.ticks - ticks);
    return delta * _nsPerTick;
}

// Appends to `text` and `lines`, whose offsets count from the start of `text`. Descriptions,
// anchors and the rate are kept between calls, so the batches must come in the order they were
// encoded.
void RunLogFormatter::format(std::string_view bytes, std::string& text, std::vector<Line>& lines)
{
    thread_local Out out;
    std::string scratch;
    // The counter runs at a steady rate: measured over the whole time since the first anchor, as late as possible.
    const std::uint64_t nowTicks = runLogTicks();
    const auto nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count();
    const auto measureRate = [&] {
        // 3000000 ticks over 1000000 ns give a third of a nanosecond per tick. If the counter is
        // not usable or no time has passed, the rate stays as it was.
        if (runLogTicksAreCounter && nowTicks > _firstAnchor.ticks && nowNs > _firstAnchor.steadyNs)
            _nsPerTick = static_cast<double>(nowNs - _firstAnchor.steadyNs)
                / static_cast<double>(nowTicks - _firstAnchor.ticks);
    };
    if (_anchored)
        measureRate();
    Reader in(bytes);
    while (!in.done()) {
        const char kind = in.tag();
        if (kind == kAnchor) {
            _anchor.ticks = in.raw<std::uint64_t>();
            _anchor.steadyNs = in.raw<std::int64_t>();
            _anchor.wallNs = in.raw<std::int64_t>();
            // The first anchor is kept for the rate, where a long span makes it more exact. Times
            // are reckoned from the latest one, where a short distance keeps the error small.
            if (!_anchored) {
                _firstAnchor = _anchor;
                _anchored = true;
                measureRate();
            }
            continue;
        }
        if (kind == kNodeDescription) {
            const auto number = in.raw<std::uint32_t>();
            const std::string_view id = in.text();
            const std::string_view name = in.text();
            const std::string_view label = in.text();
            out.truncate(0);
            appendNodeKeys(out, id, name, label);
            // Numbers index this list directly. The node's keys are formatted and escaped once
            // here and copied into each of its lines.
            if (_nodes.size() <= number)
                _nodes.resize(number + 1);
            _nodes[number].assign(out.view());
            continue;
        }
        const std::size_t from = text.size();
        if (kind == kRunLine) {
            text.append(in.text());
            text.push_back('\n');
            lines.push_back({from, text.size() - from, true});
            continue;
        }
        out.truncate(0);
        out.put("{\"pass\":");
        // The bytes hold the number before the pass, but the line needs the pass first, so the
        // number is kept until the keys are written.
        const auto number = in.raw<std::uint32_t>();
        std::string_view undescribed[3];
        if (number == kUndescribed) {
            for (auto& part : undescribed)
                part = in.text();
        }
        const auto pass = in.raw<std::int64_t>();
        std::chrono::system_clock::time_point start;
        std::int64_t microseconds = 0;
        if (kind == kNodeRunTicks) {
            const auto began = in.raw<std::uint64_t>();
            const auto ended = in.raw<std::uint64_t>();
            // A node that began 3000000 ticks after the anchor, at a third of a nanosecond each,
            // started 1 ms after the anchor's wall time.
            const auto sinceAnchor = std::chrono::nanoseconds(std::llround(_sinceAnchor(began)));
            start = std::chrono::system_clock::time_point(std::chrono::system_clock::duration(_anchor.wallNs))
                + std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceAnchor);
            // 36000 ticks at 0.25 ns are 9000 ns, or 9 microseconds. An end that is not after the
            // beginning counts as 0, since the unsigned difference would wrap.
            microseconds = ended > began
                ? static_cast<std::int64_t>(static_cast<double>(ended - began) * _nsPerTick) / 1000
                : 0;
        } else {
            start = std::chrono::system_clock::time_point(std::chrono::system_clock::duration(in.raw<std::int64_t>()));
            microseconds = in.raw<std::int64_t>();
        }
        appendInteger(out, pass);
        // A numbered node must have been described earlier, in this batch or a previous one, for
        // its entry to exist.
        if (number == kUndescribed)
            appendNodeKeys(out, undescribed[0], undescribed[1], undescribed[2]);
        else
            out.put(_nodes[number]);
        const std::string_view state = in.text();
        const std::string_view failure = in.text();
        appendRunFields(out, start, microseconds, state, failure, _secrets, _masking);
        out.put(",\"inputs\":{");
        for (auto n = in.raw<std::uint32_t>(), i = 0u; i < n; ++i) {
            if (i > 0)
                out.put(',');
            // The name has to be read before its value, which directly follows it in the bytes.
            const std::string_view name = in.text();
            appendString(out, name);
            out.put(':');
            appendEncodedExcerpt(out, name, in, _secrets, _masking, scratch);
        }
        out.put("},\"output\":");
        appendEncodedExcerpt(out, {}, in, _secrets, _masking, scratch);
        out.put("}\n");
        text.append(out.view());
        // `false` marks a node's line; the run's own lines were added with `true` above. The
        // length includes the line break.
        lines.push_back({from, text.size() - from, false});
    }
}

} // namespace tarnis
