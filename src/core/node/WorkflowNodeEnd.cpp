/*
 * Builds the node that ends a path and restores it from the common node keys.
 */
#include "node/WorkflowNodeEnd.h"

namespace tarnis {

WorkflowNodeEnd::WorkflowNodeEnd(NodeParts parts)
    : WorkflowNode(WorkflowNodeType::end, std::move(parts))
{
}

std::shared_ptr<WorkflowNodeEnd> WorkflowNodeEnd::fromJson(const Value& map)
{
    return make<WorkflowNodeEnd>(normalNodeFromJson(map));
}

} // namespace tarnis
