#pragma once

#include <memory>

namespace tarnis {

class DiagramContext;
class Workflow;
class WorkflowGraph;
class WorkflowTask;

// Opens a workflow on the designer's model: reads its document, or starts a fresh diagram with a selected begin node
// at (0, 0) when it has none. Parts of nodes that cannot be read and fall back to defaults are noted on the task
// (see WorkflowTask::unreadableParts). Gives the graph to run the workflow on; throws when the document does not
// read, leaving the model empty.
WorkflowGraph& loadWorkflowDiagram(
    DiagramContext& diagram, const std::shared_ptr<WorkflowTask>& task, const Workflow& workflow);

} // namespace tarnis
