#pragma once

#include "json/Value.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace simdjson::dom {
class element;
} // namespace simdjson::dom

namespace tarnis {

// Compact JSON text of values, byte for byte what `Value::dump(-1, ' ', false, utf8Errors)` writes (the same number
// forms and escapes), several times faster, for the stores. Text that is not valid UTF-8 is written by the JSON
// library itself, so it fails or is replaced exactly as there.
class JsonTextWriter final {
public:
    using Sink = std::function<void(std::string_view)>;

    // Without a sink the text collects in `text()`; with one, it is handed on in pieces of about `chunkBytes`.
    explicit JsonTextWriter(Value::error_handler_t utf8Errors = Value::error_handler_t::strict, Sink sink = {},
        std::size_t chunkBytes = std::size_t(1) << 20);

    void value(const Value& value);
    void string(std::string_view text);
    void number(double value);
    void integer(std::int64_t value);
    // Text that is already JSON: punctuation and keys known to need no escape.
    void raw(std::string_view json) { _out.append(json); }

    // While the tree passed to `value` holds `placeholder`, `text` is written in its place: large texts are not
    // copied into the tree only to be written.
    void substitute(const Value* placeholder, std::string_view text);

    // Hands what is left to the sink.
    void flush();
    std::string& text() { return _out; }

private:
    void _write(const Value& value);
    void _reserve(std::size_t more);
    void _flushIfFull();

    std::string _out;
    Value::error_handler_t _utf8Errors;
    Sink _sink;
    std::size_t _chunkBytes;
    std::vector<std::pair<const Value*, std::string_view>> _substitutes;
};

// The compact text of a value, as `Value::dump(-1, ' ', false, utf8Errors)` gives it.
std::string toJsonText(const Value& value, Value::error_handler_t utf8Errors = Value::error_handler_t::strict);

// A JSON text read once, whose parts are made into Values on demand, so that a large document need never exist as
// one tree. The Values are what `Value::parse` gives (integers, unsigned integers and decimals alike; a repeated key
// keeps its first place and its last value). Text it does not take (an error, or forms only the JSON library reads
// its own way) leaves it not `ok()`: the caller then reads the text with `Value::parse`, errors and all.
class ParsedJson final {
public:
    // Enough spare capacity after the text (`kPadding`) saves copying it.
    explicit ParsedJson(const std::string& text);
    // `padded`: at least `kPadding` readable bytes follow the text (otherwise it is copied).
    ParsedJson(std::string_view text, bool padded);
    ~ParsedJson();
    ParsedJson(const ParsedJson&) = delete;
    ParsedJson& operator=(const ParsedJson&) = delete;

    static constexpr std::size_t kPadding = 64;

    bool ok() const { return _impl != nullptr; }
    // The whole text as one Value.
    Value value() const;
    // True when the text is a map that holds every one of `keys` once, each with a list.
    bool isMapWithLists(std::initializer_list<std::string_view> keys) const;
    // Each element of the list under `key` of the top map, in order.
    void forEachInList(std::string_view key, const std::function<void(Value&&)>& visit) const;
    // The same, handing on the parsed elements themselves, for readers that take what they need without first
    // building a Value of each.
    void forEachElementInList(
        std::string_view key, const std::function<void(const simdjson::dom::element&)>& visit) const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

// The Value of one element of a parsed text, as `ParsedJson::value` builds it.
Value valueOfElement(const simdjson::dom::element& element);

// `Value::parse` of a file's text (read as `readTextFile` reads it, with its failures), faster for large files.
Value readJsonFile(const std::string& path);

// `Value::parse(text)`, faster for large texts. The text is released once read, before the Value is built.
Value parseJsonText(std::string&& text);
Value parseJsonText(const std::string& text);

// Deeper nesting than this is refused in text from outside: writing, comparing and converting a value walk it
// recursively, and a hostile reply nesting 100,000 levels would overflow the stack there. Far above what any real
// document or reply holds, well within a thread's stack.
constexpr int kMaxJsonNesting = 5000;

// Whether arrays and objects in `text` nest deeper than `limit` (strings are skipped; the text need not be valid).
bool jsonNestsDeeperThan(std::string_view text, int limit = kMaxJsonNesting);

// `Value::parse` for text from outside: too deep a nesting is a parse error like any other.
Value parseForeignJson(std::string_view text);

} // namespace tarnis
