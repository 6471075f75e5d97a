/*
 * A string concatenation node: it saves an optional pattern with the common node fields and
 * resolves variables in a text against its own input parameter.
 */
#include "workflow/node/WorkflowNodeStringConcatenation.h"

#include "common/JsonReaders.h"
#include "workflow/node/ResolveVar.h"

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

std::shared_ptr<WorkflowNodeStringConcatenation> WorkflowNodeStringConcatenation::fromJson(const Value& map)
{
    auto node = make<WorkflowNodeStringConcatenation>(normalNodeFromJson(map));
    node->pattern = checkString(field(map, "pattern"));
    return node;
}

std::string WorkflowNodeStringConcatenation::resolveVar(const std::string& text) const
{
    // The namespace is spelled out because the member of the same name hides the free function
    // inside this class.
    return tarnis::resolveVar(text, *inputParam());
}

} // namespace tarnis
