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

// The capture groups' names, and the pattern with every name replaced by an ASCII stand-in. A group name may be
// written with a code point beyond U+FFFF, as itself, as a \u escape of a surrogate pair or as \u{...} (in either
// mode); SpiderMonkey refuses such names outside unicode mode, so it is given the stand-ins instead.
struct GroupNames {
    // For each capture group in order, its name with escapes resolved; empty for a group without one.
    std::vector<QString> names;
    // Where each distinct defined name starts in the pattern, in order of first definition.
    std::vector<std::pair<QString, qsizetype>> defined;
    // True when some name (or reference) holds a surrogate or a \u{...} escape.
    bool beyondBmp = false;
    // False when a name is not closed or an escape in it is malformed: the pattern is left as it is.
    bool wellFormed = true;
    // The pattern with the n-th distinct defined name replaced by "gn" in its definitions and references (a
    // reference to a name defined nowhere by "gx"), and for each code unit, the offset in the pattern it came from.
    // Every name is replaced, so the stand-ins meet no other name; PCRE2 takes them too.
    QString renamed;
    std::vector<qsizetype> origins;
};

GroupNames groupNames(const QString& pattern);

} // namespace tarnis::EcmaPattern
