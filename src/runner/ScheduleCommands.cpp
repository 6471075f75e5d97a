/*
 * Runs the calendar scheduling commands of tarnis-run: adding a schedule for a task's workflow,
 * removing one, or listing them. runScheduleCommand first decides whether the arguments name such
 * a command and returns nothing if they don't. Otherwise parse turns them into ScheduleOptions,
 * the application directory is set if one was given, and schedule, unschedule or list does the
 * work. Problems travel as exceptions up to runScheduleCommand, which prints them to stderr and
 * returns 2; results go to stdout with exit code 0.
 */
#include "runner/ScheduleCommands.h"

#include "common/Failure.h"
#include "files/AppDirs.h"
#include "schedule/CalendarRule.h"
#include "schedule/ScheduleStore.h"
#include "schedule/SystemScheduler.h"
#include "task/Workflow.h"
#include "task/WorkflowTask.h"
#include "task/WorkflowTaskManager.h"

#include <QDateTime>
#include <QDir>

#include <iostream>
#include <string>

namespace tarnis {

const char* const kScheduleUsage =
    "       tarnis-run [--app-dir 目录] --schedule \"表达式\" --task 任务ID [--workflow 名称或ID]\n"
    "       tarnis-run [--app-dir 目录] --unschedule 计划ID\n"
    "       tarnis-run [--app-dir 目录] --schedules\n"
    "  --schedule    按日历表达式定时运行工作流（systemd 用户定时器；没有 systemd 用户实例时用 crontab），\n"
    "                例如 \"*-*-* 08:30\"、\"Mon..Fri 09:00\"、\"*:0/15\"、\"daily\"\n"
    "  --unschedule  删除计划，并从系统的定时任务中移除\n"
    "  --schedules   列出计划及其下次运行时间\n";

namespace {

constexpr int kDone = 0;
// Also the exit code for failures that are not the user's input, such as task data that cannot be
// read.
constexpr int kBadInput = 2;

struct ScheduleOptions {
    std::optional<std::string> appDir;
    std::optional<std::string> taskId;
    std::optional<std::string> workflow;
    std::optional<std::string> expression;
    std::optional<std::string> unschedule;
    bool list = false;
};

// Carries a message ready to print. It does not derive from std::exception, so handlers for
// std::exception let it pass, and runScheduleCommand needs a separate handler for it.
struct Refusal {
    std::string message;
};

ScheduleOptions parse(const QStringList& arguments)
{
    ScheduleOptions options;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString argument = arguments[i];
        // Takes the argument after the current option and moves i onto it, so the loop does not
        // read the value as an option. Whatever follows is taken as it stands: "--task
        // --schedules" makes "--schedules" the task ID.
        auto value = [&]() -> std::string {
            if (i + 1 >= arguments.size())
                throw Refusal{"缺少参数值: " + argument.toStdString()};
            return arguments[++i].toStdString();
        };
        if (argument == "--app-dir")
            options.appDir = value();
        else if (argument == "--task")
            options.taskId = value();
        else if (argument == "--workflow")
            options.workflow = value();
        else if (argument == "--schedule")
            options.expression = value();
        else if (argument == "--unschedule")
            options.unschedule = value();
        else if (argument == "--schedules")
            options.list = true;
        else
            throw Refusal{"计划命令不能与 " + argument.toStdString() + " 同时使用"};
    }
    // Exactly one command must be present: "--schedule daily --schedules" adds up to 2 and is
    // refused. schedule and unschedule dereference their options without checking and rely on the
    // tests here.
    if (int(options.expression.has_value()) + int(options.unschedule.has_value()) + int(options.list) != 1)
        throw Refusal{"--schedule、--unschedule 和 --schedules 每次只能用一个"};
    if (options.expression && !options.taskId)
        throw Refusal{"--schedule 需要 --task 任务ID"};
    if ((options.unschedule || options.list) && (options.taskId || options.workflow))
        throw Refusal{"--unschedule 和 --schedules 不接受 --task 或 --workflow"};
    return options;
}

std::string nextRunText(const Schedule& schedule)
{
    // An expression that cannot be parsed gives the same text as one with no further run, so one
    // bad stored schedule does not stop the listing.
    try {
        const auto runs = CalendarRule::parse(schedule.calendar).nextRuns(QDateTime::currentDateTime(), 1);
        if (!runs.empty())
            return runs.front().toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
    } catch (const std::exception&) {
    }
    return "无";
}

void loadTasks()
{
    try {
        WorkflowTaskManager::instance().loadTasks();
    } catch (const std::exception& error) {
        throw Refusal{"无法读取数据文件: " + failureText(error)};
    }
}

int schedule(const ScheduleOptions& options)
{
    // The expression first: a bad one is refused before any file is read or written.
    ScheduleForm form;
    form.kind = ScheduleForm::Kind::calendar;
    form.expression = *options.expression;
    try {
        // From here on the form holds the text calendarExpression returns, not what the user
        // typed.
        form.expression = calendarExpression(form);
    } catch (const std::exception& error) {
        throw Refusal{failureText(error)};
    }
    loadTasks();
    const auto task = WorkflowTaskManager::instance().taskById(*options.taskId);
    if (!task)
        throw Refusal{"未找到任务: " + *options.taskId};
    WorkflowPtr workflow;
    if (!options.workflow) {
        if (task->workflows().empty())
            throw Refusal{"任务中没有工作流"};
        workflow = task->workflows().front();
    } else {
        // An ID match wins over a name match. The loop fills workflow only while it is null, so of
        // several workflows sharing a name the first is taken.
        workflow = task->workflowById(*options.workflow);
        for (const auto& candidate : task->workflows()) {
            if (!workflow && candidate->name == *options.workflow)
                workflow = candidate;
        }
        if (!workflow)
            throw Refusal{"未找到工作流: " + *options.workflow};
    }
    const Schedule added = addSchedule(ScheduleStore(), SchedulerSetup::forThisProgram(), form, task->id,
        task->name.value_or(""), workflow->id, workflow->name);
    std::cout << "已添加计划 " << added.id << "：" << added.calendar << "（"
              << (added.installedAs == "systemd" ? "systemd 用户定时器" : "crontab") << "），下次运行 "
              << nextRunText(added) << "\n";
    return kDone;
}

int unschedule(const ScheduleOptions& options)
{
    if (!removeSchedule(ScheduleStore(), SchedulerSetup::forThisProgram(), *options.unschedule))
        throw Refusal{"未找到计划: " + *options.unschedule};
    std::cout << "已删除计划 " << *options.unschedule << "\n";
    return kDone;
}

int list()
{
    std::vector<std::string> problems;
    // Load problems go to stderr and leave the exit code alone, so they never mix with the
    // tab-separated lines on stdout.
    const auto schedules = ScheduleStore().load(&problems);
    for (const auto& problem : problems)
        std::cerr << problem << "\n";
    // Returning before loadTasks means unreadable task data cannot fail a listing that has nothing
    // to show.
    if (schedules.empty()) {
        std::cout << "没有计划\n";
        return kDone;
    }
    loadTasks();
    // One line per schedule, fields split by tabs: id, task / workflow, expression, next run, where installed.
    for (const auto& schedule : schedules) {
        const auto task = WorkflowTaskManager::instance().taskById(schedule.taskId);
        // The leading tab makes this an extra last field, present only when the task or workflow
        // is gone.
        std::string state;
        if (!task)
            state = "\t任务已不存在";
        else if (!task->workflowById(schedule.workflowId))
            state = "\t工作流已不存在";
        // The task's current name is preferred; the name stored with the schedule serves when the
        // task no longer exists.
        const std::string taskName = task ? task->name.value_or("") : schedule.taskName;
        std::cout << schedule.id << "\t" << taskName << " / " << schedule.workflowName << "\t" << schedule.calendar
                  << "\t下次 " << nextRunText(schedule) << "\t"
                  << (schedule.installedAs.empty() ? "未安装" : schedule.installedAs) << state << "\n";
    }
    return kDone;
}

} // namespace

std::optional<int> runScheduleCommand(const QStringList& arguments)
{
    // One of the commands, where it is not the value of an option before it (a workflow named "--schedules").
    static const QStringList commands = {"--schedule", "--unschedule", "--schedules"};
    // The scan below runs before parse and on ordinary runs too, so this list also holds options
    // that parse itself refuses.
    static const QStringList takingValues = {"--app-dir", "--task", "--workflow", "--schedule", "--unschedule",
        "--timeout", "--export", "--log"};
    bool named = false;
    for (int i = 1; i < arguments.size() && !named; ++i)
        named = commands.contains(arguments[i]) && !takingValues.contains(arguments[i - 1]);
    if (!named)
        return std::nullopt;
    try {
        const ScheduleOptions options = parse(arguments);
        // Listing and removing leave the application directory as they found it.
        setStoreFoldersCreatedOnUse(false);
        if (options.appDir) {
            if (!QDir(QString::fromStdString(*options.appDir)).exists())
                throw Refusal{"应用目录不存在: " + *options.appDir};
            // Made absolute, so a later change of the working directory cannot move it.
            setApplicationDirectory(QDir(QString::fromStdString(*options.appDir)).absolutePath().toStdString());
        }
        if (options.expression)
            return schedule(options);
        if (options.unschedule)
            return unschedule(options);
        return list();
    } catch (const Refusal& refusal) {
        std::cerr << refusal.message << "\n";
    } catch (const std::exception& error) {
        std::cerr << failureText(error) << "\n";
    }
    return kBadInput;
}

} // namespace tarnis
