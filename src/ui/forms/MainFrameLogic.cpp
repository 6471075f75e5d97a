/*
 * Loads the process-wide stores for the home screen and carries out its actions on tasks, turning
 * failures into texts to show. loadConfigs fills the list of problems, the map from a problem's
 * text to its duplicate file and the list of orphaned schedules, then sends rebuildRequested.
 * Tasks must be loaded before schedules are examined, since a schedule is judged by the tasks
 * found. Actions that change these lists refresh them before they send the signal.
 */
#include "forms/MainFrameLogic.h"

#include "common/Failure.h"
#include "files/AppDirs.h"
#include "llm/LLMModelConfigs.h"
#include "plugin/WorkflowPluginManager.h"
#include "schedule/ScheduleStore.h"
#include "schedule/SystemScheduler.h"
#include "task/Workflow.h"
#include "task/ExampleTask.h"
#include "task/WorkflowTask.h"
#include "task/WorkflowTaskManager.h"

#include <QFileInfo>

namespace tarnis {

MainFrameLogic::MainFrameLogic(QObject* parent)
    : QObject(parent)
{
}

QString MainFrameLogic::duplicateFileOf(const QString& problem) const
{
    return _duplicates.value(problem);
}

void MainFrameLogic::adoptDuplicate(const QString& fileName)
{
    // This comes first: when it throws, the notice and its map entry are still there and the
    // action can be tried again.
    WorkflowTaskManager::instance().adoptWithNewId(fileName.toStdString());
    for (auto it = _duplicates.begin(); it != _duplicates.end(); ++it) {
        if (it.value() == fileName) {
            // The key is read before erase, which invalidates the iterator and so must be followed
            // by the break.
            _loadProblems.removeAll(it.key());
            _duplicates.erase(it);
            break;
        }
    }
    Q_EMIT rebuildRequested();
}

void MainFrameLogic::onReady()
{
    // loadConfigs guards its own steps and never throws, so nothing can get lost here.
    QCoro::connect(loadConfigs(), this, [] {});
}

QCoro::Task<> MainFrameLogic::loadConfigs()
{
    _loadProblems.clear();
    auto problem = [this](const std::string& text) { _loadProblems.append(QString::fromStdString(text)); };
    // Called inside a handler: the failure's own text names the file.
    auto failed = [&](const std::string& prefix) {
        // A bare throw passes on the exception being handled, which gives the catch clauses here
        // its type. Outside a handler it would end the program.
        try {
            throw;
        } catch (const std::exception& error) {
            problem(prefix + failureText(error));
        } catch (...) {
            problem(prefix + "未知错误");
        }
    };

    // Each store waits for the previous one and is guarded on its own.
    auto& tasks = WorkflowTaskManager::instance();
    try {
        tasks.loadTasks();
    } catch (...) {
        failed("任务未能加载：");
    }
    // The store's problems are read even when loadTasks threw, so files skipped before the failure
    // are still reported.
    _duplicates.clear();
    for (const auto& skipped : tasks.loadProblems()) {
        problem(skipped.leftOut ? "部分任务未能加载：" + skipped.message : skipped.message);
        // back() is the message that the line above has just appended. That exact text becomes the
        // key, because the screen later asks duplicateFileOf with the text it shows.
        if (skipped.duplicateOf)
            _duplicates.insert(_loadProblems.back(), QString::fromStdString(skipped.fileName));
    }
    for (const auto& task : tasks.tasks) {
        for (const auto& message : task->unreadablePartMessages())
            problem(message);
    }

    auto& plugins = WorkflowPluginManager::instance();
    try {
        auto loading = plugins.loadPlugins();
        co_await std::move(loading);
    } catch (...) {
        failed("插件未能加载：");
    }
    for (const auto& error : plugins.loadErrors())
        problem(error.text());

    try {
        LLMModelConfigs::instance().load();
    } catch (...) {
        failed("");
    }

    _findOrphanedSchedules();
    // Set before the signal, because the screen asks offersExample while it rebuilds and would
    // otherwise not offer the example on the first load.
    _loaded = true;
    Q_EMIT rebuildRequested();
    co_return;
}

const std::vector<std::shared_ptr<WorkflowTask>>& MainFrameLogic::tasks() const
{
    return WorkflowTaskManager::instance().tasks;
}

std::shared_ptr<WorkflowTask> MainFrameLogic::newTask(const std::string& name)
{
    auto task = WorkflowTaskManager::instance().newTask();
    task->name = name;
    return task;
}

void MainFrameLogic::renameTask(const std::shared_ptr<WorkflowTask>& task, const std::string& name)
{
    task->name = name;
    task->save();
}

void MainFrameLogic::removeTask(const std::shared_ptr<WorkflowTask>& task)
{
    // If this throws, the schedules are left untouched. The caller's own shared_ptr keeps the task
    // alive, since task->id is still needed after the list has dropped it.
    WorkflowTaskManager::instance().removeTask(task);
    try {
        removeSchedulesOf(ScheduleStore(), SchedulerSetup::forThisProgram(), task->id);
    } catch (const std::exception& error) {
        // The task is gone by now, so schedules that could not be removed count as orphaned. The
        // screen can then offer to remove them, besides showing the failure thrown below.
        _findOrphanedSchedules();
        Q_EMIT rebuildRequested();
        throw Failure("任务已删除，但它的计划未能全部移除：" + failureText(error));
    }
}

void MainFrameLogic::_findOrphanedSchedules()
{
    _orphanIds.clear();
    _orphanTexts.clear();
    std::vector<Schedule> schedules;
    try {
        schedules = ScheduleStore().load();
    } catch (const std::exception& error) {
        // With an unreadable store both lists stay empty and the reason joins the other load
        // problems.
        _loadProblems.append(QString::fromStdString(failureText(error)));
        return;
    }
    const auto& tasks = WorkflowTaskManager::instance();
    for (const auto& schedule : schedules) {
        // A schedule is kept when its task and workflow are both found. For task id "a7" not in
        // the list, it also stays while a7.tsk exists on disk; only without that file does it
        // count as orphaned.
        const auto task = tasks.taskById(schedule.taskId);
        QString why;
        if (!task) {
            // A task file that is there but could not be read is no reason to remove its schedules.
            if (QFileInfo::exists(QString::fromStdString(joinPath(tasks.getTaskPath(), schedule.taskId + ".tsk"))))
                continue;
            why = QStringLiteral("任务已不存在");
        } else if (!task->workflowById(schedule.workflowId)) {
            why = QStringLiteral("工作流已不存在");
        } else {
            continue;
        }
        _orphanIds.push_back(schedule.id);
        _orphanTexts << QStringLiteral("计划“%1 / %2（%3）”的%4")
                            .arg(QString::fromStdString(schedule.taskName), QString::fromStdString(schedule.workflowName),
                                QString::fromStdString(describeForm(schedule.form)), why);
    }
}

void MainFrameLogic::removeOrphanedSchedules()
{
    std::string problems;
    const ScheduleStore store;
    const SchedulerSetup setup = SchedulerSetup::forThisProgram();
    // One failure does not stop the rest: if the second of three ids fails, the first and third
    // are still handled and its text is thrown at the end. The lists are read again before that,
    // so the screen is up to date when the failure arrives.
    for (const auto& id : _orphanIds) {
        try {
            removeSchedule(store, setup, id);
        } catch (const std::exception& error) {
            problems += (problems.empty() ? "" : "\n") + failureText(error);
        }
    }
    _findOrphanedSchedules();
    Q_EMIT rebuildRequested();
    if (!problems.empty())
        throw Failure(problems);
}

std::shared_ptr<WorkflowTask> MainFrameLogic::createExampleTask()
{
    // The namespace has to be spelled out, because the member of the same name would hide the free
    // function. An exception here leaves the task list as it was.
    auto task = tarnis::createExampleTask(installedExampleFiles());
    WorkflowTaskManager::instance().tasks.push_back(task);
    Q_EMIT rebuildRequested();
    return task;
}

bool MainFrameLogic::offersExample() const
{
    // Before loading has ended an empty list says nothing about the user's tasks, so the example
    // is not offered yet.
    return _loaded && tasks().empty();
}

QString MainFrameLogic::storeFolder()
{
    return QString::fromStdString(storeLocation().directory);
}

QString MainFrameLogic::storeFolderReason()
{
    switch (storeLocation().kind) {
    case StoreLocationKind::chosen:
        return QStringLiteral("由启动参数指定");
    case StoreLocationKind::environment:
        return QStringLiteral("由环境变量 %1 指定").arg(QString::fromLatin1(kAppDirEnvironment));
    case StoreLocationKind::portable:
        return QStringLiteral("便携方式：程序所在的文件夹");
    case StoreLocationKind::userData:
        break;
    }
    return QStringLiteral("用户数据文件夹");
}

} // namespace tarnis
