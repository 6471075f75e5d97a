#pragma once

#include "workflow/param/WorkflowParam.h"

#include <optional>
#include <string>
#include <vector>

namespace tarnis {

// The task-wide variables: one parameter per variable, names expected to be unique.
class TaskVariables final {
public:
    TaskVariables() = default;
    TaskVariables(const TaskVariables&) = delete;
    TaskVariables& operator=(const TaskVariables&) = delete;

    // Appends a string variable named `name`, or "variable<n>" with the first free n from count + 1.
    WorkflowParamPtr newVariable(std::optional<std::string> name = std::nullopt);
    void remove(const WorkflowParam& variable);
    WorkflowParamPtr variableWithName(const std::string& name) const;

    Value toJson() const;
    // Every variable is read as a plain parameter; one that cannot be read is left out and noted in the open
    // ReadNotes.
    static std::shared_ptr<TaskVariables> fromJson(const Value& map);

    std::vector<WorkflowParamPtr> variables;
};

} // namespace tarnis
