/*
 * Searches a text with a regular expression and rebuilds each match from a template. A run checks
 * the expression, the source text and the template, then passes the two texts to extract, which
 * calls recompose for each match and wraps the string in an object keyed by the output field's
 * name. The output parameter's type decides whether the whole list or just its first entry is
 * published.
 */
#include "node/WorkflowNodeRegex.h"

#include "common/BlankText.h"
#include "regex/EcmaRegex.h"
#include "common/Failure.h"

#include <algorithm>
#include <cctype>

#include "json/JsonReaders.h"
#include "json/JsonText.h"
#include "workflow/param/WorkflowValueConfigUserInput.h"

namespace tarnis {

namespace {

WorkflowParamPtr textParam(const char* name)
{
    return std::make_shared<WorkflowParam>(
        name, DataType::typeString, ParamOptions {.valueConfig = std::make_shared<WorkflowValueConfigUserInput>()});
}

} // namespace

WorkflowNodeRegex::WorkflowNodeRegex(NodeParts parts)
    : WorkflowNode(WorkflowNodeType::regex, std::move(parts))
{
}

Value WorkflowNodeRegex::toJson() const
{
    Value map = WorkflowNode::toJson();
    map["format"] = format ? Value(*format) : Value();
    return map;
}

void WorkflowNodeRegex::writeJson(JsonTextWriter& out) const
{
    // The key is appended by hand after the node's common keys, hence the leading comma; name and
    // null handling must stay in step with toJson.
    writeNodeJson(out, [&](JsonTextWriter&) {
        out.raw(",\"format\":");
        if (format)
            out.string(*format);
        else
            out.raw("null");
    });
}

std::shared_ptr<WorkflowNodeRegex> WorkflowNodeRegex::fromJson(const Value& map)
{
    auto node = make<WorkflowNodeRegex>(normalNodeFromJson(map));
    node->format = checkString(field(map, "format"));
    return node;
}

WorkflowParamPtr WorkflowNodeRegex::source()
{
    return ensureSubParam(inputParam(), "source", [] { return textParam("source"); });
}

WorkflowParamPtr WorkflowNodeRegex::regex()
{
    return ensureSubParam(inputParam(), "regex", [] { return textParam("regex"); });
}

WorkflowParamPtr WorkflowNodeRegex::outField()
{
    // The first sub-parameter counts whatever it is called, so renaming it changes the key in the
    // results and adds no second field.
    const auto output = outputParam();
    if (output->subParams().empty())
        output->addSubParam(textParam("result"));
    return output->subParams().front();
}

void WorkflowNodeRegex::buildDefaultParam()
{
    source();
    regex();
    outField();
}

void WorkflowNodeRegex::setOutputParamValueType(bool isArray, DataType fieldType)
{
    // Without isArray the field type is not consulted. With it, typeInteger becomes
    // typeArrayInteger, for example.
    DataType type = DataType::typeObject;
    if (isArray) {
        switch (fieldType) {
        case DataType::typeNumber:
            type = DataType::typeArrayNumber;
            break;
        case DataType::typeInteger:
            type = DataType::typeArrayInteger;
            break;
        case DataType::typeString:
            type = DataType::typeArrayString;
            break;
        default:
            type = fieldType;
            break;
        }
    }
    outputParam()->valueType = type;
}

} // namespace tarnis

namespace tarnis {

namespace {

// Replaces every "$n" of the template by capture group n of the match.
std::string recompose(const std::string& format, const EcmaMatch& match, std::size_t groupCount)
{
    std::string out;
    out.reserve(format.size());
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        // A "$" at the end or before a non-digit is plain text: "5$" and "$x" come out unchanged.
        if (c != '$' || i + 1 >= format.size() || !std::isdigit(static_cast<unsigned char>(format[i + 1]))) {
            out += c;
            continue;
        }
        // Takes as many digits as follow, so "$12" means group 12, not group 1 and then "2".
        std::size_t end = i + 1;
        while (end < format.size() && std::isdigit(static_cast<unsigned char>(format[end])))
            ++end;
        std::string digits = format.substr(i + 1, end - i - 1);
        // Strips leading zeros but keeps one digit: "007" becomes "7" and "00" becomes "0".
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
        // Nine digits fit even a 32-bit unsigned long; longer numbers skip stoul, which could
        // throw out_of_range instead of the ArgumentError below.
        const bool huge = digits.size() > 9;
        const std::size_t n = huge ? 0 : static_cast<std::size_t>(std::stoul(digits));
        // Groups count from 1, so "$0" is refused and does not stand for the whole match.
        if (huge || n < 1 || n > groupCount)
            throw ArgumentError("捕获组 " + digits + " 不存在，最大可用组是 " + std::to_string(groupCount));
        if (!match.groups[n])
            throw ArgumentError("捕获组 " + digits + " 没有匹配到内容");
        out += *match.groups[n];
        // Stops on the last digit because the loop adds one more: for "$12-" end is 3, i becomes
        // 2, and "-" is read next.
        i = end - 1;
    }
    return out;
}

} // namespace

void WorkflowNodeRegex::runStep()
{
    const Value& expression = regex()->runtimeValue;
    if (expression.is_null())
        throw Failure("缺少正则表达式");
    const Value& text = source()->runtimeValue;
    if (text.is_null() || isBlankText(textOf(text)))
        throw Failure("请指定提取源");
    if (!format || isBlankText(*format))
        throw Failure("重组模板必须填写");

    setOutputData(extract(textOf(expression), textOf(text)));
}

Value WorkflowNodeRegex::extract(const std::string& pattern, const std::string& text)
{
    const EcmaRegex compiled(pattern);
    const std::string fieldName = outField()->name;
    Value results = Value::array();
    for (const auto& match : compiled.allMatches(text)) {
        Value entry = Value::object();
        // A direct caller may have no template set; each entry then holds an empty string. A group
        // error in one match ends the call, even if only the first result is wanted.
        entry[fieldName] = recompose(format.value_or(""), match, compiled.groupCount());
        results.push_back(std::move(entry));
    }
    // With "(\d)", "a1b2", "$1" and field "result", an array type gives
    // [{"result":"1"},{"result":"2"}], other types {"result":"1"}. No match gives an empty array
    // or null.
    if (DataTypes::isArray(outputParam()->valueType))
        return results;
    return results.empty() ? Value() : results.front();
}

} // namespace tarnis
