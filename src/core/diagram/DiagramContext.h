#pragma once

#include "diagram/DiagramModel.h"
#include "diagram/MyPolicySet.h"

namespace tarnis {

// One per task editor: the canvas model, its view state, and the designer's policy set. Kept while the user
// switches between the task's workflows.
class DiagramContext final {
public:
    DiagramContext()
        : policySet(model)
    {
    }
    DiagramContext(const DiagramContext&) = delete;
    DiagramContext& operator=(const DiagramContext&) = delete;

    DiagramModel model;
    MyPolicySet policySet;
};

} // namespace tarnis
