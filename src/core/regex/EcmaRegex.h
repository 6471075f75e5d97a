#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnis {

struct EcmaRegexOptions {
    bool ignoreCase = false;
    bool multiLine = false;
    bool dotAll = false;
    // Code points instead of UTF-16 code units; \u{...} and \p{...} escapes.
    bool unicode = false;
};

// The texts of a search's matches, kept together: one buffer and one table for all of them rather than a string per
// group, which would cost more than the matching itself on a page with many matches.
struct EcmaMatchTexts {
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    std::string bytes;
    // Per group: its offset into `bytes` and its length; `none` as the offset for a group that took no part.
    std::vector<std::size_t> spans;

    void add(std::string_view text)
    {
        spans.push_back(bytes.size());
        spans.push_back(text.size());
        bytes.append(text);
    }
    void addNone()
    {
        spans.push_back(none);
        spans.push_back(0);
    }
    std::size_t groupsSoFar() const { return spans.size() / 2; }
};

// The groups of one match: [0] is the whole match, [n] capture group n, nothing for a group that took no part. The
// texts live as long as a match of the same search does.
class EcmaGroups {
public:
    EcmaGroups() = default;
    EcmaGroups(std::shared_ptr<const EcmaMatchTexts> texts, std::size_t first, std::size_t count)
        : _texts(std::move(texts)), _first(first), _count(count)
    {
    }

    std::size_t size() const { return _count; }
    bool empty() const { return _count == 0; }
    std::optional<std::string_view> operator[](std::size_t group) const
    {
        const std::size_t at = 2 * (_first + group);
        const std::size_t offset = _texts->spans[at];
        if (offset == EcmaMatchTexts::none)
            return std::nullopt;
        return std::string_view(_texts->bytes).substr(offset, _texts->spans[at + 1]);
    }
    // As operator[], failing past the last group.
    std::optional<std::string_view> at(std::size_t group) const;
    std::optional<std::string_view> front() const { return (*this)[0]; }

    class Iterator {
    public:
        Iterator(const EcmaGroups* groups, std::size_t at) : _groups(groups), _at(at) { }
        std::optional<std::string_view> operator*() const { return (*_groups)[_at]; }
        Iterator& operator++()
        {
            ++_at;
            return *this;
        }
        bool operator==(const Iterator& other) const { return _at == other._at; }

    private:
        const EcmaGroups* _groups;
        std::size_t _at;
    };
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, _count}; }

    friend bool operator==(const EcmaGroups& a, const EcmaGroups& b)
    {
        if (a._count != b._count)
            return false;
        for (std::size_t g = 0; g < a._count; ++g) {
            if (a[g] != b[g])
                return false;
        }
        return true;
    }

private:
    std::shared_ptr<const EcmaMatchTexts> _texts;
    std::size_t _first = 0;
    std::size_t _count = 0;
};

// One match. Offsets count UTF-16 code units, as ECMAScript's indices do.
struct EcmaMatch {
    std::size_t index = 0;
    std::size_t end = 0;
    EcmaGroups groups;

    std::string_view text() const { return *groups.front(); }
};

// An ECMAScript regular expression, run by SpiderMonkey's engine (version 102), so the answers are a browser's:
// lookbehind of any length, group names beyond ASCII, captures reset on each repetition, ECMAScript's case
// folding. The language is ECMAScript 2022's; later additions (duplicate group names in alternatives, inline
// modifiers such as (?i:...)) are refused as invalid. Compiled once per pattern and options (a small cache is
// shared by all instances). Texts are UTF-8; matching runs over their UTF-16 code units as ECMAScript does. Simple
// patterns (see EcmaMatcher) are matched by our own matcher on the UTF-8 bytes, with the same answers but without
// the engine's cost per match; it leaves to the engine what it cannot answer. Use it on the main thread only: the
// engine lives on the thread that first needs it.
//
// Failures: a pattern that is not valid fails on construction with "正则表达式错误: <reason>（位置 <offset>）"
// (the offset in UTF-16 code units); a scan that runs away (over a second, plus a tenth per million characters, or
// out of backtracking stack) fails with "正则表达式匹配超出限制..." instead of reporting no match.
class EcmaRegex final {
public:
    explicit EcmaRegex(const std::string& pattern, EcmaRegexOptions options = {});

    const std::string& pattern() const { return _pattern; }
    // Number of capture groups, not counting the whole match.
    std::size_t groupCount() const;
    // The name of capture group `group` (from 1) in UTF-8 with escapes resolved, empty for a group without one.
    const std::string& groupName(std::size_t group) const;
    // The group of that name.
    std::optional<std::size_t> groupNumber(std::string_view name) const;

    std::optional<EcmaMatch> firstMatch(const std::string& subject) const;
    // Every match from left to right, as a global search finds them: after an empty match the search goes on one
    // character further.
    std::vector<EcmaMatch> allMatches(const std::string& subject) const;
    bool hasMatch(const std::string& subject) const { return firstMatch(subject).has_value(); }

    // Whether searches run through our own matcher (patterns of a simple subset, see EcmaMatcher) before the engine.
    bool hasOwnMatcher() const;
    // allMatches() as the engine alone answers it: the reference our own matcher is held to.
    std::vector<EcmaMatch> allMatchesByEngine(const std::string& subject) const;

    struct Compiled;

private:
    std::vector<EcmaMatch> _search(const std::string& subject, bool global, bool ownMatcher = true) const;

    std::string _pattern;
    std::shared_ptr<const Compiled> _compiled;
};

} // namespace tarnis
