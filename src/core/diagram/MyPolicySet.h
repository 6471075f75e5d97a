#pragma once

#include "diagram/CustomPolicy.h"

#include <optional>
#include <string>

namespace tarnis {

// The designer's behaviours over the canvas model, in canvas units. What a pointer gesture is in the middle of
// (a link being drawn, a link chosen, a drag) is the canvas's own state; the canvas turns gestures into these calls
// and into undoable commands.
class MyPolicySet : public CustomPolicy {
public:
    explicit MyPolicySet(DiagramModel& model)
        : CustomPolicy(model)
    {
    }

    // The right button drops a waiting node without placing it.
    void dropAddingNode();
    // Whether a component may be removed by a long press: not a port nor the loose end of a link being drawn.
    bool isRemovable(const std::string& id) const;
};

} // namespace tarnis
