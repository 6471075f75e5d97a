#pragma once

#include "diagram/CustomPolicy.h"

namespace tarnis {

// The designer's behaviours combined: the graph operations, and the gesture state that the canvas adds.
class MyPolicySet : public CustomPolicy {
public:
    explicit MyPolicySet(DiagramModel& model)
        : CustomPolicy(model)
    {
    }
};

} // namespace tarnis
