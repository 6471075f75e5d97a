/*
 * Clears a waiting node and tells which components may be removed.
 */
#include "diagram/MyPolicySet.h"

namespace tarnis {

void MyPolicySet::dropAddingNode()
{
    if (addingNode())
        setAddingNode(nullptr);
}

bool MyPolicySet::isRemovable(const std::string& id) const
{
    // An id that finds no component counts as not removable.
    auto component = model().findComponent(id);
    return component && !component->isType(DiagramComponent::kPort)
        && !component->isType(DiagramComponent::kSpyPoint);
}

} // namespace tarnis
