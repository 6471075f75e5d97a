#include "task/WorkflowTaskManager.h"

#include "common/AppDirs.h"
#include "common/Failure.h"
#include "common/FileIO.h"
#include "common/JsonText.h"

#include <QDir>
#include <QFile>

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
    const QDir directory(QString::fromStdString(getTaskPath()));
    if (!directory.exists())
        return;
    const auto entries = directory.entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const auto& entry : entries) {
        if (!entry.fileName().endsWith(QStringLiteral(".tsk"), Qt::CaseSensitive))
            continue;
        const std::string path = entry.filePath().toStdString();
        Value json;
        try {
            json = readJsonFile(path);
        } catch (const nlohmann::json::exception& error) {
            throw Failure("任务文件格式错误: " + entry.fileName().toStdString() + " (" + error.what() + ")");
        }
        if (!json.is_object())
            throw Failure("任务文件格式错误: " + entry.fileName().toStdString());
        std::shared_ptr<WorkflowTask> task;
        try {
            task = WorkflowTask::fromJson(std::move(json));
        } catch (const std::exception& error) {
            throw Failure("任务文件无法读取: " + entry.fileName().toStdString() + " (" + failureText(error) + ")");
        }
        // The id names the file the task is saved to: one from a shared file must not lead out of this folder.
        if (!isPlainFileName(task->id))
            throw Failure("任务文件无法读取: " + entry.fileName().toStdString() + " (任务 id 不能用作文件名: " + task->id + ")");
        task->listenAllTable();
        tasks.push_back(std::move(task));
    }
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
