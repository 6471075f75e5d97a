#pragma once

#include "regex/EcmaRegex.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QString;

namespace tarnis {

// Our own matcher for a small subset of patterns, where the engine's per-match cost (a result object per match, the
// subject copied into UTF-16) would dominate. It works on the UTF-8 bytes and gives exactly the engine's answers.
// The subset: literals, the escapes \d \w \s \t \n \r \v \f \0 \xHH \uHHHH and escaped syntax characters, `.`,
// character classes (negated too) of those, greedy and lazy quantifiers on one such atom, capturing (also named) and
// non-capturing groups that are neither quantified nor hold an alternative, and ^ $ \b \B. Flags m, s and u are
// taken; i only outside unicode mode and with ASCII letters alone, whose case is then all that folds.
// Anything else (alternatives, lookaround, back references, quantified groups, property escapes) stays with the
// engine, decided once per pattern.
class EcmaMatcher final {
public:
    // Nothing when the pattern (as the engine reads it: UTF-16, already found valid) is outside the subset.
    static std::unique_ptr<const EcmaMatcher> compile(const QString& pattern, const EcmaRegexOptions& options);
    ~EcmaMatcher();

    // Capture groups, not counting the whole match.
    std::size_t groupCount() const;

    // The matches as EcmaRegex gives them, or nothing when this subject has to go to the engine: malformed UTF-8 or
    // a leading byte order mark (the engine sees them decoded otherwise), outside unicode mode a match that could
    // start or end inside a surrogate pair, or backtracking that runs long (the engine's limits then apply).
    std::optional<std::vector<EcmaMatch>> search(const std::string& subject, bool global) const;

    struct Program;

private:
    explicit EcmaMatcher(std::unique_ptr<Program> program);

    std::unique_ptr<Program> _program;
};

} // namespace tarnis
