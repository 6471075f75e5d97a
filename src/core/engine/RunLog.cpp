#include "engine/RunLog.h"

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
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <cmath>
#include <ctime>
#include <limits>

namespace tarnis {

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
    if (!stored) {
        record.output = nullptr;
        return;
    }
    const Value& output = *stored;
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
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;
    ~Out() { std::free(_data); }

    void put(char c)
    {
        if (_size == _capacity)
            _grow(1);
        _data[_size++] = c;
    }
    void put(std::string_view text)
    {
        if (_size + text.size() > _capacity)
            _grow(text.size());
        if (!text.empty())
            std::memcpy(_data + _size, text.data(), text.size());
        _size += text.size();
    }
    std::size_t size() const { return _size; }
    std::string_view view(std::size_t from = 0) const { return {_data + from, _size - from}; }
    void truncate(std::size_t size) { _size = size; }

private:
    void _grow(std::size_t more)
    {
        const std::size_t wanted = std::max({_capacity * 2, _size + more, std::size_t(512)});
        auto* grown = static_cast<char*>(std::realloc(_data, wanted));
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
        while (i < part.size() && fold(text[at + i]) == part[i])
            ++i;
        if (i == part.size())
            return true;
    }
    return false;
}

bool looksSecret(std::string_view name)
{
    static constexpr std::string_view kParts[] = {"token", "secret", "password", "passwd", "apikey", "api_key",
        "api-key", "authorization", "cookie"};
    return std::any_of(std::begin(kParts), std::end(kParts), [&](std::string_view part) { return containsFolded(name, part); });
}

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
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// A JSON string; bytes that are not UTF-8 become U+FFFD, as the value's own dump does.
void appendString(Out& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out.put('"');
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
            const std::size_t length = utf8Sequence(text, i);
            if (length > 0) {
                i += length;
                continue;
            }
            flushPlain();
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
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    out.put(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

void appendDouble(Out& out, double number)
{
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
    case Value::value_t::binary:
        out.put("null");
        return;
    }
}

// The start of a text that is too long, cut on a character boundary, with its full size.
std::string cutText(const std::string& text)
{
    std::size_t cut = kRunLogExcerptBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut) + "…（共 " + std::to_string(text.size()) + " 字节）";
}

// The excerpt of one value as JSON text: the value itself when it is short and echoes no secret, else a string.
void appendExcerpt(Out& out, std::string_view name, const Value& value, const RunLogSecrets& secrets,
    bool masking, std::string& scratch)
{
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
        const std::string& text = value.get_ref<const std::string&>();
        if (!masking && text.size() <= kRunLogExcerptBytes) {
            appendString(out, text);
            return;
        }
        const std::string masked = masking ? maskSecrets(text, secrets) : text;
        appendString(out, masked.size() <= kRunLogExcerptBytes ? masked : cutText(masked));
        return;
    }
    if (!masking) {
        // Written in place; taken back when it turns out too long.
        const std::size_t from = out.size();
        appendValue(out, value);
        if (out.size() - from <= kRunLogExcerptBytes)
            return;
        scratch.assign(out.view(from));
        out.truncate(from);
        appendString(out, cutText(scratch));
        return;
    }
    Out dumped;
    appendValue(dumped, value);
    scratch.assign(dumped.view());
    const std::string masked = masking ? maskSecrets(scratch, secrets) : scratch;
    if (masked.size() <= kRunLogExcerptBytes) {
        if (masked == scratch)
            out.put(scratch);
        else
            appendString(out, masked);
        return;
    }
    appendString(out, cutText(masked));
}

// Microseconds as milliseconds with at most three decimals, as the double us / 1000.0 prints: 0.011, 12.5, 3.0.
void appendMilliseconds(Out& out, long long microseconds)
{
    if (microseconds < 0) {
        appendDouble(out, static_cast<double>(microseconds) / 1000.0);
        return;
    }
    appendInteger(out, microseconds / 1000);
    out.put('.');
    long long fraction = microseconds % 1000;
    int width = 3;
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
    const long long day = ms >= 0 ? ms / 86'400'000 : (ms - 86'399'999) / 86'400'000;
    // The date part changes once a day; every line of a run formats it again otherwise.
    thread_local long long cachedDay = std::numeric_limits<long long>::min();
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
    const long long inDay = ms - day * 86'400'000;
    out.put(std::string_view(cachedDate, sizeof cachedDate));
    appendDigits(out, inDay / 3'600'000, 2);
    out.put(':');
    appendDigits(out, inDay / 60'000 % 60, 2);
    out.put(':');
    appendDigits(out, inDay / 1000 % 60, 2);
    out.put('.');
    appendDigits(out, inDay % 1000, 3);
    out.put('Z');
}

} // namespace

Value runLogExcerpt(std::string_view name, const Value& value, const RunLogSecrets& secrets)
{
    Out text;
    std::string scratch;
    appendExcerpt(text, name, value, secrets, anySecret(secrets), scratch);
    const std::string_view json = text.view();
    return Value::parse(json.begin(), json.end(), nullptr, false);
}

std::string runLogTime(std::chrono::system_clock::time_point time)
{
    Out text;
    appendTime(text, time);
    return std::string(text.view());
}

void appendRunLogLine(std::string& line, const NodeRunRecord& record, const RunLogSecrets& secrets)
{
    thread_local Out out;
    out.truncate(0);
    const bool masking = anySecret(secrets);
    std::string scratch;
    out.put("{\"pass\":");
    appendInteger(out, record.pass);
    out.put(",\"nodeId\":");
    appendString(out, record.nodeId);
    out.put(",\"name\":");
    appendString(out, record.name);
    out.put(",\"kind\":");
    appendString(out, record.kind);
    out.put(",\"start\":\"");
    appendTime(out, record.start);
    out.put("\",\"durationMs\":");
    appendMilliseconds(out, record.duration.count());
    out.put(",\"state\":");
    appendString(out, record.state);
    out.put(",\"failure\":");
    if (masking)
        appendString(out, maskSecrets(record.failure, secrets));
    else
        appendString(out, record.failure);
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
    line.append(out.view());
}

std::string runLogLine(const NodeRunRecord& record, const RunLogSecrets& secrets)
{
    std::string line;
    appendRunLogLine(line, record, secrets);
    return line;
}

} // namespace tarnis
