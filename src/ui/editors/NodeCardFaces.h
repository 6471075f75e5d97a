#pragma once

#include "canvas/NodeCardFace.h"

namespace tarnis {

class WorkflowNode;

// What each kind's card says under its header: one or two lines on what the node does, and what is missing before
// it can run. The kinds' ui table points to these.
namespace NodeCardFaces {

NodeCardFace plugin(const WorkflowNode& node);
NodeCardFace browser(const WorkflowNode& node);
NodeCardFace table(const WorkflowNode& node);
NodeCardFace variables(const WorkflowNode& node);
NodeCardFace condition(const WorkflowNode& node);
NodeCardFace objectMerge(const WorkflowNode& node);
NodeCardFace concatenation(const WorkflowNode& node);
NodeCardFace operation(const WorkflowNode& node);
NodeCardFace llm(const WorkflowNode& node);
NodeCardFace userInput(const WorkflowNode& node);
NodeCardFace regex(const WorkflowNode& node);
NodeCardFace waiting(const WorkflowNode& node);

} // namespace NodeCardFaces

} // namespace tarnis
