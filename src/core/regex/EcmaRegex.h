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

// One match. Offsets count UTF-16 code units, as ECMAScript's indices do.
struct EcmaMatch {
    std::size_t index = 0;
    std::size_t end = 0;
    // groups[0] is the whole match, groups[n] capture group n; a group that took no part in the match is nothing.
    std::vector<std::optional<std::string>> groups;

    const std::string& text() const { return *groups.front(); }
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
