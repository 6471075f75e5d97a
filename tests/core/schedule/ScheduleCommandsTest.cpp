// tarnis-run --schedule, --schedules and --unschedule as separate processes, with the system's scheduler stood in
// for; and the scheduled command itself, run as cron would run it.
#include "support/FakeScheduler.h"
#include "support/TestSupport.h"

#include "files/FileIO.h"
#include "task/Workflow.h"
#include "task/WorkflowTask.h"
#include "task/WorkflowTaskManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

using namespace tarnis;
using tarnis::test::FakeScheduler;

namespace {

// Fixed, so that command lines, expected unit text and the paths tasks/<id>.tsk and runs/<id> can
// all be built from it.
constexpr const char* kTaskId = "5c4e0000-0000-4000-8000-0000000005c1";

// runner() fills these by position, so their order has to match its return statement.
struct Ran {
    int exitCode = -1;
    QString out;
    QString err;
};

Ran runner(const QStringList& arguments)
{
    QProcess process;
    process.start(QString::fromUtf8(TARNIS_RUN_PATH), arguments);
    // The exit code and both streams are complete only after the process has ended. QProcess
    // buffers the two pipes meanwhile, so a child that prints a lot does not block on them.
    process.waitForFinished(60000);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
        QString::fromUtf8(process.readAllStandardError())};
}

// A saved task with two workflows; returns the second's id.
std::string saveTask()
{
    // Two workflows, so that naming 采集 has to pick the second; a lookup that fell back to the
    // first would give another id than the one returned here.
    auto task = std::make_shared<WorkflowTask>(std::string(kTaskId), std::string("价格监控"));
    task->newWorkflow()->name = "首页";
    auto second = task->newWorkflow();
    second->name = "采集";
    task->save();
    return second->id;
}

} // namespace

TEST(ScheduleCommands, scheduleListUnschedule_throughCrontabHere)
{
    test::TempAppDir dir;
    FakeScheduler fake(FakeScheduler::Systemd::unreachable);
    const std::string workflowId = saveTask();
    const QString app = QString::fromStdString(dir.path());
    const QString store = QString::fromStdString(dir.file("schedules.json"));

    // Refused before anything is written: a bad expression, an unknown task or workflow, a mixed command line.
    struct Refused {
        QStringList arguments;
        const char* said;
    };
    const Refused refusals[] = {
        {{"--schedule", "*:*/7", "--task", kTaskId}, "0/7"},
        {{"--schedule", "8:00 Asia/Shanghai", "--task", kTaskId}, "时区"},
        {{"--schedule", "daily", "--task", "no-such-task"}, "未找到任务"},
        {{"--schedule", "daily", "--task", kTaskId, "--workflow", "无此工作流"}, "未找到工作流"},
        {{"--schedule", "daily"}, "--task"},
        {{"--schedule", "daily", "--task", kTaskId, "--save"}, "--save"},
        {{"--unschedule", "nothing-here"}, "未找到计划"},
    };
    for (const auto& refused : refusals) {
        const Ran ran = runner(QStringList {"--app-dir", app} + refused.arguments);
        EXPECT_EQ(ran.exitCode, 2) << refused.arguments.join(' ').toStdString();
        EXPECT_TRUE(ran.err.contains(QString::fromUtf8(refused.said))) << ran.err.toStdString();
        // All rows share one folder and one fake, so a store or crontab written by one row would
        // make the later rows fail as well.
        EXPECT_FALSE(QFile::exists(store)) << refused.arguments.join(' ').toStdString();
        EXPECT_FALSE(fake.crontabExists());
    }

    // The workflow is given by name here, while the crontab line checked below has to carry its
    // id.
    Ran ran = runner({"--app-dir", app, "--schedule", "Mon..Fri 08:30", "--task", kTaskId, "--workflow", "采集"});
    ASSERT_EQ(ran.exitCode, 0) << ran.err.toStdString();
    EXPECT_TRUE(ran.out.contains("crontab")) << ran.out.toStdString();
    // The new id is known only from this message. It then ties together the tag in the crontab,
    // the first field of the listing and the argument of --unschedule.
    const QString id = QRegularExpression("已添加计划 ([0-9a-f-]{36})").match(ran.out).captured(1);
    ASSERT_FALSE(id.isEmpty()) << ran.out.toStdString();
    const QString line = fake.crontab().trimmed();
    // Cron puts the minute before the hour and counts Monday as 1, so Mon..Fri 08:30 turns into 30
    // 8 * * 1-5.
    EXPECT_TRUE(line.startsWith("30 8 * * 1-5 QT_QPA_PLATFORM=offscreen '")) << line.toStdString();
    for (const QString& part : {"'--app-dir' '" + app + "'", QStringLiteral("'--task' '%1'").arg(kTaskId),
             "'--workflow' '" + QString::fromStdString(workflowId) + "'", QStringLiteral("'--save' '--history'"),
             "# tarnis-schedule:" + id})
        EXPECT_TRUE(line.contains(part)) << part.toStdString() << " in " << line.toStdString();

    ran = runner({"--app-dir", app, "--schedules"});
    ASSERT_EQ(ran.exitCode, 0) << ran.err.toStdString();
    const QStringList fields = ran.out.trimmed().split('\t');
    // One schedule is one line of five fields separated by tabs. The check is fatal because the
    // indexes below would run past a shorter list.
    ASSERT_EQ(fields.size(), 5) << ran.out.toStdString();
    EXPECT_EQ(fields[0], id);
    EXPECT_EQ(fields[1], "价格监控 / 采集");
    EXPECT_EQ(fields[2], "Mon..Fri *-*-* 08:30:00");
    // The date depends on the day the test runs, so only its shape is matched; the time is fixed
    // by the expression.
    EXPECT_TRUE(QRegularExpression("^下次 \\d{4}-\\d\\d-\\d\\d 08:30$").match(fields[3]).hasMatch()) << fields[3].toStdString();
    EXPECT_EQ(fields[4], "cron");

    // The task goes (as another program might remove its file): the listing says so.
    QFile::remove(QString::fromStdString(dir.file(std::string("tasks/") + kTaskId + ".tsk")));
    ran = runner({"--app-dir", app, "--schedules"});
    EXPECT_TRUE(ran.out.trimmed().endsWith("\t任务已不存在")) << ran.out.toStdString();

    // A run of a workflow whose name is a command's is a run, not the command.
    ran = runner({"--app-dir", app, "--task", kTaskId, "--workflow", "--schedules"});
    // --schedules is taken as the value of --workflow, so the complaint is about a workflow that
    // cannot be found. The listing would have printed the schedule instead.
    EXPECT_TRUE(ran.err.contains("未找到")) << ran.err.toStdString();

    // The task's file is gone by now, so removal has to work from the id alone.
    ran = runner({"--app-dir", app, "--unschedule", id});
    ASSERT_EQ(ran.exitCode, 0) << ran.err.toStdString();
    EXPECT_TRUE(fake.crontab().trimmed().isEmpty()) << fake.crontab().toStdString();
    ran = runner({"--app-dir", app, "--schedules"});
    EXPECT_EQ(ran.out.trimmed(), "没有计划");
}

TEST(ScheduleCommands, systemdTimer_unitsVerifiedAndTheirCommandRuns)
{
    test::TempAppDir dir;
    // With a user instance that answers, the same command has to produce unit files instead of a
    // crontab line.
    FakeScheduler fake(FakeScheduler::Systemd::running);
    const std::string workflowId = saveTask();
    const QString app = QString::fromStdString(dir.path());
    const Ran ran = runner({"--app-dir", app, "--schedule", "*:0/15", "--task", kTaskId, "--workflow", "采集"});
    ASSERT_EQ(ran.exitCode, 0) << ran.err.toStdString();
    EXPECT_TRUE(ran.out.contains("systemd")) << ran.out.toStdString();
    const QString id = QRegularExpression("已添加计划 ([0-9a-f-]{36})").match(ran.out).captured(1);
    const QString units = fake.dir("config/systemd/user/");
    const QString service = units + "tarnis-" + id + ".service";
    ASSERT_TRUE(QFile::exists(service));
    ASSERT_TRUE(QFile::exists(units + "tarnis-" + id + ".timer"));
    // This looks for one whole call equal to the text; other calls may come before or after it.
    EXPECT_TRUE(fake.systemctlCalls().contains("--user enable --now tarnis-" + id + ".timer"));
    const std::string text = readTextFile(service.toStdString());
    // The unit is expected to hold the resolved path, so symbolic links and relative parts of the
    // configured path are taken out before comparing.
    const std::string runnerPath = QFileInfo(QString::fromUtf8(TARNIS_RUN_PATH)).canonicalFilePath().toStdString();
    // Arguments stand in double quotes here, as unit files read them, where the crontab line uses
    // single quotes for the shell.
    EXPECT_NE(text.find("ExecStart=\"" + runnerPath + "\" \"--app-dir\" \"" + app.toStdString() + "\" \"--task\" \""
                  + kTaskId + "\" \"--workflow\" \"" + workflowId + "\" \"--save\" \"--history\""),
        std::string::npos)
        << text;

    // Without the tool only this block is left out; the run below is still tested.
    if (!QStandardPaths::findExecutable(QStringLiteral("systemd-analyze")).isEmpty()) {
        QProcess verify;
        // Merged, so that the failure message also shows what the tool wrote to stderr.
        verify.setProcessChannelMode(QProcess::MergedChannels);
        verify.start(QStringLiteral("systemd-analyze"), {"verify", service, units + "tarnis-" + id + ".timer"});
        verify.waitForFinished(30000);
        EXPECT_EQ(verify.exitCode(), 0) << verify.readAll().toStdString();
    }

    // What the timer starts, started here: the workflow runs, its task is saved and the run is in the history.
    QProcess scheduled;
    // These are the arguments checked in ExecStart above, written out again instead of being
    // parsed from the unit.
    scheduled.start(QString::fromStdString(runnerPath),
        {"--app-dir", app, "--task", kTaskId, "--workflow", QString::fromStdString(workflowId), "--save", "--history"});
    ASSERT_TRUE(scheduled.waitForFinished(60000));
    EXPECT_EQ(scheduled.exitCode(), 0) << scheduled.readAllStandardError().toStdString();
    const QStringList runs = QDir(QString::fromStdString(dir.file(std::string("runs/") + kTaskId))).entryList(QDir::Files);
    // Exactly one file: this run was recorded once, and adding the schedule recorded none.
    EXPECT_EQ(runs.size(), 1);
}
