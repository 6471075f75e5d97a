/*
 * Fills a text template from the input parameter and publishes the result as text. A run works on
 * a copy of the template, while resolveVar does the same replacement for text given by a caller,
 * without publishing it.
 */
#include "node/WorkflowNodeStringConcatenation.h"

#include "common/Failure.h"

#include "json/JsonReaders.h"
#include "json/JsonText.h"
#include "node/ResolveVar.h"

namespace tarnis {

WorkflowNodeStringConcatenation::WorkflowNodeStringConcatenation(NodeParts parts)
    : WorkflowNode(WorkflowNodeType::strConcatenation, std::move(parts))
{
}

Value WorkflowNodeStringConcatenation::toJson() const
{
    Value map = WorkflowNode::toJson();
    map["pattern"] = pattern ? Value(*pattern) : Value();
    return map;
}

void WorkflowNodeStringConcatenation::writeJson(JsonTextWriter& out) const
{
    writeNodeJson(out, [&](JsonTextWriter&) {
        out.raw(",\"pattern\":");
        if (pattern)
            out.string(*pattern);
        else
            out.raw("null");
    });
}

std::shared_ptr<WorkflowNodeStringConcatenation> WorkflowNodeStringConcatenation::fromJson(const Value& map)
{
    auto node = make<WorkflowNodeStringConcatenation>(normalNodeFromJson(map));
    node->pattern = checkString(field(map, "pattern"));
    return node;
}

std::string WorkflowNodeStringConcatenation::resolveVar(const std::string& text) const
{
    // The qualifier is needed: inside the class the plain name finds this member and hides the
    // free function.
    return tarnis::resolveVar(text, *inputParam());
}

} // namespace tarnis

namespace tarnis {

void WorkflowNodeStringConcatenation::runStep()
{
    // An empty template passes; it is refused just when none is set.
    if (!pattern)
        throw Failure("拼接模板必须填写");
    // Keeps its capacity between runs on a thread, which saves allocations. Substituting in this
    // copy leaves the placeholders in pattern for the next run.
    thread_local std::string text;
    text.assign(*pattern);
    resolveVarInPlace(text, *inputParam());
    setOutputText(text);
}

} // namespace tarnis
