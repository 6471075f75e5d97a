#pragma once

#include "task/WorkflowTask.h"

#include <memory>
#include <string>
#include <vector>

namespace tarnis {

// The process-wide list of tasks and their files in the tasks directory.
class WorkflowTaskManager final {
public:
    static WorkflowTaskManager& instance();

    // The tasks directory, created when missing.
    static std::string getTaskPath();

    // Appends every "*.tsk" file of the tasks directory. The first file that cannot be read ends the loading with
    // a failure naming it; the tasks read before it stay. Parts of a task that cannot be read are left out and
    // remembered by the task (WorkflowTask::unreadableParts).
    void loadTasks();
    // A new task with a new id; nothing is written.
    WorkflowTaskPtr newTask();
    // Deletes the task's file if there is one and drops the task from the list.
    void removeTask(const WorkflowTaskPtr& task);
    WorkflowTaskPtr taskById(const std::string& id) const;

    std::vector<WorkflowTaskPtr> tasks;

    WorkflowTaskManager() = default;
    WorkflowTaskManager(const WorkflowTaskManager&) = delete;
    WorkflowTaskManager& operator=(const WorkflowTaskManager&) = delete;
};

} // namespace tarnis
