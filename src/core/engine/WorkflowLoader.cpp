#include "engine/WorkflowLoader.h"

#include "json/ReadNotes.h"
#include "diagram/DiagramContext.h"
#include "task/Workflow.h"
#include "task/WorkflowTask.h"

namespace tarnis {

WorkflowGraph& loadWorkflowDiagram(
    DiagramContext& diagram, const std::shared_ptr<WorkflowTask>& task, const Workflow& workflow)
{
    MyPolicySet& policy = diagram.policySet;
    if (workflow.jsonContent && !workflow.jsonContent->empty()) {
        // Nodes are only read here. What they leave out is still in the task file, which the task's next save
        // keeps beside the new one.
        ReadNotes notes;
        policy.deserialize(*workflow.jsonContent);
        if (task && !notes.notes().empty()) {
            std::vector<std::string> parts;
            for (const auto& note : notes.notes())
                parts.push_back("工作流“" + workflow.name + "”中" + note);
            task->noteUnreadableParts(parts);
        }
    } else {
        policy.clearAll();
        policy.ensureStartNodePosition();
    }
    return policy.graph();
}

} // namespace tarnis
