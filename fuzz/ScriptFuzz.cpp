// Targets for pattern and script text: the translation of ECMAScript patterns with the engine that runs them, and
// the browser scripts with user text inserted.

#include "FuzzTargets.h"

#include "regex/EcmaPattern.h"
#include "regex/EcmaRegex.h"
#include "regex/EcmaScript.h"
#include "common/Failure.h"
#include "json/Value.h"
#include "plugin/browser/JsCodeGenerator.h"

#include <QString>

#include <utility>

namespace tarnis::fuzz {

namespace {

// Stands in for the page: every element lookup and every value written is logged, and the script's completion is
// the log. The element's tag decides which branch of the value-setting script runs.
constexpr std::string_view kPage = R"js(
var __log = [];
var __tag = 'INPUT';
var window = globalThis;
var XPathResult = { FIRST_ORDERED_NODE_TYPE: 9 };
function Event() {}
function MouseEvent() {}
function setTimeout() { return 1; }
function setInterval() { return 1; }
function clearInterval() {}
var __element = {
  get tagName() { return __tag; },
  get isContentEditable() { return __tag === 'DIV'; },
  focus() {}, click() {}, dispatchEvent() { return true; },
  get value() { return 'v'; }, set value(v) { __log.push(['value', v]); },
  get innerHTML() { return 'h'; }, set innerHTML(v) { __log.push(['innerHTML', v]); },
  get textContent() { return 't'; }, set textContent(v) { __log.push(['textContent', v]); },
  innerText: 'i', outerHTML: 'o',
};
var document = {
  querySelector(s) { __log.push(['selector', s]); return __element; },
  evaluate(s, node, resolver, type, result) { __log.push(['xpath', s]); return { singleNodeValue: __element }; },
};
)js";

// The log of one generated script run against the stand-in page.
Value runOnPage(const std::string& tag, const std::string& script)
{
    std::string source(kPage);
    source += "__tag = '" + tag + "';\n";
    source += script;
    source += "\n;JSON.stringify(__log)";
    std::string log;
    try {
        log = EcmaScript::evaluateToText(source);
    } catch (const Failure& error) {
        fail("a generated script does not run: " + error.text() + "\n" + script);
    }
    return Value::parse(log);
}

} // namespace

int fuzzEcmaPattern(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte holds the flags, the rest is the pattern.
    EcmaRegexOptions options;
    options.ignoreCase = data[0] & 1;
    options.multiLine = data[0] & 2;
    options.dotAll = data[0] & 4;
    options.unicode = data[0] & 8;
    const std::string pattern = inputText(data + 1, size - 1);
    const QString source = QString::fromUtf8(pattern);

    const auto translation = EcmaPattern::toPcre2(source, options.unicode, options.multiLine, options.dotAll);
    check(translation.origins.size() == static_cast<std::size_t>(translation.pcre2.size()),
        "the translation does not say where each of its code units came from");
    for (const auto origin : translation.origins)
        check(origin >= 0 && origin <= source.size(), "the translation points outside the pattern");
    if (!translation.error.empty())
        check(translation.errorOffset >= 0 && translation.errorOffset <= source.size(),
            "the translation's fault lies outside the pattern");

    std::optional<EcmaRegex> regex;
    try {
        regex.emplace(pattern, options);
    } catch (const Failure&) {
        return 0;
    }
    // Subjects that give the pattern something to match: its own text, and a mix of classes and line ends.
    for (const std::string& subject : {pattern, std::string("aB1 _\n\r\xE2\x80\xA8x\xF0\x9F\x98\x80y-Zz09")}) {
        const std::size_t length = utf16Length(subject);
        try {
            const auto matches = regex->allMatches(subject);
            for (const auto& match : matches) {
                check(match.index <= match.end && match.end <= length, "a match lies outside the subject");
                check(match.groups.size() == regex->groupCount() + 1, "a match has another number of groups");
                check(match.groups.front().has_value(), "a match has no text");
            }
            // Our own matcher answers as the engine does, match for match.
            if (regex->hasOwnMatcher()) {
                const auto engine = regex->allMatchesByEngine(subject);
                check(matches.size() == engine.size(), "our matcher finds another number of matches than the engine");
                for (std::size_t i = 0; i < matches.size() && i < engine.size(); ++i) {
                    check(matches[i].index == engine[i].index && matches[i].end == engine[i].end
                            && matches[i].groups == engine[i].groups,
                        "our matcher's match differs from the engine's");
                }
            }
        } catch (const Failure&) {
            // Runaway backtracking is reported as such.
        }
    }
    return 0;
}

int fuzzBrowserScript(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the path syntax, the waiting and the content read; the path and the value follow,
    // split at the first 0xFF byte. Stored texts are UTF-8, so bytes that do not decode become U+FFFD.
    const std::uint8_t choice = data[0];
    const std::string rest = inputText(data + 1, size - 1);
    const std::size_t split = rest.find('\xFF');
    const std::string path = QString::fromUtf8(rest.substr(0, split)).toStdString();
    const std::string value
        = split == std::string::npos ? std::string() : QString::fromUtf8(rest.substr(split + 1)).toStdString();
    const auto pathType = choice & 1 ? WebElementPathType::typeXPath : WebElementPathType::typeSelector;
    const bool waitAjax = choice & 2;
    const auto contentType = static_cast<HtmlContentType>((choice >> 2) % 3);
    const std::int64_t seconds = static_cast<std::int8_t>(choice) * 1000003LL;

    // Each script must hand the page exactly the texts inserted into it, each as one string.
    const Value lookup = Value::array({pathType == WebElementPathType::typeXPath ? "xpath" : "selector", path});
    const Value lookupOnly = Value::array({lookup});
    check(runOnPage("A", JsCodeGenerator::genClickElementCode(path, pathType, waitAjax)) == lookupOnly,
        "the click script does not look up the path as inserted");
    check(runOnPage("INPUT", JsCodeGenerator::genGetElementValueCode(path, pathType)) == lookupOnly,
        "the value-reading script does not look up the path as inserted");
    check(runOnPage("INPUT", JsCodeGenerator::genWaitingElementCode(path, pathType, seconds)) == lookupOnly,
        "the waiting script does not look up the path as inserted");
    check(runOnPage("DIV", JsCodeGenerator::genContentScrapingCode(contentType, path, pathType)) == lookupOnly,
        "the content script does not look up the path as inserted");
    const std::string setter = JsCodeGenerator::genSetElementValueCode(path, pathType, value);
    constexpr std::pair<const char*, const char*> kWrites[] = {
        {"INPUT", "value"}, {"DIV", "innerHTML"}, {"P", "textContent"}};
    for (const auto& [tag, property] : kWrites) {
        check(runOnPage(tag, setter) == Value::array({lookup, Value::array({property, value})}),
            "the value-setting script does not write the value as inserted");
    }
    return 0;
}

} // namespace tarnis::fuzz
