#pragma once

#include "schedule/ScheduleStore.h"

#include <optional>
#include <string>
#include <vector>

namespace tarnis {

// Where scheduled runs are installed and what they run.
struct SchedulerSetup {
    // The folder that holds "systemd/user": $XDG_CONFIG_HOME, else ~/.config.
    std::string configHome;
    // The tarnis-run that each run starts, and the application directory it runs in (both absolute).
    std::string runnerPath;
    std::string appDir;

    // The user's configuration folder, the tarnis-run beside the running program and the current application
    // directory.
    static SchedulerSetup forThisProgram();
    std::string unitDirectory() const;
};

// The result of a program of the system's run to its end.
struct CommandResult {
    bool started = false;
    int exitCode = -1;
    std::string output;
    std::string errors;
    bool ok() const { return started && exitCode == 0; }
};
// Runs a program found on PATH (systemctl, crontab) with `input` on its standard input, waiting up to 15 seconds.
CommandResult runSystemCommand(const std::string& program, const std::vector<std::string>& arguments,
    const std::string& input = {});

// The command line of a schedule's run: tarnis-run --app-dir … --task … --workflow … --save --history.
std::vector<std::string> scheduledRunArguments(const Schedule& schedule, const SchedulerSetup& setup);
// "tarnis-<schedule id>", the name of the timer and service pair.
std::string unitBaseName(const Schedule& schedule);
// The unit files' text. Throws a Failure when a path holds a character no unit file can carry (a line break).
std::string serviceUnitText(const Schedule& schedule, const SchedulerSetup& setup);
std::string timerUnitText(const Schedule& schedule);
// The crontab line, ending in the schedule's mark "# tarnis-schedule:<id>".
std::string crontabLine(const Schedule& schedule, const SchedulerSetup& setup);
std::string crontabMark(const std::string& scheduleId);

// "systemd" when systemctl reaches the user's systemd instance, else "cron" when there is a crontab program.
// Throws a Failure when there is neither.
std::string chooseSchedulerBackend();

// Installs the schedule into the system's scheduler and sets its `installedAs`. Throws a Failure, after taking
// back what it did, when the scheduler refuses it.
void installSchedule(Schedule& schedule, const SchedulerSetup& setup);
// Takes the schedule out of the system's scheduler (timer stopped and disabled, unit files and crontab line gone).
// Throws a Failure when the crontab cannot be rewritten; unit files go even when systemd cannot be reached.
void uninstallSchedule(const Schedule& schedule, const SchedulerSetup& setup);

// The whole of adding a schedule: the expression is checked first (nothing is written for a bad one), then the
// schedule is installed and kept in the store. Throws a Failure with the reason.
Schedule addSchedule(const ScheduleStore& store, const SchedulerSetup& setup, const ScheduleForm& form,
    const std::string& taskId, const std::string& taskName, const std::string& workflowId,
    const std::string& workflowName);
// Removes one schedule from the system and the store; false when no schedule has that id.
bool removeSchedule(const ScheduleStore& store, const SchedulerSetup& setup, const std::string& scheduleId);
// Removes the schedules of a task, or of one of its workflows; returns how many went. The failures of single
// schedules are joined into one Failure after the others have gone.
int removeSchedulesOf(const ScheduleStore& store, const SchedulerSetup& setup, const std::string& taskId,
    const std::optional<std::string>& workflowId = std::nullopt);

} // namespace tarnis
