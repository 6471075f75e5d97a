#include "json/JsonText.h"

#include "files/FileIO.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <QFile>

#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace tarnis {

static_assert(ParsedJson::kPadding >= simdjson::SIMDJSON_PADDING);

namespace {

constexpr std::size_t kLargeBuffer = std::size_t(8) << 20;

// Fresh memory is paid for page by page when first touched, and on some machines (virtual ones above all) dearly. For
// buffers of many megabytes, huge pages make that hundreds of times fewer faults. Advice only: where the kernel does
// not take it, nothing changes.
void adviseHugePages([[maybe_unused]] const void* data, [[maybe_unused]] std::size_t size)
{
#ifdef __linux__
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    if (size < kLargeBuffer)
        return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

// Bytes that a JSON string cannot hold as they are: quote, backslash, control characters; and the start of every
// multi-byte sequence, which is checked for valid UTF-8.
constexpr bool needsCare(unsigned char byte)
{
    return byte < 0x20 || byte == '"' || byte == '\\' || byte >= 0x80;
}

// Eight bytes at once: true when one of them needs care.
inline bool anyNeedsCare(std::uint64_t word)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const std::uint64_t control = (word - ones * 0x20) & ~word;
    const std::uint64_t quote = word ^ (ones * '"');
    const std::uint64_t backslash = word ^ (ones * '\\');
    const std::uint64_t zeroQuote = (quote - ones) & ~quote;
    const std::uint64_t zeroBackslash = (backslash - ones) & ~backslash;
    return ((control | zeroQuote | zeroBackslash) & highs) != 0 || (word & highs) != 0;
}

// Length of the valid UTF-8 sequence starting at `at`, or 0 (Unicode's table of well-formed byte sequences).
std::size_t utf8SequenceLength(const unsigned char* at, const unsigned char* end)
{
    const unsigned char lead = at[0];
    const auto continuation = [&](std::size_t i, unsigned char low, unsigned char high) {
        return at + i < end && at[i] >= low && at[i] <= high;
    };
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(1, 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return continuation(1, low, high) && continuation(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return continuation(1, low, high) && continuation(2, 0x80, 0xBF) && continuation(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

// Appends the quoted, escaped text; false (with `out` as it was) when the text is not valid UTF-8.
bool appendEscaped(std::string& out, std::string_view text)
{
    const std::size_t start = out.size();
    const auto* at = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = at + text.size();
    out.push_back('"');
    while (at < end) {
        const unsigned char* run = at;
        while (end - at >= 8) {
            std::uint64_t word;
            std::memcpy(&word, at, sizeof word);
            if (anyNeedsCare(word))
                break;
            at += 8;
        }
        while (at < end && !needsCare(*at))
            ++at;
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(at - run));
        if (at == end)
            break;
        const unsigned char byte = *at;
        if (byte >= 0x80) {
            const std::size_t length = utf8SequenceLength(at, end);
            if (length == 0) {
                out.resize(start);
                return false;
            }
            out.append(reinterpret_cast<const char*>(at), length);
            at += length;
            continue;
        }
        ++at;
        switch (byte) {
        case '"':
            out.append("\\\"", 2);
            break;
        case '\\':
            out.append("\\\\", 2);
            break;
        case '\b':
            out.append("\\b", 2);
            break;
        case '\f':
            out.append("\\f", 2);
            break;
        case '\n':
            out.append("\\n", 2);
            break;
        case '\r':
            out.append("\\r", 2);
            break;
        case '\t':
            out.append("\\t", 2);
            break;
        default: {
            static constexpr char kHex[] = "0123456789abcdef";
            const char escape[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
            out.append(escape, sizeof escape);
        }
        }
    }
    out.push_back('"');
    return true;
}

} // namespace

JsonTextWriter::JsonTextWriter(Value::error_handler_t utf8Errors, Sink sink, std::size_t chunkBytes)
    : _utf8Errors(utf8Errors)
    , _sink(std::move(sink))
    , _chunkBytes(chunkBytes)
{
}

void JsonTextWriter::value(const Value& value)
{
    _write(value);
    _flushIfFull();
}

void JsonTextWriter::_reserve(std::size_t more)
{
    if (_out.capacity() - _out.size() >= more)
        return;
    std::string larger;
    const std::size_t capacity = std::max(_out.capacity() * 2, _out.size() + more);
    larger.reserve(capacity);
    adviseHugePages(larger.data(), capacity);
    larger.append(_out);
    _out.swap(larger);
}

void JsonTextWriter::string(std::string_view text)
{
    // Room for the text and some escapes, ahead of the string's own growth.
    _reserve(text.size() + text.size() / 8 + 64);
    if (!appendEscaped(_out, text)) {
        // What the JSON library does with text that is not UTF-8 depends on the error handling: keep it exact.
        _out += Value(std::string(text)).dump(-1, ' ', false, _utf8Errors);
    }
    _flushIfFull();
}

void JsonTextWriter::number(double value)
{
    if (!std::isfinite(value)) {
        _out.append("null", 4);
        return;
    }
    // The JSON library's own shortest-form formatting, so that every decimal keeps its stored digits.
    char buffer[64];
    char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
    _out.append(buffer, static_cast<std::size_t>(end - buffer));
}

void JsonTextWriter::integer(std::int64_t value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    _out.append(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

void JsonTextWriter::substitute(const Value* placeholder, std::string_view text)
{
    _substitutes.emplace_back(placeholder, text);
}

void JsonTextWriter::flush()
{
    if (_sink && !_out.empty()) {
        _sink(_out);
        _out.clear();
    }
}

void JsonTextWriter::_flushIfFull()
{
    if (_sink && _out.size() >= _chunkBytes)
        flush();
}

void JsonTextWriter::_write(const Value& value)
{
    switch (value.type()) {
    case Value::value_t::null:
        _out.append("null", 4);
        return;
    case Value::value_t::boolean:
        if (value.get<bool>())
            _out.append("true", 4);
        else
            _out.append("false", 5);
        return;
    case Value::value_t::number_integer:
        integer(value.get<std::int64_t>());
        return;
    case Value::value_t::number_unsigned: {
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.get<std::uint64_t>());
        _out.append(buffer, static_cast<std::size_t>(result.ptr - buffer));
        return;
    }
    case Value::value_t::number_float:
        number(value.get<double>());
        return;
    case Value::value_t::string:
        for (const auto& [placeholder, text] : _substitutes) {
            if (placeholder == &value) {
                string(text);
                return;
            }
        }
        string(value.get_ref<const std::string&>());
        return;
    case Value::value_t::array: {
        _out.push_back('[');
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                _out.push_back(',');
            first = false;
            _write(element);
        }
        _out.push_back(']');
        return;
    }
    case Value::value_t::object: {
        _out.push_back('{');
        bool first = true;
        for (const auto& [key, element] : value.get_ref<const Value::object_t&>()) {
            if (!first)
                _out.push_back(',');
            first = false;
            string(key);
            _out.push_back(':');
            _write(element);
        }
        _out.push_back('}');
        return;
    }
    case Value::value_t::binary:
    case Value::value_t::discarded:
        _out += value.dump(-1, ' ', false, _utf8Errors);
        return;
    }
}

std::string toJsonText(const Value& value, Value::error_handler_t utf8Errors)
{
    JsonTextWriter writer(utf8Errors);
    writer.value(value);
    return std::move(writer.text());
}

// ---------------------------------------------------------------------------------------------------------------

namespace {

// An integer written "-0": the JSON library reads it as a signed zero integer, which the fast reader cannot tell
// from "0" (an unsigned one). Rare enough that such a text is simply left to the JSON library.
bool holdsNegativeZeroInteger(std::string_view text)
{
    const auto delimiter = [](char c) {
        return c == ',' || c == ']' || c == '}' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
    };
    const auto isValue = [&](std::size_t at) {
        const bool startsValue = at == 0 || text[at - 1] == ':' || text[at - 1] == '[' || delimiter(text[at - 1]);
        const bool endsValue = at + 2 == text.size() || delimiter(text[at + 2]);
        return startsValue && endsValue;
    };
    const char* data = text.data();
    const std::size_t n = text.size();
    std::size_t at = 0;
#if defined(__SSE2__)
    // Sixteen places at a time: a search for "-" alone stops at every hyphen of every id in a document.
    const __m128i minus = _mm_set1_epi8('-');
    const __m128i zero = _mm_set1_epi8('0');
    for (; at + 17 <= n; at += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 1));
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, minus), _mm_cmpeq_epi8(next, zero))));
        for (; mask != 0; mask &= mask - 1) {
            if (isValue(at + static_cast<std::size_t>(__builtin_ctz(mask))))
                return true;
        }
    }
#endif
    for (; at + 1 < n; ++at) {
        if (data[at] == '-' && data[at + 1] == '0' && isValue(at))
            return true;
    }
    return false;
}

Value toValue(simdjson::dom::element element);

Value toValue(simdjson::dom::object object)
{
    Value map = Value::object();
    // The map's entries as the plain list it is: its own insertion looks every key up.
    auto& entries = static_cast<Value::object_t::Container&>(map.get_ref<Value::object_t&>());
    // `places` views the keys held by `entries`: the list must never move them, so it gets room for every field
    // at once (a short key lives inside its string object, which a reallocation moves).
    entries.reserve(object.size());
    // A repeated key keeps its first place and takes the last value, as the JSON library reads it.
    std::unordered_map<std::string_view, std::size_t> places;
    constexpr std::size_t kScanned = 16;
    for (const auto field : object) {
        Value value = toValue(field.value);
        std::size_t found = entries.size();
        if (entries.size() < kScanned) {
            for (std::size_t i = 0; i < entries.size(); ++i) {
                if (entries[i].first == field.key) {
                    found = i;
                    break;
                }
            }
        } else {
            if (places.empty()) {
                for (std::size_t i = 0; i < entries.size(); ++i)
                    places.emplace(entries[i].first, i);
            }
            auto place = places.find(field.key);
            if (place != places.end())
                found = place->second;
        }
        if (found < entries.size()) {
            entries[found].second = std::move(value);
            continue;
        }
        entries.emplace_back(std::string(field.key), std::move(value));
        if (!places.empty())
            places.emplace(entries.back().first, entries.size() - 1);
    }
    return map;
}

Value toValue(simdjson::dom::element element)
{
    switch (element.type()) {
    case simdjson::dom::element_type::NULL_VALUE:
        return Value(nullptr);
    case simdjson::dom::element_type::BOOL:
        return Value(element.get_bool().value_unsafe());
    case simdjson::dom::element_type::INT64: {
        const std::int64_t number = element.get_int64().value_unsafe();
        // The JSON library reads numbers without a sign as unsigned integers.
        if (number >= 0)
            return Value(static_cast<std::uint64_t>(number));
        return Value(number);
    }
    case simdjson::dom::element_type::UINT64:
        return Value(element.get_uint64().value_unsafe());
    case simdjson::dom::element_type::DOUBLE:
        return Value(element.get_double().value_unsafe());
    case simdjson::dom::element_type::STRING: {
        const std::string_view text = element.get_string().value_unsafe();
        if (text.size() < kLargeBuffer)
            return Value(std::string(text));
        std::string large;
        large.reserve(text.size());
        adviseHugePages(large.data(), text.size());
        large.assign(text);
        return Value(std::move(large));
    }
    case simdjson::dom::element_type::ARRAY: {
        Value list = Value::array();
        auto& elements = list.get_ref<Value::array_t&>();
        const simdjson::dom::array array = element.get_array().value_unsafe();
        elements.reserve(array.size());
        for (const auto child : array)
            elements.push_back(toValue(child));
        return list;
    }
    case simdjson::dom::element_type::OBJECT:
        return toValue(element.get_object().value_unsafe());
    }
    return Value();
}

} // namespace

struct ParsedJson::Impl {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
};

ParsedJson::ParsedJson(const std::string& text)
    : ParsedJson(text, text.capacity() - text.size() >= kPadding)
{
}

ParsedJson::ParsedJson(std::string_view text, bool padded)
{
    auto impl = std::make_unique<Impl>();
    // A parser per text: its buffers are as large as the text and go with it.
    auto& parser = impl->parser;
    if (text.size() >= kLargeBuffer && parser.allocate(text.size()) == simdjson::SUCCESS) {
        // The parser's own buffers, sized from the text (see simdjson's document::allocate).
        adviseHugePages(parser.doc.tape.get(), (text.size() + 3) * sizeof(std::uint64_t));
        adviseHugePages(parser.doc.string_buf.get(), 5 * text.size() / 3);
        adviseHugePages(parser.implementation->structural_indexes.get(), text.size() * sizeof(std::uint32_t));
    }
    if (parser.parse(text.data(), text.size(), !padded).get(impl->root) != simdjson::SUCCESS)
        return;
    if (holdsNegativeZeroInteger(text))
        return;
    _impl = std::move(impl);
}

ParsedJson::~ParsedJson() = default;

Value ParsedJson::value() const
{
    return toValue(_impl->root);
}

bool ParsedJson::isMapWithLists(std::initializer_list<std::string_view> keys) const
{
    simdjson::dom::object object;
    if (!_impl || _impl->root.get_object().get(object) != simdjson::SUCCESS)
        return false;
    for (const auto key : keys) {
        std::size_t count = 0;
        for (const auto field : object) {
            if (field.key != key)
                continue;
            if (!field.value.is_array())
                return false;
            ++count;
        }
        if (count != 1)
            return false;
    }
    return true;
}

Value valueOfElement(const simdjson::dom::element& element)
{
    return toValue(element);
}

void ParsedJson::forEachElementInList(
    std::string_view key, const std::function<void(const simdjson::dom::element&)>& visit) const
{
    const simdjson::dom::object object = _impl->root.get_object().value_unsafe();
    for (const auto field : object) {
        if (field.key != key)
            continue;
        const simdjson::dom::array list = field.value.get_array().value_unsafe();
        for (const auto element : list)
            visit(element);
        return;
    }
}

void ParsedJson::forEachInList(std::string_view key, const std::function<void(Value&&)>& visit) const
{
    const simdjson::dom::object object = _impl->root.get_object().value_unsafe();
    for (const auto field : object) {
        if (field.key != key)
            continue;
        const simdjson::dom::array list = field.value.get_array().value_unsafe();
        for (const auto element : list)
            visit(toValue(element));
        return;
    }
}

bool jsonNestsDeeperThan(std::string_view text, int limit)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > limit)
                return true;
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

namespace {

// The parser's message quotes the token it was reading, which for a cut-off file is the rest of the file: megabytes
// of text that may hold a key. The failure keeps the reason and the position only.
[[noreturn]] void throwWithoutExcerpt(const Value::parse_error& error)
{
    std::string reason = error.what();
    if (const auto colon = reason.find(": "); colon != std::string::npos)
        reason.erase(0, colon + 2);
    if (const auto lastRead = reason.find("; last read:"); lastRead != std::string::npos) {
        const auto expected = reason.rfind("; expected");
        reason = reason.substr(0, lastRead)
            + (expected != std::string::npos && expected > lastRead ? reason.substr(expected) : std::string());
    }
    constexpr std::size_t kLongest = 200;
    if (reason.size() > kLongest) {
        std::size_t cut = kLongest;
        while (cut > 0 && (static_cast<unsigned char>(reason[cut]) & 0xC0) == 0x80)
            --cut;
        reason = reason.substr(0, cut) + "…";
    }
    throw Value::parse_error::create(error.id, error.byte, reason, nullptr);
}

} // namespace

Value parseForeignJson(std::string_view text)
{
    if (jsonNestsDeeperThan(text))
        throw Value::parse_error::create(
            101, 0, "nesting deeper than " + std::to_string(kMaxJsonNesting) + " levels", nullptr);
    try {
        return Value::parse(text.begin(), text.end());
    } catch (const Value::parse_error& error) {
        throwWithoutExcerpt(error);
    }
}

Value parseJsonText(std::string&& text)
{
    std::string owned = std::move(text);
    const ParsedJson parsed(owned);
    if (!parsed.ok())
        return parseForeignJson(owned);
    // The parser holds its own copy of every text; the input is not needed while the Value is built.
    std::string().swap(owned);
    return parsed.value();
}

Value readJsonFile(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    const qint64 size = file.open(QIODevice::ReadOnly) ? file.size() : 0;
    // Mapped, the file is read from the system's cache without a copy; the reader may look up to kPadding bytes
    // past the end, which the mapping's last page must then hold.
    const qint64 page = 4096;
    const bool padded = size % page != 0 && page - size % page >= static_cast<qint64>(ParsedJson::kPadding);
    uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
    if (!mapped)
        return parseJsonText(readTextFile(path));
    const std::string_view text(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(size));
    const ParsedJson parsed(text, padded);
    if (!parsed.ok())
        return parseForeignJson(text);
    file.unmap(mapped);
    return parsed.value();
}

Value parseJsonText(const std::string& text)
{
    const ParsedJson parsed(text);
    return parsed.ok() ? parsed.value() : parseForeignJson(text);
}

} // namespace tarnis
