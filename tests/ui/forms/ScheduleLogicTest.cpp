// The schedule dialog's controller and the home screen's report of schedules left behind, over real stores in a
// temporary application directory and stand-in systemctl and crontab programs.
#include "files/AppDirs.h"
#include "files/FileIO.h"
#include "forms/MainFrameLogic.h"
#include "forms/ScheduleLogic.h"
#include "support/FakeScheduler.h"
#include "support/TestSupport.h"
#include "task/Workflow.h"
#include "task/WorkflowTask.h"
#include "task/WorkflowTaskManager.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace tarnis;
using tarnis::test::FakeScheduler;

namespace {

// Follows schedules from the form to the crontab and back: the tests fill in a form or call
// addSchedule, then look at the preview, the listed rows, the store and the crontab text the fake
// scheduler holds. Systemd is made unreachable, so schedules are installed through crontab. The
// fixture's task is not saved on construction, and adding a schedule through the dialog's
// controller requires task->save() first. The home screen test leaves some schedules without their
// task or workflow and checks which of them MainFrameLogic reports and removes.
struct Fixture {
    test::TempAppDir dir;
    FakeScheduler fake {FakeScheduler::Systemd::unreachable};
    std::shared_ptr<WorkflowTask> task = std::make_shared<WorkflowTask>(std::nullopt, std::string("价格监控"));
    std::shared_ptr<Workflow> workflow;

    Fixture()
    {
        workflow = task->newWorkflow();
        workflow->name = "采集";
    }

    // Each call returns a fresh setup on the same fake scheduler, so several controllers and
    // direct addSchedule calls work on one crontab.
    SchedulerSetup setup() const
    {
        SchedulerSetup setup = fake.setup();
        setup.appDir = dir.path();
        return setup;
    }
    // Each call makes a new controller for the fixture's workflow, with the clock fixed so that
    // the previewed dates can be written out in full.
    std::unique_ptr<ScheduleLogic> logic()
    {
        auto made = std::make_unique<ScheduleLogic>(task, workflow->id, setup(), ScheduleStore());
        // Tuesday 2023-11-14 22:13 local time.
        made->setNow(QDateTime(QDate(2023, 11, 14), QTime(22, 13, 20)));
        return made;
    }
};

} // namespace

TEST(ScheduleLogic, preview_followsTheFormAndSaysWhatIsWrong)
{
    Fixture f;
    auto logic = f.logic();
    struct Step {
        std::function<void(ScheduleLogic&)> change;
        const char* preview;
        bool valid;
    };
    // The steps share one controller and build on each other: the 08:30 of the first still holds
    // for the weekdays. That time has passed on the 14th, so the first run is on the 15th. The
    // minute runs start at 22:15, the next quarter after 22:13:20. An interval of 7 is refused
    // because 60 / 7 leaves 4.
    const Step steps[] = {
        {[](ScheduleLogic& l) { l.setTime(8, 30); }, "下次运行：2023-11-15 周三 08:30、2023-11-16 周四 08:30、2023-11-17 周五 08:30",
            true},
        {[](ScheduleLogic& l) { l.setKind(ScheduleForm::Kind::everyMinutes); },
            "下次运行：2023-11-14 周二 22:15、2023-11-14 周二 22:30、2023-11-14 周二 22:45", true},
        {[](ScheduleLogic& l) { l.setInterval(7); }, "分钟间隔须能整除 60", false},
        {[](ScheduleLogic& l) {
             l.setKind(ScheduleForm::Kind::weekdays);
             // Days count from 0 for Monday, so 5 and 6 are Saturday and Sunday. From Tuesday the
             // 14th that gives the 18th, 19th and 25th.
             for (int d = 0; d < 7; ++d)
                 l.setWeekday(d, d == 5 || d == 6);
         },
            "下次运行：2023-11-18 周六 08:30、2023-11-19 周日 08:30、2023-11-25 周六 08:30", true},
        {[](ScheduleLogic& l) {
             // Takes away the only two days left, which makes the form invalid.
             l.setWeekday(5, false);
             l.setWeekday(6, false);
         },
            "请至少选择一天", false},
        {[](ScheduleLogic& l) {
             l.setKind(ScheduleForm::Kind::calendar);
             // The spaces around the expression are accepted. It names the first of each month,
             // and 1 November has passed, so the runs start on 1 December.
             l.setExpression(QStringLiteral("  *-*-1 06:00  "));
         },
            "下次运行：2023-12-01 周五 06:00、2024-01-01 周一 06:00、2024-02-01 周四 06:00", true},
        {[](ScheduleLogic& l) { l.setExpression(QStringLiteral("*:*/5")); }, "0/5", false},
    };
    for (const auto& step : steps) {
        step.change(*logic);
        // preview() gives either the next runs or the reason the form is invalid, so one check
        // serves both. It looks for a part of the text, as the last step expects just "0/5".
        EXPECT_TRUE(logic->preview().contains(QString::fromUtf8(step.preview))) << logic->preview().toStdString();
        EXPECT_EQ(logic->formIsValid(), step.valid) << step.preview;
    }
}

TEST(ScheduleLogic, addAndRemove_throughCrontabWithTheLastRunShown)
{
    Fixture f;
    auto logic = f.logic();
    EXPECT_TRUE(logic->rows().empty());
    EXPECT_EQ(logic->lastRun(), "上次运行：还没有运行记录");
    // A task never saved has no file for a scheduled run to read.
    try {
        // Has to throw. Reaching the next line means the unsaved task was accepted, which is
        // reported without ending the test.
        logic->add();
        ADD_FAILURE() << "added for an unsaved task";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("请先保存任务"), std::string::npos);
    }
    // The refusal must come before anything is written to the crontab.
    EXPECT_FALSE(f.fake.crontabExists());

    f.task->save();
    logic->setTime(7, 45);
    logic->add();
    ASSERT_EQ(logic->rows().size(), 1u);
    const auto& row = logic->rows().front();
    EXPECT_EQ(row.description, "每天 07:45");
    EXPECT_EQ(row.calendar, "*-*-* 07:45:00");
    EXPECT_EQ(row.installedAs, "crontab");
    EXPECT_TRUE(row.nextRuns.startsWith("2023-11-15 周三 07:45")) << row.nextRuns.toStdString();
    // Cron puts the minute before the hour, so 07:45 becomes "45 7".
    EXPECT_TRUE(f.fake.crontab().startsWith("45 7 * * * ")) << f.fake.crontab().toStdString();

    // Another workflow's schedule does not show in this one's list.
    auto other = f.task->newWorkflow();
    other->name = "其他";
    f.task->save();
    ScheduleLogic otherLogic(f.task, other->id, f.setup(), ScheduleStore());
    otherLogic.add();
    // Without reading again, the count of 1 could simply be a list from before the other schedule
    // was added.
    logic->reload();
    EXPECT_EQ(logic->rows().size(), 1u);

    // A run the scheduler started, as its history file tells it.
    const std::string runs = joinPath(joinPath(f.dir.path(), "runs"), f.task->id);
    // No run has taken place, so the folder for this task's history is made by hand.
    QDir().mkpath(QString::fromStdString(runs));
    // The first line describes the start and the second the end. The text expected below draws on
    // "by" for who started it, "state" for 已结束 and "failures" for the one failed node.
    writeTextFileAtomically(joinPath(runs, "20231115T074500000Z.jsonl"),
        R"({"run":"r1","taskId":")" + f.task->id + R"(","workflowId":")" + f.workflow->id
            + R"(","workflowName":"采集","start":"2023-11-15T07:45:00.000Z","by":"tarnis-run"})" "\n"
            R"({"event":"end","at":"2023-11-15T07:45:03.000Z","state":"stopped","executions":5,"failures":1})" "\n");
    // The file holds UTC but the dialog shows local time, so the expected text is converted the
    // same way and the test passes in any time zone. At UTC+8, 07:45 becomes 15:45.
    const QString expectedStart =
        QDateTime(QDate(2023, 11, 15), QTime(7, 45), Qt::UTC).toLocalTime().toString("yyyy-MM-dd HH:mm");
    EXPECT_EQ(logic->lastRun(), "上次运行：" + expectedStart + "（计划或命令行运行），已结束，1 个节点失败");

    logic->remove(row.id);
    EXPECT_TRUE(logic->rows().empty());
    EXPECT_FALSE(f.fake.crontab().contains(QString::fromStdString(row.id)));
    EXPECT_EQ(otherLogic.rows().size(), 1u);
}

TEST(MainFrameLogic, schedulesLeftBehind_reportedAndRemovedOnRequest)
{
    Fixture f;
    f.task->save();
    // Saved with the task for now and removed further down, after its schedule was added, so that
    // the schedule is left behind.
    auto gone = f.task->newWorkflow();
    gone->name = "旧流程";
    f.task->save();
    const ScheduleStore store;
    // Left at its defaults, which is where the 每天 08:00 in the messages below comes from.
    ScheduleForm daily;
    const Schedule kept = addSchedule(store, f.setup(), daily, f.task->id, "价格监控", f.workflow->id, "采集");
    const Schedule ofWorkflow = addSchedule(store, f.setup(), daily, f.task->id, "价格监控", gone->id, "旧流程");
    // These ids belong to no task at all, so the names in the message can only come from the
    // schedule itself.
    const Schedule ofTask = addSchedule(store, f.setup(), daily, "0d0d0d0d-0000-4000-8000-00000000dead", "已删任务",
        "0d0d0d0d-0000-4000-8000-00000000f10f", "流程");
    // A task whose file is there but cannot be read keeps its schedule: it is not gone.
    const std::string unreadableId = "0e0e0e0e-0000-4000-8000-00000000bad1";
    writeTextFileAtomically(joinPath(WorkflowTaskManager::getTaskPath(), unreadableId + ".tsk"), "{broken");
    const Schedule ofUnreadable = addSchedule(store, f.setup(), daily, unreadableId, "坏文件", "x", "流程");
    f.task->removeWorkflow(gone);
    f.task->save();

    MainFrameLogic home;
    // Runs before the schedules are compared, so the home screen judges them by the tasks now on
    // disk.
    test::runTask(home.loadConfigs());
    const QStringList orphans = home.orphanedSchedules();
    // Two of the four: the existing workflow and the unreadable task are left out. An ASSERT,
    // because the next lines index into the list.
    ASSERT_EQ(orphans.size(), 2) << orphans.join('\n').toStdString();
    EXPECT_EQ(orphans[0], "计划“价格监控 / 旧流程（每天 08:00）”的工作流已不存在");
    EXPECT_EQ(orphans[1], "计划“已删任务 / 流程（每天 08:00）”的任务已不存在");

    home.removeOrphanedSchedules();
    EXPECT_TRUE(home.orphanedSchedules().isEmpty());
    std::vector<std::string> left;
    for (const auto& s : store.load())
        left.push_back(s.id);
    // Compares the order too: the remaining schedules stay in the order they were added.
    EXPECT_EQ(left, (std::vector<std::string> {kept.id, ofUnreadable.id}));
    EXPECT_FALSE(f.fake.crontab().contains(QString::fromStdString(ofWorkflow.id)));
    EXPECT_FALSE(f.fake.crontab().contains(QString::fromStdString(ofTask.id)));

    // Deleting a task takes its schedules along.
    home.removeTask(WorkflowTaskManager::instance().taskById(f.task->id));
    left.clear();
    for (const auto& s : store.load())
        left.push_back(s.id);
    // The task's own schedule goes with it, while the one for the unreadable file stays through
    // both removals.
    EXPECT_EQ(left, (std::vector<std::string> {ofUnreadable.id}));
    EXPECT_FALSE(f.fake.crontab().contains(QString::fromStdString(kept.id)));
}
