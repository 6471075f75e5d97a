#pragma once

#include "common/Failure.h"
#include "files/FileIO.h"
#include "common/Listeners.h"
#include "task/TaskVariables.h"
#include "task/Workflow.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnis {

class DualSyncTable;
using DualSyncTablePtr = std::shared_ptr<DualSyncTable>;

// A save refused because another program changed (or removed) the task file since this task last read or wrote it.
class TaskFileChanged final : public Failure {
public:
    using Failure::Failure;
};

// What a save does when the task file changed since the task last read or wrote it.
enum class IfFileChanged { fail, overwrite };

// The unit the user works on and stores: workflows, data tables and variables in one task file.
class WorkflowTask final {
public:
    explicit WorkflowTask(std::optional<std::string> id = std::nullopt,
        std::optional<std::string> name = std::nullopt, std::vector<DualSyncTablePtr> tables = {},
        std::vector<WorkflowPtr> workflows = {}, std::shared_ptr<TaskVariables> variables = nullptr);
    ~WorkflowTask();
    WorkflowTask(const WorkflowTask&) = delete;
    WorkflowTask& operator=(const WorkflowTask&) = delete;

    // Told whenever one of the task's tables changes.
    Listeners<> changed;

    std::string id;
    std::optional<std::string> name;

    const std::vector<WorkflowPtr>& workflows() const { return _workflows; }
    WorkflowPtr newWorkflow();
    // Removes the workflow and saves the task at once.
    bool removeWorkflow(const WorkflowPtr& workflow);
    WorkflowPtr workflowById(const std::string& workflowId) const;

    const std::vector<DualSyncTablePtr>& tables() const { return _tables; }
    // A table named "新建表", listened to and appended; the task's listeners are told.
    DualSyncTablePtr newTable();
    void removeTable(const std::string& tableId);
    DualSyncTablePtr getTableById(const std::string& tableId) const;
    std::optional<std::string> getTableNameById(const std::string& tableId) const;
    // Subscribes to every table, so that any table change notifies the task's listeners.
    void listenAllTable();

    TaskVariables& variables() { return *_variables; }
    const TaskVariables& variables() const { return *_variables; }

    // Writes the task file into the tasks directory; throws a Failure when it cannot be written. When reading the
    // task left parts out, the first save keeps the file it replaces as "<id>.tsk.unreadable-<time>", and refuses to
    // write when that copy cannot be made.
    // Writers of one task file take its lock (FileLock) for the save. When the file no longer holds what this task
    // last read or wrote, the save writes nothing and throws TaskFileChanged, unless told to overwrite. A task that
    // never read nor wrote its file (a new one) has nothing to compare and writes.
    bool save(IfFileChanged ifChanged = IfFileChanged::fail);
    // Writes "<directory><id>.tsk" atomically, without the lock and the check.
    void toFile(const std::string& directory) const;
    // The task file, "<tasks directory><id>.tsk".
    std::string filePath() const;
    // What the task last read or wrote of its file; nothing when it has done neither.
    const std::optional<FileStamp>& fileStamp() const { return _fileStamp; }
    void rememberFile(const FileStamp& stamp) { _fileStamp = stamp; }
    // Whether the file no longer holds what the task last read or wrote (false when it has done neither).
    bool fileChangedSinceRead() const;
    // How long a save waits for another writer of the file to finish.
    static constexpr int kSaveLockWaitMs = 3000;

    Value toJson() const;
    // Leaves out what cannot be read (a variable, a list entry) and remembers each such part.
    static std::shared_ptr<WorkflowTask> fromJson(const Value& map);
    // The same, taking the workflows' diagram texts over instead of copying them.
    static std::shared_ptr<WorkflowTask> fromJson(Value&& map);

    // The parts that reading the task, or later opening one of its workflows, left out: one note per part.
    const std::vector<std::string>& unreadableParts() const { return _unreadableParts; }
    // Remembers parts left out (a note already known is not repeated); the next save keeps the original file.
    void noteUnreadableParts(const std::vector<std::string>& notes);
    // One message per unreadable part that names the task and its file, for a notice or the terminal.
    std::vector<std::string> unreadablePartMessages() const;
    // Where the latest save kept the original file; nothing when it kept none.
    const std::optional<std::string>& keptOriginal() const { return _keptOriginal; }

private:
    Value _toJson(bool withDiagrams) const;
    FileStamp _write(const std::string& path) const;
    static std::shared_ptr<WorkflowTask> _fromJson(const Value& map, bool takeDiagrams);
    void _listen(const DualSyncTablePtr& table);
    void _unlistenAll();

    std::vector<DualSyncTablePtr> _tables;
    std::vector<WorkflowPtr> _workflows;
    std::shared_ptr<TaskVariables> _variables;
    std::vector<std::pair<std::weak_ptr<DualSyncTable>, std::uint64_t>> _tableSubscriptions;
    std::vector<std::string> _unreadableParts;
    // True while the file on disk may hold parts that this task left out.
    bool _fileHoldsUnreadParts = false;
    std::optional<std::string> _keptOriginal;
    std::optional<FileStamp> _fileStamp;
};

// While it lives, the tasks read from JSON (WorkflowTask::fromJson) remember the state their files in `directory`
// had when it began. Taken before the store reads the files, a change made meanwhile shows at the next save as a
// change, never as none.
class TaskFileReading final {
public:
    explicit TaskFileReading(const std::string& directory);
    ~TaskFileReading();
    TaskFileReading(const TaskFileReading&) = delete;
    TaskFileReading& operator=(const TaskFileReading&) = delete;

    // The state of that file of the innermost reading, if one is open and saw the file.
    static std::optional<FileStamp> stampOf(const std::string& fileName);

private:
    std::map<std::string, FileStamp> _stamps;
    TaskFileReading* _outer;
};

using WorkflowTaskPtr = std::shared_ptr<WorkflowTask>;

} // namespace tarnis
