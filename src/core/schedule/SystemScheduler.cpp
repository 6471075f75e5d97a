/*
 * Puts a schedule into the user's systemd instance as a timer and service pair, or into the
 * crontab as one marked line, and takes it out again. Adding checks the ids and builds the unit
 * texts, installs, then records the schedule in the store; if recording fails, the installation is
 * taken back. Removing runs inside the store's update, so the system entry goes before the stored
 * one. The `installedAs` value that installSchedule sets steers uninstallSchedule later. systemctl
 * and crontab are run through runSystemCommand, which reports trouble in its result rather than by
 * throwing.
 */
#include "schedule/SystemScheduler.h"

#include "common/Failure.h"
#include "common/Guid.h"
#include "files/AppDirs.h"
#include "files/FileIO.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <sstream>

namespace tarnis {

namespace {

// Applies to the start of a program and to its end separately.
constexpr int kCommandTimeoutMs = 15000;
// Lines already in a crontab are found again by this text, so changing it would leave them there
// with nothing to remove them.
constexpr const char* kCrontabMark = "# tarnis-schedule:";
// A run started by the scheduler never opens a window on the user's desktop, even where the user's session hands
// its display to the scheduler.
constexpr const char* kHeadless = "QT_QPA_PLATFORM=offscreen";

// The cast matters for UTF-8: where char is signed, the bytes of a Chinese path are negative and
// would count as below 0x20.
bool hasControlCharacter(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Quoting cannot help here: a line break would end the unit or crontab line early, so the text is
// refused instead of escaped.
void requirePlainLine(const std::string& text, const std::string& what)
{
    if (hasControlCharacter(text))
        throw Failure(what + "含有换行或控制字符，无法写入系统计划: " + text);
}

// One word of a unit file's command line: double-quoted, with systemd's escapes for "\" and the quote, "%%" for a
// specifier's sign and "$$" for a variable's.
std::string unitWord(const std::string& word)
{
    // For example, /a b/50% becomes "/a b/50%%" and a$b becomes "a$$b".
    std::string quoted = "\"";
    for (char c : word) {
        if (c == '\\' || c == '"')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        if (c == '$')
            quoted += '$';
        quoted += c;
    }
    return quoted + "\"";
}

// One word of a shell command in a crontab line: single-quoted, and "%" escaped, which cron would turn into a line
// break.
std::string cronWord(const std::string& word)
{
    // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped
    // quote added and the word opened again: it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else if (c == '%')
            quoted += "\\%";
        else
            quoted += c;
    }
    return quoted + "'";
}

// A name for the unit's description: one line, no specifier or continuation that systemd would read.
std::string descriptionText(const Schedule& schedule)
{
    // Empty names fall back to the ids, so the description still tells which run it is. Unlike a
    // path, a name is only shown, so awkward characters are replaced here rather than refused.
    std::string text = "Tarnis 计划运行: " + (schedule.taskName.empty() ? schedule.taskId : schedule.taskName) + " / "
        + (schedule.workflowName.empty() ? schedule.workflowId : schedule.workflowName);
    std::string safe;
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            safe += ' ';
        else if (c == '%')
            safe += "%%";
        else if (c == '\\')
            safe += '/';
        else
            safe += c;
    }
    return safe;
}

void requireSafeIds(const Schedule& schedule)
{
    if (!isSafeId(schedule.id) || !isSafeId(schedule.taskId) || !isSafeId(schedule.workflowId))
        throw Failure("计划的编号、任务 ID 或工作流 ID 含有不允许的字符");
}

// Prefers what the program wrote to standard error and falls back to its standard output. A
// program that did not start has no exit code to report.
std::string commandFailure(const std::string& what, const CommandResult& result)
{
    if (!result.started)
        return what + "：无法启动程序";
    std::string detail = result.errors.empty() ? result.output : result.errors;
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r'))
        detail.pop_back();
    return what + "（退出码 " + std::to_string(result.exitCode) + "）" + (detail.empty() ? "" : "：" + detail);
}

// Each call addresses the user's own instance, which needs no root rights and reads the units from
// the directory unitDirectory names.
CommandResult systemctl(const std::vector<std::string>& arguments)
{
    std::vector<std::string> all = {"--user"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return runSystemCommand("systemctl", all);
}

// The user's crontab; empty when there is none yet.
std::string readCrontab()
{
    const CommandResult listed = runSystemCommand("crontab", {"-l"});
    if (listed.ok())
        return listed.output;
    if (listed.started && listed.errors.find("no crontab") != std::string::npos)
        return {};
    // Any other failure must not pass for an empty crontab: the callers write back what they read,
    // which would wipe the user's other lines.
    throw Failure(commandFailure("无法读取 crontab", listed));
}

// Replaces the whole crontab, so `text` must hold the lines of others as well as ours.
void writeCrontab(const std::string& text)
{
    const CommandResult written = runSystemCommand("crontab", {"-"}, text);
    if (!written.ok())
        throw Failure(commandFailure("无法写入 crontab", written));
}

// Compares the end of each line with the whole mark. With "# tarnis-schedule:ab", a line ending in
// "# tarnis-schedule:abc" stays. `removed` is only ever set to true, so the caller starts it at
// false. Kept lines each end in a line break, so a new line can be appended directly.
std::string withoutMarkedLines(const std::string& crontab, const std::string& mark, bool* removed)
{
    std::istringstream lines(crontab);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        if (line.size() >= mark.size() && line.compare(line.size() - mark.size(), mark.size(), mark) == 0) {
            *removed = true;
            continue;
        }
        kept += line + "\n";
    }
    return kept;
}

// Besides the two unit files, this removes the link that enabling the timer creates for
// WantedBy=timers.target, which covers the case where systemctl could not disable it.
void removeUnitFiles(const Schedule& schedule, const SchedulerSetup& setup)
{
    const QDir units(QString::fromStdString(setup.unitDirectory()));
    const QString base = QString::fromStdString(unitBaseName(schedule));
    for (const QString& name :
        {QStringLiteral("timers.target.wants/") + base + ".timer", base + ".timer", base + ".service"}) {
        const QString path = units.filePath(name);
        // exists() follows links and is false for one whose target is gone, so the link itself is
        // tested too.
        if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
            if (!QFile::remove(path))
                throw Failure("无法删除计划文件: " + path.toStdString());
        }
    }
}

} // namespace

SchedulerSetup SchedulerSetup::forThisProgram()
{
    SchedulerSetup setup;
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset, empty or relative XDG_CONFIG_HOME is passed over in favour of ~/.config.
    setup.configHome = (QDir::isAbsolutePath(xdg) ? xdg : QDir::homePath() + QStringLiteral("/.config")).toStdString();
    QString runner = QDir(executableDirectory()).filePath(QStringLiteral("tarnis-run"));
#ifdef Q_OS_WIN
    runner += QStringLiteral(".exe");
#endif
    setup.runnerPath = QDir::cleanPath(runner).toStdString();
    setup.appDir = QDir(QString::fromStdString(getApplicationDirectory())).absolutePath().toStdString();
    return setup;
}

std::string SchedulerSetup::unitDirectory() const
{
    return joinPath(joinPath(configHome, "systemd"), "user");
}

// `started` stays false when the program is not on PATH or fails to start. After a timeout it is
// true with the exit code still -1, so ok() is false in each of these cases.
CommandResult runSystemCommand(const std::string& program, const std::vector<std::string>& arguments,
    const std::string& input)
{
    CommandResult result;
    const QString found = QStandardPaths::findExecutable(QString::fromStdString(program));
    if (found.isEmpty())
        return result;
    QStringList list;
    for (const auto& argument : arguments)
        list << QString::fromStdString(argument);
    QProcess process;
    process.start(found, list);
    if (!process.waitForStarted(kCommandTimeoutMs))
        return result;
    result.started = true;
    if (!input.empty())
        process.write(input.data(), static_cast<qint64>(input.size()));
    // Closing the channel gives the program its end of input; "crontab -" reads until then and
    // would otherwise wait for the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(kCommandTimeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        result.errors = "超过 " + std::to_string(kCommandTimeoutMs / 1000) + " 秒没有结束";
        return result;
    }
    // A crash has no usable exit code and is reported as -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = process.readAllStandardOutput().toStdString();
    result.errors = process.readAllStandardError().toStdString();
    return result;
}

// The words are left unquoted, because unit files and crontab lines need different quoting;
// serviceUnitText and crontabLine each apply their own.
std::vector<std::string> scheduledRunArguments(const Schedule& schedule, const SchedulerSetup& setup)
{
    return {setup.runnerPath, "--app-dir", setup.appDir, "--task", schedule.taskId, "--workflow",
        schedule.workflowId, "--save", "--history"};
}

std::string unitBaseName(const Schedule& schedule)
{
    return "tarnis-" + schedule.id;
}

// The paths are checked for control characters before they are quoted, since unitWord passes those
// through.
std::string serviceUnitText(const Schedule& schedule, const SchedulerSetup& setup)
{
    requireSafeIds(schedule);
    requirePlainLine(setup.runnerPath, "程序路径");
    requirePlainLine(setup.appDir, "应用目录");
    std::string command;
    for (const auto& word : scheduledRunArguments(schedule, setup))
        command += (command.empty() ? "" : " ") + unitWord(word);
    return "# Tarnis 的计划运行；在 Tarnis 中或用 tarnis-run --unschedule " + schedule.id + " 删除。\n"
           "[Unit]\n"
           "Description=" + descriptionText(schedule) + "\n"
           "\n"
           "[Service]\n"
           "Type=oneshot\n"
           "Environment=" + kHeadless + "\n"
           "ExecStart=" + command + "\n";
}

// No path appears in a timer, so the ids and the expression are what can be refused here; a bad
// expression throws from the parse.
std::string timerUnitText(const Schedule& schedule)
{
    requireSafeIds(schedule);
    // The expression is read again: the store is a file that anyone may have edited.
    const std::string calendar = CalendarRule::parse(schedule.calendar).text();
    return "# Tarnis 的计划运行；在 Tarnis 中或用 tarnis-run --unschedule " + schedule.id + " 删除。\n"
           "[Unit]\n"
           "Description=" + descriptionText(schedule) + "\n"
           "\n"
           "[Timer]\n"
           "OnCalendar=" + calendar + "\n"
           // A run missed while the computer was off happens once when it is back.
           "Persistent=true\n"
           "Unit=" + unitBaseName(schedule) + ".service\n"
           "\n"
           "[Install]\n"
           "WantedBy=timers.target\n";
}

std::string crontabMark(const std::string& scheduleId)
{
    return kCrontabMark + scheduleId;
}

// Gives, for instance, "30 8 * * 1-5", the environment setting, the quoted words, the redirection
// and the mark. The mark must stay last, because withoutMarkedLines looks at the line's end; to
// the shell it is a comment. An expression that cron cannot express throws from cronFields.
std::string crontabLine(const Schedule& schedule, const SchedulerSetup& setup)
{
    requireSafeIds(schedule);
    requirePlainLine(setup.runnerPath, "程序路径");
    requirePlainLine(setup.appDir, "应用目录");
    std::string command = kHeadless;
    for (const auto& word : scheduledRunArguments(schedule, setup))
        command += " " + cronWord(word);
    // The report on standard output is in the run history already; cron mails what goes to standard error.
    return CalendarRule::parse(schedule.calendar).cronFields() + " " + command + " >/dev/null "
        + crontabMark(schedule.id);
}

std::string chooseSchedulerBackend()
{
    // This command needs an answer from the user's instance, so it tells a running systemd from a
    // mere systemctl on PATH. For cron, only the presence of the program is tested.
    if (systemctl({"show-environment"}).ok())
        return "systemd";
    if (!QStandardPaths::findExecutable(QStringLiteral("crontab")).isEmpty())
        return "cron";
    throw Failure("无法安装计划：没有可用的 systemd 用户实例（systemctl --user），也没有 crontab");
}

void installSchedule(Schedule& schedule, const SchedulerSetup& setup)
{
    const std::string backend = chooseSchedulerBackend();
    if (backend == "cron") {
        // Built before the crontab is read or written, so a refused expression leaves it
        // untouched.
        const std::string line = crontabLine(schedule, setup);
        bool removed = false;
        // An earlier line of the same schedule is dropped first, so installing twice does not make
        // it run twice.
        std::string crontab = withoutMarkedLines(readCrontab(), crontabMark(schedule.id), &removed);
        writeCrontab(crontab + line + "\n");
        schedule.installedAs = backend;
        return;
    }
    const std::string directory = setup.unitDirectory();
    if (!QDir().mkpath(QString::fromStdString(directory)))
        throw Failure("无法创建目录: " + directory);
    const std::string base = joinPath(directory, unitBaseName(schedule));
    writeTextFileAtomically(base + ".service", serviceUnitText(schedule, setup));
    writeTextFileAtomically(base + ".timer", timerUnitText(schedule));
    // systemd must reload its units before it can enable files that were just written; if the
    // reload fails, enabling is not tried and its result stands for both.
    CommandResult reload = systemctl({"daemon-reload"});
    CommandResult enable = reload.ok() ? systemctl({"enable", "--now", unitBaseName(schedule) + ".timer"}) : reload;
    if (!enable.ok()) {
        const std::string why = commandFailure(reload.ok() ? "systemctl --user enable 失败" : "systemctl --user daemon-reload 失败", enable);
        // Takes the files back and reloads, so that systemd forgets the refused units. The reason
        // was put into words beforehand and is what the caller gets.
        removeUnitFiles(schedule, setup);
        systemctl({"daemon-reload"});
        throw Failure(why);
    }
    schedule.installedAs = backend;
}

void uninstallSchedule(const Schedule& schedule, const SchedulerSetup& setup)
{
    // The id becomes part of the file names deleted below, so it is checked even for schedules
    // that did not come through the store.
    if (!isSafeId(schedule.id))
        throw Failure("计划编号无效: " + schedule.id);
    const QString timer = QString::fromStdString(joinPath(setup.unitDirectory(), unitBaseName(schedule) + ".timer"));
    // The file test also catches a timer whose schedule does not say "systemd", such as one with
    // an empty `installedAs`.
    if (schedule.installedAs == "systemd" || QFileInfo::exists(timer)) {
        // Stopped and disabled where systemd can be reached; without it the files alone keep nothing running.
        systemctl({"disable", "--now", unitBaseName(schedule) + ".timer"});
        removeUnitFiles(schedule, setup);
        systemctl({"daemon-reload"});
    }
    if (schedule.installedAs == "cron") {
        bool removed = false;
        const std::string rest = withoutMarkedLines(readCrontab(), crontabMark(schedule.id), &removed);
        // With no marked line there is nothing to take out, and the user's crontab is not
        // rewritten.
        if (removed)
            writeCrontab(rest);
    }
}

// The order carries the guarantees: expression and ids first, then the store, the unit texts, the
// installation and last the record. Each step can throw, and up to the installation nothing needs
// undoing.
Schedule addSchedule(const ScheduleStore& store, const SchedulerSetup& setup, const ScheduleForm& form,
    const std::string& taskId, const std::string& taskName, const std::string& workflowId,
    const std::string& workflowName)
{
    Schedule schedule;
    schedule.id = genGUIDStr();
    schedule.taskId = taskId;
    schedule.taskName = taskName;
    schedule.workflowId = workflowId;
    schedule.workflowName = workflowName;
    schedule.form = form;
    schedule.calendar = calendarExpression(form);
    schedule.created = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    requireSafeIds(schedule);
    // A store that cannot be read is told before the system's scheduler is touched.
    store.load();
    // Both forms of the entry are made before anything is written: a refusal leaves nothing behind.
    serviceUnitText(schedule, setup);
    timerUnitText(schedule);
    installSchedule(schedule, setup);
    try {
        // `schedule` is captured after installSchedule has set its `installedAs`, so the stored
        // copy knows where it was installed.
        store.update([&](std::vector<Schedule>& schedules) { schedules.push_back(schedule); });
    } catch (...) {
        // A failure while undoing is swallowed so that the caller gets the store's error, the one
        // that started it.
        try {
            uninstallSchedule(schedule, setup);
        } catch (...) {
        }
        throw;
    }
    return schedule;
}

bool removeSchedule(const ScheduleStore& store, const SchedulerSetup& setup, const std::string& scheduleId)
{
    // Without this test, update would create a store file just to record that nothing was removed.
    if (!QFileInfo::exists(QString::fromStdString(store.path())))
        return false;
    bool found = false;
    // An exception from uninstallSchedule leaves update before its write, so the stored list stays
    // as it was and the caller gets the error.
    store.update([&](std::vector<Schedule>& schedules) {
        const auto it = std::find_if(schedules.begin(), schedules.end(),
            [&](const Schedule& s) { return s.id == scheduleId; });
        if (it == schedules.end())
            return;
        found = true;
        // Out of the system first: a schedule that stays installed stays in the store, where it can be removed again.
        uninstallSchedule(*it, setup);
        schedules.erase(it);
    });
    return found;
}

// Without a workflow id every schedule of the task matches; with one, both ids must match.
int removeSchedulesOf(const ScheduleStore& store, const SchedulerSetup& setup, const std::string& taskId,
    const std::optional<std::string>& workflowId)
{
    if (!QFileInfo::exists(QString::fromStdString(store.path())))
        return 0;
    int removed = 0;
    std::string problems;
    store.update([&](std::vector<Schedule>& schedules) {
        std::vector<Schedule> kept;
        for (auto& schedule : schedules) {
            if (schedule.taskId != taskId || (workflowId && schedule.workflowId != *workflowId)) {
                kept.push_back(std::move(schedule));
                continue;
            }
            // Failures are caught for each schedule inside the callback. Letting one out would
            // stop update from writing, and schedules already uninstalled would remain in the
            // store.
            try {
                uninstallSchedule(schedule, setup);
                ++removed;
            } catch (const std::exception& error) {
                problems += (problems.empty() ? "" : "\n") + failureText(error);
                kept.push_back(std::move(schedule));
            }
        }
        schedules = std::move(kept);
    });
    // Thrown only after update has written the list, so the removals that worked are kept and the
    // failed ones can be tried again.
    if (!problems.empty())
        throw Failure(problems);
    return removed;
}

} // namespace tarnis
