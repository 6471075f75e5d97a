/*
 * Turns a workflow node into the short text its card shows, with one function per node kind. Where
 * a function needs fields of a kind's own class, it casts the base node first and returns an empty
 * face if the cast fails. The text is built from the node's current fields and parameters, and
 * `missing` is set to a notice when something needed is not there. The helpers at the top put
 * parameters into words and treat null pointers as unset, so the face functions can chain them
 * without checks of their own.
 */
#include "editors/NodeCardFaces.h"

#include "json/Value.h"
#include "llm/LLMModelConfig.h"
#include "llm/LLMModelConfigs.h"
#include "node/WorkflowNodeBrowser.h"
#include "node/WorkflowNodeCondition.h"
#include "node/WorkflowNodeLLM.h"
#include "node/WorkflowNodeOperation.h"
#include "node/WorkflowNodePlugin.h"
#include "node/WorkflowNodeRegex.h"
#include "node/WorkflowNodeStringConcatenation.h"
#include "node/WorkflowNodeTable.h"
#include "node/WorkflowNodeVar.h"
#include "plugin/PluginMethod.h"
#include "plugin/WorkflowPlugin.h"
#include "workflow/element/NodeSlot.h"
#include "workflow/element/WorkflowRunContext.h"
#include "workflow/param/WorkflowParam.h"
#include "workflow/param/WorkflowValueConfigDataset.h"
#include "workflow/param/WorkflowValueConfigNoteOutput.h"

#include <QStringList>

namespace tarnis::NodeCardFaces {

namespace {

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

// The text on one card line: line breaks inside it would push the rest off the card.
QString oneLine(QString value)
{
    // Each break character becomes its own space, so "a\r\nb" ends up with two spaces between the
    // letters.
    value.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return value;
}

// Two lines of a face; the painter breaks at the separator.
QString lines(const QString& first, const QString& second)
{
    // An empty part takes its line with it, so a face with one part has no blank line above or
    // below. Two empty parts give an empty string.
    if (first.isEmpty())
        return second;
    if (second.isEmpty())
        return first;
    return first + QChar(QChar::LineSeparator) + second;
}

// Where a parameter's value comes from (a node's output, a table field) or the value typed in; empty when unset.
QString paramInWords(const WorkflowParamPtr& param)
{
    if (!param)
        return {};
    // The pointer is borrowed from the parameter and may be null. A dynamic_cast of null gives
    // null, so an absent config falls through to the plain values below.
    const WorkflowValueConfig* config = param->valueConfig.get();
    if (const auto* source = dynamic_cast<const WorkflowValueConfigNoteOutput*>(config)) {
        // A node-output config without a source node counts as not set and falls through as well.
        if (source->sourceNodeId)
            return text(paramDisplayValue(*param, WorkflowRunContext::current()));
    }
    if (const auto* field = dynamic_cast<const WorkflowValueConfigDataset*>(config))
        return text(field->datasetName + "." + field->fieldName);
    // The runtime value goes before the typed one, but only if it has text: a runtime "" with "5"
    // typed in shows "5".
    if (!param->runtimeValue.is_null()) {
        const std::string shown = textOf(param->runtimeValue);
        if (!shown.empty())
            return oneLine(text(shown));
    }
    if (param->inputValue && !param->inputValue->empty())
        return oneLine(text(*param->inputValue));
    return {};
}

WorkflowParamPtr input(const WorkflowNode& node, std::string_view name)
{
    // Null when the node has no input root. paramInWords reads null as unset, so callers pass the
    // result straight on.
    return node.inputParam() ? node.inputParam()->subParamByName(name) : nullptr;
}

QString names(const WorkflowParamPtr& root)
{
    // A null root gives the same empty string as a root without parameters, which callers take as
    // nothing chosen. Parameters a and b give "a、b".
    QStringList shown;
    if (root) {
        for (const auto& param : root->subParams())
            shown << text(param->name);
    }
    return shown.join(QStringLiteral("、"));
}

bool blank(const std::optional<std::string>& value)
{
    // Text made only of spaces, tabs and line breaks counts as blank, because the search then
    // finds no other character. The null test has to come first, as the search reads through the
    // optional.
    return !value || value->find_first_not_of(" \t\r\n") == std::string::npos;
}

template <class Node>
const Node* as(const WorkflowNode& node)
{
    // The pointer form of the cast gives null for another kind, where the reference form would
    // throw. The result borrows the node and must not outlive it.
    return dynamic_cast<const Node*>(&node);
}

} // namespace

NodeCardFace plugin(const WorkflowNode& shown)
{
    const auto* node = as<WorkflowNodePlugin>(shown);
    if (!node)
        return {};
    // The flag is set before the early return, so a card without a method still carries it.
    NodeCardFace face {.outdated = node->isPluginMethodOld()};
    const auto method = node->method();
    // An id for which no method is found is treated like no id at all.
    if (!node->pluginMethodId || !method) {
        face.missing = QStringLiteral("未选择插件方法");
        return face;
    }
    const auto owner = node->plugin();
    const QString pluginName = owner ? text(owner->name().value_or("")) : QString();
    face.text = lines(pluginName, text(method->name.value_or("")));
    return face;
}

NodeCardFace browser(const WorkflowNode& shown)
{
    const auto* node = as<WorkflowNodeBrowser>(shown);
    if (!node)
        return {};
    NodeCardFace face {.outdated = node->isPluginMethodOld()};
    const auto method = node->method();
    if (!method) {
        face.missing = QStringLiteral("未选择浏览器方法");
        return face;
    }
    // Having a body string at all, even an empty one, picks the address face. Without one, the
    // face shows the method and its element.
    if (const auto address = node->bodyString()) {
        // Opening a page: the address is what matters.
        face.text = oneLine(text(*address));
        if (address->empty())
            face.missing = QStringLiteral("未填写网址");
        return face;
    }
    const QString element = paramInWords(input(*node, "elementPath"));
    face.text = lines(text(method->name.value_or("")), element);
    // The words are empty both for an unset path and for a node that has no such parameter. The
    // second lookup tells them apart, so a method without an element path gets no notice.
    if (input(*node, "elementPath") && element.isEmpty())
        face.missing = QStringLiteral("未选择元素");
    return face;
}

NodeCardFace table(const WorkflowNode& shown)
{
    const auto* node = as<WorkflowNodeTable>(shown);
    if (!node)
        return {};
    if (!node->tableId || node->tableId->empty())
        return {.missing = QStringLiteral("未选择数据表")};
    NodeCardFace face {.text = text(node->bodyString())};
    // An id is set at this point, but it may have no table name. The body text then stays and the
    // notice is added to it.
    if (!node->tableName())
        face.missing = QStringLiteral("数据表不存在");
    return face;
}

NodeCardFace variables(const WorkflowNode& shown)
{
    const auto* node = as<WorkflowNodeVar>(shown);
    if (!node)
        return {};
    const QString chosen = names(node->inputParam());
    NodeCardFace face {.text = text(VarOperations::label(node->operation)) + QStringLiteral("：") + chosen};
    if (chosen.isEmpty())
        face.missing = QStringLiteral("未选择变量");
    return face;
}

NodeCardFace condition(const WorkflowNode& shown)
{
    const auto* node = as<WorkflowNodeCondition>(shown);
    if (!node)
        return {};
    // One row per branch, "如果" first, "否则" last.
    NodeCardFace face;
    // A null slot gives a row with no summary, which is not the same as a row with an empty one.
    auto row = [&](const QString& label, const NodeSlotPtr& slot) {
        face.rows.push_back({label, slot ? std::optional(text(slot->snapshot())) : std::nullopt});
    };
    for (const auto& slot : node->outSlots) {
        // Each pass adds one row, so the rows are empty only on the first. Two slots give "如果" and
        // "否则如果", and the row after the loop adds "否则".
        row(face.rows.empty() ? QStringLiteral("如果") : QStringLiteral("否则如果"), slot);
        // One notice serves the whole node, however many branches lack comparisons. The else slot
        // is not in this loop, so it is not checked.
        if (!slot->expression || slot->expression->expressions.empty())
            face.missing = QStringLiteral("有分支未设置条件");
    }
    row(QStringLiteral("否则"), node->elseSlot());
    return face;
}

NodeCardFace objectMerge(const WorkflowNode& node)
{
    // No cast is needed, since the input parameters belong to the base node.
    const QString merged = names(node.inputParam());
    NodeCardFace face {.text = merged.isEmpty() ? QString() : QStringLiteral("合并：") + merged};
    if (merged.isEmpty())
        face.missing = QStringLiteral("未添加要合并的对象");
    return face;
}

NodeCardFace concatenation(const WorkflowNode& shown)
{
    const auto* node = as<WorkflowNodeStringConcatenation>(shown);
    if (!node)
        return {};
    NodeCardFace face {.text = oneLine(text(node->pattern.value_or("")))};
    if (blank(node->pattern))
        face.missing = QStringLiteral("未填写模板");
    return face;
}

NodeCardFace operation(const WorkflowNode& shown)
{
    const auto* node = as<WorkflowNodeOperation>(shown);
    if (!node)
        return {};
    // Indexed by the number of the operator, so the order must follow the enum. A new operator
    // needs its sign here too, or the lookup reads past the end.
    static const char* const kSigns[] = {"+", "−", "×", "÷"};
    const QString left = paramInWords(input(*node, "left"));
    const QString right = paramInWords(input(*node, "right"));
    const auto unset = QStringLiteral("?");
    // An unset operand shows as "?": with 3 on the left, nothing on the right and operator 0, the
    // text ends in "3 + ?".
    NodeCardFace face {.text = text(NumOperators::label(node->numOperator)) + QStringLiteral("：")
            + (left.isEmpty() ? unset : left) + QLatin1Char(' ')
            + QString::fromUtf8(kSigns[static_cast<int>(node->numOperator)]) + QLatin1Char(' ')
            + (right.isEmpty() ? unset : right)};
    if (left.isEmpty() || right.isEmpty())
        face.missing = QStringLiteral("运算数未设置");
    return face;
}

NodeCardFace llm(const WorkflowNode& shown)
{
    const auto* node = as<WorkflowNodeLLM>(shown);
    if (!node)
        return {};
    const auto config = node->llmConfigId ? LLMModelConfigs::instance().configWithId(*node->llmConfigId) : nullptr;
    NodeCardFace face {.text = lines(config ? text(config->name.value_or("")) : QString(),
                           oneLine(text(node->prompt.value_or(""))))};
    // Only one notice fits, so the prompt is checked once a model is found.
    if (!config)
        face.missing = QStringLiteral("未选择大模型");
    else if (blank(node->prompt))
        face.missing = QStringLiteral("未填写提示词");
    return face;
}

NodeCardFace userInput(const WorkflowNode&)
{
    return {.text = QStringLiteral("运行到此处时请用户输入")};
}

NodeCardFace regex(const WorkflowNode& shown)
{
    const auto* node = as<WorkflowNodeRegex>(shown);
    if (!node)
        return {};
    const QString pattern = paramInWords(input(*node, "regex"));
    const QString source = paramInWords(input(*node, "source"));
    // The slashes go only around a pattern that has text, so an unset one never shows as "//".
    NodeCardFace face {.text = lines(pattern.isEmpty() ? QString() : QLatin1Char('/') + pattern + QLatin1Char('/'),
                           source.isEmpty() ? QString() : QStringLiteral("来自 ") + source)};
    if (pattern.isEmpty())
        face.missing = QStringLiteral("未填写正则表达式");
    else if (source.isEmpty())
        face.missing = QStringLiteral("未设置来源文本");
    return face;
}

NodeCardFace waiting(const WorkflowNode& node)
{
    const QString duration = paramInWords(input(node, "duration"));
    // The duration is text, so the name of a source can stand in place of a number. A typed 500
    // gives "等待 500 毫秒".
    NodeCardFace face {.text = QStringLiteral("等待 %1 毫秒").arg(duration.isEmpty() ? QStringLiteral("?") : duration)};
    if (duration.isEmpty())
        face.missing = QStringLiteral("未设置等待时长");
    return face;
}

} // namespace tarnis::NodeCardFaces
