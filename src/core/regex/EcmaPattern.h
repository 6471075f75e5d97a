#pragma once

#include <QString>

#include <string>
#include <vector>

// Rewrites ECMAScript regular-expression syntax into PCRE2 syntax with ECMAScript's meaning. EcmaRegex matches with
// SpiderMonkey and uses the translation only to explain a refused pattern: it names the fault where it starts.
// PCRE2 differs from ECMAScript where a plain pass-through would go wrong:
// - \d \w \b and their negations are ASCII-only in ECMAScript, while Unicode case folding needs PCRE2_UCP, which
//   would widen them; they become explicit ASCII classes.
// - \s is ECMAScript's fixed set of white space (with U+00A0, U+3000, U+FEFF); \v is U+000B, not a class.
// - `.`, and `^` `$` under multiLine, use ECMAScript's four line terminators (\n \r \u2028 \u2029) only.
// - Escapes that ECMAScript does not define (\A \z \Q \h \K ...) are the letter itself, as in ECMAScript's
//   non-Unicode mode; \xHH, \uHHHH, \u{...} (unicode), \cX and legacy octal escapes are spelled out.
// - Constructs that ECMAScript refuses but PCRE2 would take (possessive quantifiers, (*VERB), inline flags, atomic
//   groups) are refused.
namespace tarnis::EcmaPattern {

struct Translation {
    QString pcre2;
    // For each code unit of `pcre2`, the offset in the original pattern it came from.
    std::vector<qsizetype> origins;
    // Non-empty when the pattern is not valid ECMAScript; `errorOffset` in the original pattern.
    std::string error;
    qsizetype errorOffset = 0;
};

Translation toPcre2(const QString& pattern, bool unicode, bool multiLine, bool dotAll);

} // namespace tarnis::EcmaPattern
