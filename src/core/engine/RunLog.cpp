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
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>

namespace tarnis {

RunLogSecrets runLogSecrets()
{
    RunLogSecrets secrets;
    for (const auto& plugin : WorkflowPluginManager::instance().plugins()) {
        if (const auto webapi = std::dynamic_pointer_cast<WebapiPlugin>(plugin))
            secrets.push_back(webapi->authParamValue());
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
    record.inputs.clear();
    if (const auto& inputs = node.inputParam()) {
        record.inputs.reserve(inputs->subParams().size());
        for (const auto& input : inputs->subParams()) {
            if (!input->runtimeValue.is_null())
                record.inputs.emplace_back(input->name, input->runtimeValue);
        }
    }
    if (const Value* output = context.getNodeOutputData(node.id))
        record.output = *output;
    else
        record.output = nullptr;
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

bool looksSecret(std::string_view name)
{
    std::string key(name);
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* part : {"token", "secret", "password", "passwd", "apikey", "api_key", "api-key", "authorization",
             "cookie"}) {
        if (key.find(part) != std::string::npos)
            return true;
    }
    return false;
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
void appendString(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t plainFrom = 0;
    std::size_t i = 0;
    auto flushPlain = [&] {
        out.append(text.data() + plainFrom, i - plainFrom);
    };
    while (i < text.size()) {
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
            out.append("\xEF\xBF\xBD");
            plainFrom = ++i;
            continue;
        }
        flushPlain();
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        default:
            out.append("\\u00");
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
        plainFrom = ++i;
    }
    flushPlain();
    out.push_back('"');
}

template <class Number>
void appendInteger(std::string& out, Number number)
{
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    out.append(buffer, end);
}

void appendDouble(std::string& out, double number)
{
    if (!std::isfinite(number)) {
        out.append("null");
        return;
    }
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    out.append(text);
    // A decimal stays a decimal: 260.0, not 260.
    if (text.find_first_of(".e") == std::string_view::npos)
        out.append(".0");
}

// The compact JSON text of a value, as `dump()` writes it.
void appendValue(std::string& out, const Value& value)
{
    switch (value.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
        out.append("null");
        return;
    case Value::value_t::boolean:
        out.append(value.get<bool>() ? "true" : "false");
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
        out.push_back('[');
        bool first = true;
        for (const auto& item : value) {
            if (!first)
                out.push_back(',');
            first = false;
            appendValue(out, item);
        }
        out.push_back(']');
        return;
    }
    case Value::value_t::object: {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, item] : value.items()) {
            if (!first)
                out.push_back(',');
            first = false;
            appendString(out, key);
            out.push_back(':');
            appendValue(out, item);
        }
        out.push_back('}');
        return;
    }
    case Value::value_t::binary:
        out.append("null");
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
void appendExcerpt(std::string& out, std::string_view name, const Value& value, const RunLogSecrets& secrets,
    bool masking, std::string& scratch)
{
    if (!name.empty() && looksSecret(name)) {
        out.append("\"***\"");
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
    scratch.clear();
    appendValue(scratch, value);
    if (!masking && scratch.size() <= kRunLogExcerptBytes) {
        out.append(scratch);
        return;
    }
    const std::string masked = masking ? maskSecrets(scratch, secrets) : scratch;
    if (masked.size() <= kRunLogExcerptBytes) {
        if (masked == scratch)
            out.append(scratch);
        else
            appendString(out, masked);
        return;
    }
    appendString(out, cutText(masked));
}

void appendDigits(std::string& out, long long value, int width)
{
    char digits[8];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(digits, static_cast<std::size_t>(width));
}

void appendTime(std::string& out, std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    const long long ms = duration_cast<milliseconds>(time.time_since_epoch()).count();
    const long long day = ms >= 0 ? ms / 86'400'000 : (ms - 86'399'999) / 86'400'000;
    // The date part changes once a day; every line of a run formats it again otherwise.
    thread_local long long cachedDay = std::numeric_limits<long long>::min();
    thread_local std::string cachedDate;
    if (day != cachedDay) {
        const year_month_day date {sys_days {days {day}}};
        cachedDate.clear();
        appendDigits(cachedDate, static_cast<int>(date.year()), 4);
        cachedDate.push_back('-');
        appendDigits(cachedDate, static_cast<unsigned>(date.month()), 2);
        cachedDate.push_back('-');
        appendDigits(cachedDate, static_cast<unsigned>(date.day()), 2);
        cachedDate.push_back('T');
        cachedDay = day;
    }
    const long long inDay = ms - day * 86'400'000;
    out.append(cachedDate);
    appendDigits(out, inDay / 3'600'000, 2);
    out.push_back(':');
    appendDigits(out, inDay / 60'000 % 60, 2);
    out.push_back(':');
    appendDigits(out, inDay / 1000 % 60, 2);
    out.push_back('.');
    appendDigits(out, inDay % 1000, 3);
    out.push_back('Z');
}

} // namespace

Value runLogExcerpt(std::string_view name, const Value& value, const RunLogSecrets& secrets)
{
    std::string text;
    std::string scratch;
    appendExcerpt(text, name, value, secrets, anySecret(secrets), scratch);
    return Value::parse(text, nullptr, false);
}

std::string runLogTime(std::chrono::system_clock::time_point time)
{
    std::string text;
    appendTime(text, time);
    return text;
}

void appendRunLogLine(std::string& out, const NodeRunRecord& record, const RunLogSecrets& secrets)
{
    const bool masking = anySecret(secrets);
    std::string scratch;
    out.append("{\"pass\":");
    appendInteger(out, record.pass);
    out.append(",\"nodeId\":");
    appendString(out, record.nodeId);
    out.append(",\"name\":");
    appendString(out, record.name);
    out.append(",\"kind\":");
    appendString(out, record.kind);
    out.append(",\"start\":\"");
    appendTime(out, record.start);
    out.append("\",\"durationMs\":");
    appendDouble(out, static_cast<double>(record.duration.count()) / 1000.0);
    out.append(",\"state\":");
    appendString(out, record.state);
    out.append(",\"failure\":");
    appendString(out, masking ? maskSecrets(record.failure, secrets) : record.failure);
    out.append(",\"inputs\":{");
    bool first = true;
    for (const auto& [name, value] : record.inputs) {
        if (!first)
            out.push_back(',');
        first = false;
        appendString(out, name);
        out.push_back(':');
        appendExcerpt(out, name, value, secrets, masking, scratch);
    }
    out.append("},\"output\":");
    appendExcerpt(out, {}, record.output, secrets, masking, scratch);
    out.push_back('}');
}

std::string runLogLine(const NodeRunRecord& record, const RunLogSecrets& secrets)
{
    std::string line;
    appendRunLogLine(line, record, secrets);
    return line;
}

} // namespace tarnis
