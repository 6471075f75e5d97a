/*
 * Holds the state of the schedule dialog for one workflow: the form being filled in, the rows of
 * its stored schedules and the problems met while loading them. The setters change the form and
 * emit changed(), after which the view asks for preview() and formIsValid(), both worked out anew
 * from the form. add() and remove() go through the store and the scheduler setup and then call
 * reload(), which rebuilds the rows and emits the same signal.
 */
#include "forms/ScheduleLogic.h"

#include "common/Failure.h"
#include "engine/RunHistory.h"
#include "task/Workflow.h"
#include "task/WorkflowTask.h"
#include "task/WorkflowTaskManager.h"
#include "files/AppDirs.h"

#include <QFileInfo>
#include <QLocale>

namespace tarnis {

namespace {

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Failures are looked at before success, because a run can reach its end although some nodes
// failed.
QString runState(const RunSummary& run)
{
    if (run.state == "stopped") {
        if (run.failures > 0)
            return QStringLiteral("已结束，%1 个节点失败").arg(run.failures);
        return QStringLiteral("已结束，成功");
    }
    if (run.state == "pause")
        return run.pauseReason == "failure" ? QStringLiteral("节点失败，已暂停") : QStringLiteral("已暂停");
    if (run.state == "running")
        return QStringLiteral("未结束（仍在运行，或程序中途退出）");
    return q(run.state);
}

} // namespace

ScheduleLogic::ScheduleLogic(std::shared_ptr<WorkflowTask> task, std::string workflowId, SchedulerSetup setup,
    ScheduleStore store, QObject* parent)
    : QObject(parent)
    , _task(std::move(task))
    , _workflowId(std::move(workflowId))
    , _setup(std::move(setup))
    , _store(std::move(store))
{
    // Monday to Friday is what a weekday schedule most often means.
    _form.weekdays = std::bitset<7>(0b0011111);
    // Fills the rows at once. The signal it emits has no listener yet, so a view has to read the
    // first state itself.
    reload();
}

// A valid _now takes the place of the clock, which makes the computed runs repeatable.
QDateTime ScheduleLogic::_nowOrSet() const
{
    return _now.isValid() ? _now : QDateTime::currentDateTime();
}

void ScheduleLogic::setKind(ScheduleForm::Kind kind)
{
    _form.kind = kind;
    // Replaces an interval of 1 when changing to minutes: "every 1 hour" becomes every 15 minutes,
    // not every minute. Other values, such as 2, are kept.
    if (kind == ScheduleForm::Kind::everyMinutes && _form.interval == 1)
        _form.interval = 15;
    Q_EMIT changed();
}

void ScheduleLogic::setTime(int hour, int minute)
{
    _form.hour = hour;
    _form.minute = minute;
    Q_EMIT changed();
}

void ScheduleLogic::setInterval(int interval)
{
    _form.interval = interval;
    Q_EMIT changed();
}

void ScheduleLogic::setWeekday(int day, bool on)
{
    // Bits 0 to 6 exist; std::bitset::set() would throw for other numbers.
    if (day < 0 || day > 6)
        return;
    _form.weekdays.set(static_cast<std::size_t>(day), on);
    Q_EMIT changed();
}

void ScheduleLogic::setExpression(const QString& expression)
{
    _form.expression = expression.trimmed().toStdString();
    Q_EMIT changed();
}

// Gives up to three coming runs as text. Errors are returned as text too, so one stored calendar
// that cannot be parsed does not stop reload() from listing the others.
QString ScheduleLogic::_runsText(const std::string& calendar) const
{
    try {
        const auto runs = CalendarRule::parse(calendar).nextRuns(_nowOrSet(), 3);
        QStringList times;
        // The weekday in Chinese whatever the system's language: "2026-12-18 周五 08:30".
        const QLocale chinese(QLocale::Chinese, QLocale::China);
        for (const auto& at : runs)
            times << chinese.toString(at, QStringLiteral("yyyy-MM-dd ddd HH:mm"));
        return times.isEmpty() ? QStringLiteral("不会再运行") : times.join(QStringLiteral("、"));
    } catch (const std::exception& error) {
        return q(failureText(error));
    }
}

// The expression itself is dropped; what counts is whether building it throws.
bool ScheduleLogic::formIsValid() const
{
    try {
        calendarExpression(_form);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

QString ScheduleLogic::preview() const
{
    try {
        return QStringLiteral("下次运行：") + _runsText(calendarExpression(_form));
    } catch (const std::exception& error) {
        // Reached when the form gives no expression. An error inside _runsText() is already text
        // and appears after the "下次运行：" prefix.
        return q(failureText(error));
    }
}

// Returns at the first run of this workflow, so it relies on the listing having the newest run
// first. Runs started in the editor count as well as scheduled ones.
QString ScheduleLogic::lastRun() const
{
    try {
        for (const auto& run : listRunHistory(_task->id).runs) {
            if (run.workflowId != _workflowId)
                continue;
            const QDateTime start = QDateTime::fromString(q(run.start), Qt::ISODateWithMs);
            const QString when = start.isValid() ? start.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                                                 : q(run.start);
            const QString by = run.by == "tarnis-run" ? QStringLiteral("计划或命令行运行") : QStringLiteral("在编辑器中运行");
            return QStringLiteral("上次运行：%1（%2），%3").arg(when, by, runState(run));
        }
    } catch (const std::exception& error) {
        return QStringLiteral("无法读取运行记录：") + q(failureText(error));
    }
    return QStringLiteral("上次运行：还没有运行记录");
}

void ScheduleLogic::reload()
{
    _rows.clear();
    _problems.clear();
    // Collected apart from _problems, so that problems reported by load() before it throws are
    // kept along with the failure itself.
    std::vector<std::string> problems;
    try {
        for (const auto& schedule : _store.load(&problems)) {
            // The store is not limited to this workflow, so both ids are compared.
            if (schedule.taskId != _task->id || schedule.workflowId != _workflowId)
                continue;
            Row row;
            row.id = schedule.id;
            row.description = q(describeForm(schedule.form));
            row.calendar = q(schedule.calendar);
            row.nextRuns = _runsText(schedule.calendar);
            row.installedAs = schedule.installedAs == "systemd" ? QStringLiteral("systemd 定时器")
                : schedule.installedAs == "cron"                ? QStringLiteral("crontab")
                                                                : QStringLiteral("未安装");
            _rows.push_back(std::move(row));
        }
    } catch (const std::exception& error) {
        problems.push_back(failureText(error));
    }
    for (const auto& problem : problems)
        _problems << q(problem);
    Q_EMIT changed();
}

// Both checks come before addSchedule(), so a refused schedule changes nothing. If addSchedule()
// throws, the reload is skipped and the caller gets the failure.
void ScheduleLogic::add()
{
    const auto workflow = _task->workflowById(_workflowId);
    if (!workflow)
        throw Failure("工作流已不存在");
    // A scheduled run reads the task file: a task never saved has none.
    if (!QFileInfo::exists(QString::fromStdString(joinPath(WorkflowTaskManager::getTaskPath(), _task->id + ".tsk"))))
        throw Failure("请先保存任务，再添加计划");
    addSchedule(_store, _setup, _form, _task->id, _task->name.value_or(""), _workflowId, workflow->name);
    reload();
}

void ScheduleLogic::remove(const std::string& scheduleId)
{
    try {
        removeSchedule(_store, _setup, scheduleId);
    } catch (...) {
        // A removal that failed may have done part of its work, so the rows are read again before
        // the same exception is passed on.
        reload();
        throw;
    }
    reload();
}

} // namespace tarnis
