// Scheduled runs through the window: a workflow gets schedules in the 计划运行 dialog (weekdays and a calendar
// expression), which land in the crontab of a stand-in scheduler (this machine has no systemd user instance); one is
// removed in the dialog, the rest with the workflow. Schedules whose task is gone are offered for removal on the home
// screen, keeping them being the default.
#include "journeys/JourneyKit.h"

#include "files/AppDirs.h"
#include "files/FileIO.h"
#include "schedule/ScheduleStore.h"
#include "schedule/SystemScheduler.h"
#include "support/FakeScheduler.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

using namespace tarnis;
using namespace tarnis::journey;
using tarnis::test::FakeScheduler;

namespace {

std::vector<Schedule> storedSchedules(const Journey& j)
{
    return ScheduleStore(j.file("schedules.json")).load();
}

QString previewText(const Journey& j)
{
    auto* preview = qobject_cast<QLabel*>(j.named(QStringLiteral("schedulePreview")));
    return preview ? preview->text() : QString();
}

int tarnisLines(const FakeScheduler& fake)
{
    return static_cast<int>(fake.crontab().count(QStringLiteral("# tarnis-schedule:")));
}

} // namespace

TEST(ScheduleJourney, weekdaysAndExpression_addedRemovedAndGoneWithTheWorkflow)
{
    FakeScheduler fake(FakeScheduler::Systemd::unreachable);
    Journey j;
    j.newTaskWithWorkflow(QStringLiteral("价格监控"), QStringLiteral("采集"));
    j.click(QStringLiteral("计划运行"));
    ASSERT_TRUE(j.shows(QStringLiteral("还没有计划")));
    EXPECT_TRUE(j.shows(QStringLiteral("上次运行：还没有运行记录")));
    EXPECT_TRUE(previewText(j).startsWith(QStringLiteral("下次运行：")));

    // The kind chooser has the focus: the arrow keys go to "每周选定的几天".
    for (int i = 0; i < 3; ++i)
        j.key(Qt::Key_Down);
    ASSERT_TRUE(j.shows(QStringLiteral("周六")));
    for (const char* day : {"周一", "周二", "周三", "周四", "周五"})
        j.click(QString::fromUtf8(day));
    EXPECT_EQ(previewText(j), QStringLiteral("请至少选择一天"));
    auto* add = qobject_cast<QAbstractButton*>(j.named(QStringLiteral("addSchedule")));
    ASSERT_TRUE(add);
    EXPECT_FALSE(add->isEnabled());
    j.click(QStringLiteral("周六"));
    EXPECT_TRUE(previewText(j).contains(QStringLiteral("周六 08:00"))) << previewText(j).toStdString();
    j.click(QStringLiteral("添加计划"));
    ASSERT_TRUE(j.shows(QStringLiteral("每周六 08:00")));
    EXPECT_TRUE(j.shows(QStringLiteral("crontab")));
    ASSERT_EQ(storedSchedules(j).size(), 1u);
    EXPECT_EQ(storedSchedules(j)[0].calendar, "Sat *-*-* 08:00:00");
    EXPECT_TRUE(fake.crontab().startsWith(QStringLiteral("0 8 * * 6 QT_QPA_PLATFORM=offscreen '")))
        << fake.crontab().toStdString();

    // The expert's calendar expression: a bad one says why and cannot be added.
    j.click(j.named(QStringLiteral("scheduleKind")));
    j.key(Qt::Key_Escape); // the list popped up by the click closes, the dialog stays
    j.key(Qt::Key_Down);
    auto* expression = qobject_cast<QLineEdit*>(j.named(QStringLiteral("scheduleExpression")));
    ASSERT_TRUE(expression);
    j.click(expression);
    j.type(QStringLiteral("*:*/5"));
    EXPECT_TRUE(previewText(j).contains(QStringLiteral("0/5"))) << previewText(j).toStdString();
    j.retype(QStringLiteral("Mon..Fri 09:30"));
    EXPECT_TRUE(previewText(j).contains(QStringLiteral("09:30"))) << previewText(j).toStdString();
    j.screenshotScreen("schedule_dialog");
    j.click(QStringLiteral("添加计划"));
    ASSERT_TRUE(j.shows(QStringLiteral("日历表达式 Mon..Fri 09:30")));
    EXPECT_EQ(storedSchedules(j).size(), 2u);
    EXPECT_EQ(tarnisLines(fake), 2);

    // Enter is "关闭": typing in the field and pressing it adds nothing.
    j.click(expression);
    j.retype(QStringLiteral("hourly"));
    j.key(Qt::Key_Return);
    ASSERT_TRUE(j.waitFor([] { return Journey::dialog() == nullptr; }));
    EXPECT_EQ(storedSchedules(j).size(), 2u);

    // Opened again: both listed; one removed; Esc closes.
    j.click(QStringLiteral("计划运行"));
    ASSERT_TRUE(j.shows(QStringLiteral("每周六 08:00")));
    j.screenshotScreen("schedule_dialog_listed");
    EXPECT_TRUE(j.shows(QStringLiteral("日历表达式 Mon..Fri 09:30")));
    j.click(QStringLiteral("删除")); // the last row's
    ASSERT_TRUE(j.waitFor([&] { return storedSchedules(j).size() == 1; }));
    EXPECT_EQ(storedSchedules(j)[0].calendar, "Sat *-*-* 08:00:00");
    EXPECT_EQ(tarnisLines(fake), 1);
    EXPECT_FALSE(j.shows(QStringLiteral("日历表达式 Mon..Fri 09:30"), 300));
    EXPECT_TRUE(j.shows(QStringLiteral("每周六 08:00")));
    j.key(Qt::Key_Escape);
    ASSERT_TRUE(j.waitFor([] { return Journey::dialog() == nullptr; }));

    // The workflow goes, and its schedule with it.
    j.click(QStringLiteral("删除工作流"));
    j.inDialog(QStringLiteral("是"));
    ASSERT_TRUE(j.waitFor([&] { return storedSchedules(j).empty(); }));
    EXPECT_EQ(tarnisLines(fake), 0);
}

TEST(ScheduleJourney, schedulesOfAGoneTask_offeredForRemovalOnTheHomeScreen)
{
    FakeScheduler fake(FakeScheduler::Systemd::unreachable);
    Schedule left;
    Journey j([&](const std::string& appDir) {
        SchedulerSetup setup = fake.setup();
        setup.appDir = appDir;
        ScheduleForm form;
        form.hour = 6;
        form.minute = 30;
        left = addSchedule(ScheduleStore(joinPath(appDir, "schedules.json")), setup, form,
            "0d0d0d0d-0000-4000-8000-00000000dead", "旧任务", "0d0d0d0d-0000-4000-8000-00000000f10f", "每日采集");
    });
    ASSERT_TRUE(j.shows(QStringLiteral("以下计划运行的任务或工作流已不存在")));
    EXPECT_TRUE(j.shows(QStringLiteral("计划“旧任务 / 每日采集（每天 06:30）”的任务已不存在")));
    j.screenshot("schedule_orphans");

    // Enter keeps them: "保留" is the default answer.
    j.click(QStringLiteral("移除这些计划"));
    ASSERT_TRUE(j.shows(QStringLiteral("从系统的定时任务中移除这 1 个计划吗？")));
    j.screenshotScreen("schedule_orphans_confirm");
    j.key(Qt::Key_Return);
    ASSERT_TRUE(j.waitFor([] { return Journey::dialog() == nullptr; }));
    EXPECT_EQ(storedSchedules(j).size(), 1u);
    EXPECT_EQ(tarnisLines(fake), 1);

    j.click(QStringLiteral("移除这些计划"));
    j.inDialog(QStringLiteral("移除"));
    ASSERT_TRUE(j.waitFor([&] { return storedSchedules(j).empty(); }));
    EXPECT_EQ(tarnisLines(fake), 0);
    EXPECT_FALSE(j.shows(QStringLiteral("以下计划运行的任务或工作流已不存在"), 500));
}
