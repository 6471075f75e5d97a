#include "task/WorkflowTaskManager.h"

#include "files/AppDirs.h"
#include "common/Failure.h"
#include "files/FileIO.h"
#include "common/Guid.h"
#include "json/JsonText.h"
#include "files/PortableName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <map>

namespace tarnis {

WorkflowTaskManager& WorkflowTaskManager::instance()
{
    static WorkflowTaskManager manager;
    return manager;
}

std::string WorkflowTaskManager::getTaskPath()
{
    return applicationSubdirectory("tasks");
}

void WorkflowTaskManager::loadTasks()
{
    // Leftovers of saves that died go first; each task then remembers its file as it was before it was read.
    removeDeadTemporaryFiles(getTaskPath());
    const TaskFileReading reading(getTaskPath());
    _loadProblems.clear();
    const QDir directory(QString::fromStdString(getTaskPath()));
    if (!directory.exists())
        return;
    const auto entries = directory.entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    struct Read {
        std::string fileName;
        WorkflowTaskPtr task;
    };
    std::vector<Read> read;
    for (const auto& entry : entries) {
        if (!entry.fileName().endsWith(QStringLiteral(".tsk"), Qt::CaseSensitive))
            continue;
        const std::string fileName = entry.fileName().toStdString();
        try {
            read.push_back({fileName, readTaskFile(entry.filePath().toStdString())});
        } catch (const std::exception& error) {
            // One unreadable file hides no other task.
            _loadProblems.push_back({fileName, failureText(error), std::nullopt, true});
        }
    }
    // One id, one task: the file named after the id wins over copies of it (a backup "A (copy).tsk" beside
    // "A.tsk"), whatever their order; ids that only differ in case name one file on Windows and macOS.
    std::map<std::string, std::size_t> winners;
    for (std::size_t i = 0; i < read.size(); ++i) {
        const std::string key = caseFoldedName(read[i].task->id);
        auto [at, fresh] = winners.emplace(key, i);
        if (!fresh && read[i].fileName == read[i].task->id + ".tsk" && read[at->second].fileName != read[at->second].task->id + ".tsk")
            at->second = i;
    }
    for (std::size_t i = 0; i < read.size(); ++i) {
        auto& [fileName, task] = read[i];
        const std::size_t winner = winners.at(caseFoldedName(task->id));
        if (winner != i) {
            const std::string& kept = read[winner].fileName;
            _loadProblems.push_back({fileName,
                "任务文件 " + printableName(fileName) + " 与 " + printableName(kept) + " 的任务 id 相同（"
                    + printableName(task->id) + "），未加载",
                kept, true});
            continue;
        }
        if (auto problem = portableFileNameProblem(task->id)) {
            _loadProblems.push_back({fileName,
                "任务文件 " + printableName(fileName) + " 的任务 id “" + printableName(task->id) + "”" + *problem
                    + "，在其他系统上不能用作文件名",
                std::nullopt, false});
        }
        task->listenAllTable();
        tasks.push_back(std::move(task));
    }
}

WorkflowTaskPtr WorkflowTaskManager::readTaskFile(const std::string& path)
{
    const std::string fileName = QFileInfo(QString::fromStdString(path)).fileName().toStdString();
    Value json;
    try {
        json = readJsonFile(path);
    } catch (const nlohmann::json::exception& error) {
        throw Failure("任务文件格式错误: " + printableName(fileName) + " (" + error.what() + ")");
    }
    if (!json.is_object())
        throw Failure("任务文件格式错误: " + printableName(fileName));
    std::shared_ptr<WorkflowTask> task;
    try {
        task = WorkflowTask::fromJson(std::move(json));
    } catch (const std::exception& error) {
        throw Failure("任务文件无法读取: " + printableName(fileName) + " (" + failureText(error) + ")");
    }
    // The id names the file the task is saved to: one from a shared file must not lead out of this folder.
    if (!isPlainFileName(task->id))
        throw Failure("任务文件无法读取: " + printableName(fileName) + " (任务 id 不能用作文件名: " + printableName(task->id) + ")");
    return task;
}

WorkflowTaskPtr WorkflowTaskManager::adoptWithNewId(const std::string& fileName)
{
    const auto problem = std::find_if(_loadProblems.begin(), _loadProblems.end(),
        [&](const TaskLoadProblem& p) { return p.fileName == fileName && p.duplicateOf; });
    if (problem == _loadProblems.end())
        throw Failure("任务文件 " + printableName(fileName) + " 不是重复 id 的任务");
    const std::string path = joinPath(getTaskPath(), fileName);
    WorkflowTaskPtr task = readTaskFile(path);
    task->id = genGUIDStr();
    // Written under the new id first: the copy is removed only once its content is safe in the new file.
    task->save();
    if (!QFile::remove(QString::fromStdString(path)))
        throw Failure("任务已另存为 " + task->id + ".tsk，但无法删除原文件 " + printableName(fileName));
    _loadProblems.erase(problem);
    task->listenAllTable();
    tasks.push_back(task);
    return task;
}

WorkflowTaskPtr WorkflowTaskManager::newTask()
{
    auto task = std::make_shared<WorkflowTask>();
    tasks.push_back(task);
    return task;
}

void WorkflowTaskManager::removeTask(const WorkflowTaskPtr& task)
{
    const QString path = QString::fromStdString(joinPath(getTaskPath(), task->id + ".tsk"));
    if (QFile::exists(path) && !QFile::remove(path))
        throw Failure("无法删除任务文件: " + path.toStdString());
    std::erase(tasks, task);
}

WorkflowTaskPtr WorkflowTaskManager::taskById(const std::string& id) const
{
    for (const auto& task : tasks) {
        if (task->id == id)
            return task;
    }
    return nullptr;
}

} // namespace tarnis
