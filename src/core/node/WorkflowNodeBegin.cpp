/*
 * Builds the begin node with its type fixed to start, from the common node parts alone.
 */
#include "node/WorkflowNodeBegin.h"

namespace tarnis {

WorkflowNodeBegin::WorkflowNodeBegin(NodeParts parts)
    : WorkflowNode(WorkflowNodeType::start, std::move(parts))
{
}

std::shared_ptr<WorkflowNodeBegin> WorkflowNodeBegin::fromJson(const Value& map)
{
    return make<WorkflowNodeBegin>(normalNodeFromJson(map));
}

} // namespace tarnis
