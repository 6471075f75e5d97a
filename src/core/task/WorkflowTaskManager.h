#pragma once

#include "task/WorkflowTask.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnis {

// A task file that could not be loaded, or that loaded with a problem worth telling.
struct TaskLoadProblem {
    std::string fileName;
    // For the user; names the file.
    std::string message;
    // The file whose task has the same id, when this one repeats it: it may be given a new id.
    std::optional<std::string> duplicateOf;
    // False when the task loaded all the same.
    bool leftOut = true;
};

// The process-wide list of tasks and their files in the tasks directory.
class WorkflowTaskManager final {
public:
    static WorkflowTaskManager& instance();

    // The tasks directory, created when missing.
    static std::string getTaskPath();

    // Appends every "*.tsk" file of the tasks directory. A file that cannot be read, or whose task id another file
    // already gives (the file named after the id wins), is left out and told in `loadProblems`; the others load.
    // Parts of a task that cannot be read are left out and remembered by the task (WorkflowTask::unreadableParts).
    void loadTasks();
    const std::vector<TaskLoadProblem>& loadProblems() const { return _loadProblems; }
    // The task of one file, or a Failure naming the file.
    static WorkflowTaskPtr readTaskFile(const std::string& path);
    // Gives the task of a file left out for its repeated id a new id: saved under it, then the old file removed.
    WorkflowTaskPtr adoptWithNewId(const std::string& fileName);
    // A new task with a new id; nothing is written.
    WorkflowTaskPtr newTask();
    // Deletes the task's file if there is one and drops the task from the list.
    void removeTask(const WorkflowTaskPtr& task);
    WorkflowTaskPtr taskById(const std::string& id) const;

    std::vector<WorkflowTaskPtr> tasks;

    WorkflowTaskManager() = default;
private:
    std::vector<TaskLoadProblem> _loadProblems;

public:
    WorkflowTaskManager(const WorkflowTaskManager&) = delete;
    WorkflowTaskManager& operator=(const WorkflowTaskManager&) = delete;
};

} // namespace tarnis
