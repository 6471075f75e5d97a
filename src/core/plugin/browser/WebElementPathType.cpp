/*
 * Classifies an element path by its text alone and names the two classes. Detection trims the
 * path, refuses a blank one and then looks for marks of XPath syntax; text without any of them is
 * taken as a CSS selector.
 */
#include "plugin/browser/WebElementPathType.h"

#include "common/Failure.h"

#include <QRegularExpression>
#include <QString>

namespace tarnis {

namespace WebElementPathTypes {

const char* value(WebElementPathType type)
{
    return type == WebElementPathType::typeXPath ? "xpath" : "selector";
}

const char* label(WebElementPathType type)
{
    return type == WebElementPathType::typeXPath ? "XPath" : "CSS选择器";
}

} // namespace WebElementPathTypes

WebElementPathType detectHtmlPathType(std::string_view path)
{
    // Trimming comes first because the slash pattern is anchored at the start: "  //div" must
    // still count as XPath.
    const QString trimmed = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())).trimmed();
    if (trimmed.isEmpty())
        throw Failure("Path cannot be empty");

    static const QRegularExpression kXPathMarks[] = {
        QRegularExpression(QStringLiteral(R"(^(\/\/|\/))")),
        QRegularExpression(QStringLiteral(R"(\b(ancestor|ancestor-or-self|attribute|child|descendant|)"
                                          R"(descendant-or-self|following|following-sibling|namespace|parent|)"
                                          R"(preceding|preceding-sibling|self)::)")),
        QRegularExpression(QStringLiteral(R"(\[@\w)")),
        // A name right after ":" is a CSS pseudo-class such as ":not(", not an XPath function.
        QRegularExpression(
            QStringLiteral(R"((?<!:)\b(contains|starts-with|ends-with|text|count|position|last|not)\s*\()")),
    };
    // One match is enough, so "li/text()" is XPath through its function call, while "div.item > a"
    // matches nothing and falls through to the selector.
    for (const auto& mark : kXPathMarks) {
        if (mark.match(trimmed).hasMatch())
            return WebElementPathType::typeXPath;
    }
    return WebElementPathType::typeSelector;
}

} // namespace tarnis
