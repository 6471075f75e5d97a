// Scheduled runs: calendar expressions read as systemd reads them, the unit files and crontab line they become, and
// their installation and removal through stand-in systemctl and crontab programs (real processes in a temporary
// folder ahead on PATH), so that no test touches the user's own timers or crontab.
#include "support/FakeScheduler.h"

#include "common/Failure.h"
#include "files/FileIO.h"
#include "schedule/CalendarRule.h"
#include "schedule/ScheduleStore.h"
#include "schedule/SystemScheduler.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

using namespace tarnis;
using tarnis::test::FakeScheduler;

namespace {

// 2023-11-14 22:13:20 UTC: a Tuesday evening, off every whole minute.
constexpr qint64 kBase = 1700000000;

// Run times are kept as epoch seconds, the same form ourElapses() returns, so the two lists
// compare directly whatever the time zone.
struct SystemdReading {
    bool accepted = false;
    std::vector<qint64> elapses; // seconds since the epoch
    std::string normalized;
};

// What `systemd-analyze calendar` makes of an expression from the base time, in the test's own time zone.
SystemdReading systemdReading(const std::string& expression, qint64 base)
{
    QProcess analyze;
    // The count of 3 has to equal the one in ourElapses(), or the lists would differ in length.
    // The @ marks the base as epoch seconds.
    analyze.start(QStringLiteral("systemd-analyze"),
        {"calendar", "--iterations=3", QStringLiteral("--base-time=@%1").arg(base), QString::fromStdString(expression)});
    analyze.waitForFinished(20000);
    SystemdReading reading;
    // An exit code means something only after a normal exit, so a crash counts as a refusal.
    reading.accepted = analyze.exitStatus() == QProcess::NormalExit && analyze.exitCode() == 0;
    const QString text = QString::fromUtf8(analyze.readAllStandardOutput());
    // The first run is printed after "Next elapse" and the later ones after "Iter. #2" and so on.
    // The weekday is skipped, and the date with its time is captured without the zone.
    static const QRegularExpression elapse(QStringLiteral("(?:Next elapse|Iter\\. #\\d+): \\w+ (\\S+ \\S+) (\\S+)"));
    static const QRegularExpression utc(QStringLiteral("\\(in UTC\\): \\w+ (\\S+ \\S+) UTC"));
    static const QRegularExpression normalized(QStringLiteral("Normalized form: (.*)"));
    // The UTC line follows a local one whenever the zone is not UTC; either way the UTC time counts.
    auto utcMatches = utc.globalMatch(text);
    if (utcMatches.hasNext()) {
        while (utcMatches.hasNext()) {
            QDateTime at = QDateTime::fromString(utcMatches.next().captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            // fromString() yields a local time. Changing the spec keeps the clock reading and
            // declares it UTC, so 22:15 stays 22:15 and is not shifted by the local offset.
            at.setTimeSpec(Qt::UTC);
            reading.elapses.push_back(at.toSecsSinceEpoch());
        }
    } else {
        // An expression that never elapses matches neither pattern, so it comes through here with
        // an empty list although it was accepted.
        auto matches = elapse.globalMatch(text);
        while (matches.hasNext()) {
            const auto match = matches.next();
            QDateTime at = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            at.setTimeSpec(Qt::UTC);
            reading.elapses.push_back(at.toSecsSinceEpoch());
        }
    }
    const auto form = normalized.match(text);
    if (form.hasMatch())
        reading.normalized = form.captured(1).trimmed().toStdString();
    return reading;
}

// systemd's own reading is the reference for these tests. Where the tool is missing, they skip the
// comparison and keep the checks that need no reference.
bool hasSystemdAnalyze()
{
    return !QStandardPaths::findExecutable(QStringLiteral("systemd-analyze")).isEmpty();
}

// The base becomes a QDateTime in local time, so the rule reads its hours in the test's zone, as
// systemd does. Going back to epoch seconds removes the zone again.
std::vector<qint64> ourElapses(const CalendarRule& rule, qint64 base)
{
    std::vector<qint64> seconds;
    for (const auto& at : rule.nextRuns(QDateTime::fromSecsSinceEpoch(base), 3))
        seconds.push_back(at.toSecsSinceEpoch());
    return seconds;
}

} // namespace

// ---- expressions

struct ExpressionCase {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    const char* expression;
    const char* normalized; // empty: refused by us
    // Not looked at in a refused row, where the test returns before it gets to the fields.
    const char* cron;
    // For a refused one: whether systemd refuses it too (else it is beyond what a crontab line can hold).
    bool systemdRefuses = true;
};

// Only the TEST_P below uses this class. The plain TESTs with the same suite name derive from
// ::testing::Test and are listed without the Table/ prefix.
class CalendarExpressions : public ::testing::TestWithParam<ExpressionCase> {};

TEST_P(CalendarExpressions, readAsSystemdReadsThem)
{
    const ExpressionCase& c = GetParam();
    // An empty normalized form marks a row that parse() must refuse. The second check keeps the
    // table honest about systemd: 08:00:30 is valid there, but a crontab line has no field for
    // seconds, so that row sets systemdRefuses to false.
    if (*c.normalized == '\0') {
        EXPECT_THROW(CalendarRule::parse(c.expression), Failure) << c.expression;
        if (hasSystemdAnalyze())
            EXPECT_EQ(systemdReading(c.expression, kBase).accepted, !c.systemdRefuses) << c.expression;
        return;
    }
    const CalendarRule rule = CalendarRule::parse(c.expression);
    // Both forms are checked before the skip below, so they are tested on machines without systemd
    // too.
    EXPECT_EQ(rule.text(), c.normalized);
    EXPECT_EQ(rule.cronFields(), c.cron);
    if (!hasSystemdAnalyze())
        GTEST_SKIP() << "systemd-analyze is not installed (Debian package systemd): next runs not compared";
    // The first base lies 20 seconds past a minute, the second exactly on a full hour. The second
    // shows whether a run due at the base itself counts as the next one: for "hourly" both sides
    // have to give the same answer.
    for (qint64 base : {kBase, qint64(1715000400) /* 2024-05-06 13:00 UTC, a Monday, on the minute */}) {
        const SystemdReading original = systemdReading(c.expression, base);
        ASSERT_TRUE(original.accepted) << c.expression;
        EXPECT_EQ(ourElapses(rule, base), original.elapses) << c.expression << " from " << base;
        // The normalized form that goes into the timer means the same to systemd.
        const SystemdReading ours = systemdReading(rule.text(), base);
        EXPECT_EQ(ours.elapses, original.elapses) << rule.text();
        // text() must already be spelled as systemd would normalize it. "mon-fri 9:00", for one,
        // has to come out as "Mon..Fri *-*-* 09:00:00", with nothing left for systemd to change.
        EXPECT_EQ(ours.normalized, rule.text());
    }
}

// The columns are name, input, normalized form and cron fields. A step needs its range spelled out
// for cron: 0/5 in the hours means 0, 5, 10, 15 and 20 and becomes 0-23/5, and 01/3 in the months
// means 1, 4, 7 and 10 and becomes 1-12/3. Cron counts Sunday as 0, which puts it before Saturday
// in 0,6. Rows with two empty strings are refused; those that also end in false are accepted by
// systemd.
INSTANTIATE_TEST_SUITE_P(Table, CalendarExpressions,
    ::testing::Values(ExpressionCase{"daily_at_time", "*-*-* 08:30", "*-*-* 08:30:00", "30 8 * * *"},
        ExpressionCase{"time_alone", "8:05", "*-*-* 08:05:00", "5 8 * * *"},
        ExpressionCase{"workdays", "Mon..Fri 09:00", "Mon..Fri *-*-* 09:00:00", "0 9 * * 1-5"},
        ExpressionCase{"workdays_dash", "mon-fri 9:00", "Mon..Fri *-*-* 09:00:00", "0 9 * * 1-5"},
        ExpressionCase{"two_days", "Monday,Wed 12:00", "Mon,Wed *-*-* 12:00:00", "0 12 * * 1,3"},
        ExpressionCase{"weekend", "Sat,Sun 10:00", "Sat,Sun *-*-* 10:00:00", "0 10 * * 0,6"},
        ExpressionCase{"every_15_minutes", "*:0/15", "*-*-* *:00/15:00", "0-59/15 * * * *"},
        ExpressionCase{"every_5_hours", "*-*-* 0/5:00", "*-*-* 00/5:00:00", "0 0-23/5 * * *"},
        ExpressionCase{"office_hours_every_2", "*-*-* 8..18/2:00", "*-*-* 08..18/2:00:00", "0 8-18/2 * * *"},
        ExpressionCase{"minute_list", "8:00,30", "*-*-* 08:00,30:00", "0,30 8 * * *"},
        ExpressionCase{"month_days", "*-*-1,15 *:0", "*-*-01,15 *:00:00", "0 * 1,15 * *"},
        ExpressionCase{"first_quarter", "*-1..3-* 8:00", "*-01..03-* 08:00:00", "0 8 * 1-3 *"},
        ExpressionCase{"date_without_year", "01-15 08:00", "*-01-15 08:00:00", "0 8 15 1 *"},
        ExpressionCase{"weekday_alone", "Mon", "Mon *-*-* 00:00:00", "0 0 * * 1"},
        ExpressionCase{"leap_day", "*-02-29 12:00", "*-02-29 12:00:00", "0 12 29 2 *"},
        ExpressionCase{"hourly", "hourly", "*-*-* *:00:00", "0 * * * *"},
        ExpressionCase{"minutely", "minutely", "*-*-* *:*:00", "* * * * *"},
        ExpressionCase{"weekly", "weekly", "Mon *-*-* 00:00:00", "0 0 * * 1"},
        ExpressionCase{"quarterly", "quarterly", "*-01/3-01 00:00:00", "0 0 1 1-12/3 *"},
        ExpressionCase{"explicit_zero_seconds", "*-*-* 08:00:00", "*-*-* 08:00:00", "0 8 * * *"},
        ExpressionCase{"star_repetition", "*:*/7", "", ""},
        ExpressionCase{"hour_24", "24:00", "", ""},
        ExpressionCase{"minute_60", "8:60", "", ""},
        ExpressionCase{"day_0", "*-*-0 8:00", "", ""},
        ExpressionCase{"month_13", "*-13-1", "", ""},
        ExpressionCase{"wrapping_weekdays", "Fri..Mon 8:00", "", ""},
        ExpressionCase{"zero_step", "*:0/0", "", ""},
        ExpressionCase{"hour_without_minute", "*-*-* 8", "", ""},
        ExpressionCase{"empty_list_item", "Mon,,Tue 8:00", "", ""},
        ExpressionCase{"not_a_day", "Funday 8:00", "", ""},
        ExpressionCase{"words", "每天 8:00", "", ""},
        ExpressionCase{"seconds", "08:00:30", "", "", false},
        ExpressionCase{"year", "2030-01-01 08:00", "", "", false},
        ExpressionCase{"time_zone", "8:00 UTC", "", "", false},
        ExpressionCase{"never", "*-02-30 00:00", "", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Every combination of a few weekday, date and time parts: what we accept, systemd accepts and reads the same
// (its next runs, and our normalized form meaning the same to it); what systemd refuses, we refuse.
TEST(CalendarExpressions, combinations_agreeWithSystemd)
{
    if (!hasSystemdAnalyze())
        GTEST_SKIP() << "systemd-analyze is not installed (Debian package systemd)";
    // The parts carry their own trailing blank and are simply joined; an empty one leaves that
    // part out. "Fri,Mon " is out of order and "Tue-Thu " uses the dash, so normalizing has work
    // to do.
    const char* weekdays[] = {"", "Mon ", "Sat,Sun ", "Mon..Fri ", "Tue-Thu ", "Fri,Mon "};
    const char* dates[] = {"", "*-*-* ", "*-*-1 ", "*-2..5-* ", "*-*-1..7 ", "*-*-31 ", "*-02-29 ", "12-24 "};
    const char* times[] = {"", "8:00", "*:0/15", "8..18/3:5", "0,12:30", "*:*", "23:59:00", "7:5", "9:00/20"};
    int compared = 0;
    for (const char* weekday : weekdays) {
        for (const char* date : dates) {
            for (const char* time : times) {
                // 6 weekdays, 8 dates and 9 times give 432 combinations, one of them empty.
                // Trimming removes the blank left when no time follows, as in "Mon ".
                const std::string expression = QString::fromUtf8(std::string(weekday) + date + time).trimmed().toStdString();
                if (expression.empty())
                    continue;
                // Still empty after the try block when the expression was refused. Only Failure
                // counts as a refusal; another exception fails the test.
                std::optional<CalendarRule> rule;
                try {
                    rule = CalendarRule::parse(expression);
                } catch (const Failure&) {
                }
                const SystemdReading theirs = systemdReading(expression, kBase);
                if (!rule) {
                    // Refusing is right in two cases: systemd refuses as well, or it accepts the
                    // expression but finds no run for it.
                    EXPECT_TRUE(!theirs.accepted || theirs.elapses.empty()) << expression << " refused by us only";
                    continue;
                }
                // Fatal, since the run times of a refused expression would say nothing.
                ASSERT_TRUE(theirs.accepted) << expression;
                EXPECT_EQ(ourElapses(*rule, kBase), theirs.elapses) << expression;
                // Our form read again is the same calendar.
                EXPECT_EQ(CalendarRule::parse(rule->text()).text(), rule->text()) << expression;
                // Each reading starts another process, so the normalized form is read by systemd
                // for every third accepted combination. The counter goes up for each accepted one.
                if (++compared % 3 == 0)
                    EXPECT_EQ(systemdReading(rule->text(), kBase).elapses, theirs.elapses) << rule->text();
            }
        }
    }
    // Refused combinations pass through the loop with few checks, so a parser that refused too
    // much could still get here. More than 300 of the 431 have to be accepted.
    EXPECT_GT(compared, 300);
}

TEST(CalendarExpressions, refusal_saysWhatIsWrongInChinese)
{
    // The second string is a fragment of the expected message: the allowed range, the accepted
    // spelling or the reason. The rest of the wording may change without breaking the test.
    const std::pair<const char*, const char*> cases[] = {{"*:*/7", "0/7"}, {"24:00", "0 到 23"},
        {"08:00:30", "秒须为 00"}, {"8:00 Asia/Shanghai", "时区"}, {"*-02-30", "永远不会"}, {"", "为空"},
        {"2030-01-01", "年份"}, {"Fri..Mon 8:00", "不能跨过周日"}};
    for (const auto& [expression, part] : cases) {
        // EXPECT_THROW would not give access to the message, so the exception is caught by hand.
        // The line after parse() is reached only when nothing was thrown.
        try {
            CalendarRule::parse(expression);
            ADD_FAILURE() << expression << " was accepted";
        } catch (const Failure& failure) {
            EXPECT_NE(failure.message().find(part), std::string::npos) << expression << ": " << failure.message();
        }
    }
}

TEST(CalendarExpressions, dayOfMonthAndWeekday_refusedForCronOnly)
{
    // systemd runs on the first Saturday of the month; cron would run on every Saturday and the first seven days.
    const CalendarRule rule = CalendarRule::parse("Sat *-*-1..7 18:00");
    // Parsing succeeds and only cronFields() throws. The same expression therefore stays usable
    // where a systemd timer is installed and is refused only when a crontab line is asked for.
    EXPECT_EQ(rule.text(), "Sat *-*-01..07 18:00:00");
    EXPECT_THROW(rule.cronFields(), Failure);
}

TEST(ScheduleForms, expressionsAndWords)
{
    struct Case {
        ScheduleForm form;
        const char* expression;
        const char* words;
    };
    auto form = [](ScheduleForm::Kind kind, int hour, int minute, int interval, unsigned days, const char* text) {
        ScheduleForm f;
        f.kind = kind;
        f.hour = hour;
        f.minute = minute;
        f.interval = interval;
        // Bit 0 is Monday: 0b0010101 sets bits 0, 2 and 4, which gives Mon,Wed,Fri, and 0b0011111
        // gives Monday to Friday.
        f.weekdays = std::bitset<7>(days);
        f.expression = text;
        return f;
    };
    using K = ScheduleForm::Kind;
    // An interval of one minute becomes *:* and not 00/1. Five days in a row are folded into
    // Mon..Fri in the expression, while the words still name each day.
    const Case cases[] = {{form(K::daily, 8, 30, 1, 0, ""), "*-*-* 08:30:00", "每天 08:30"},
        {form(K::everyMinutes, 0, 0, 15, 0, ""), "*-*-* *:00/15:00", "每 15 分钟"},
        {form(K::everyMinutes, 0, 0, 1, 0, ""), "*-*-* *:*:00", "每 1 分钟"},
        {form(K::everyHours, 0, 0, 6, 0, ""), "*-*-* 00/6:00:00", "每 6 小时"},
        {form(K::weekdays, 7, 5, 1, 0b0010101, ""), "Mon,Wed,Fri *-*-* 07:05:00", "每周一、三、五 07:05"},
        {form(K::weekdays, 18, 0, 1, 0b0011111, ""), "Mon..Fri *-*-* 18:00:00", "每周一、二、三、四、五 18:00"},
        {form(K::calendar, 0, 0, 1, 0, "Sat 10:00"), "Sat *-*-* 10:00:00", "日历表达式 Sat 10:00"}};
    for (const auto& c : cases) {
        EXPECT_EQ(calendarExpression(c.form), c.expression);
        // For a calendar form the words repeat what was typed, "Sat 10:00", while the expression
        // is the normalized "Sat *-*-* 10:00:00".
        EXPECT_EQ(describeForm(c.form), c.words);
        // Every form's expression reads back as itself.
        EXPECT_EQ(CalendarRule::parse(calendarExpression(c.form)).text(), c.expression);
    }
    // Intervals that do not repeat evenly, no weekday, a bad time: refused with the reason.
    EXPECT_THROW(calendarExpression(form(K::everyMinutes, 0, 0, 7, 0, "")), Failure);
    // 24 is not a multiple of 5: runs at 0, 5, 10, 15 and 20 would be followed by one at 0, after
    // four hours only. The form promises an even interval and so refuses it, although the parser
    // accepts 0/5 typed as an expression.
    EXPECT_THROW(calendarExpression(form(K::everyHours, 0, 0, 5, 0, "")), Failure);
    EXPECT_THROW(calendarExpression(form(K::weekdays, 8, 0, 1, 0, "")), Failure);
    EXPECT_THROW(calendarExpression(form(K::daily, 24, 0, 1, 0, "")), Failure);
    // A typed expression goes through the same parser, so its refusals apply to forms too.
    EXPECT_THROW(calendarExpression(form(K::calendar, 0, 0, 1, 0, "8:00 UTC")), Failure);
}

// ---- unit files and the crontab line

namespace {

// The task name holds a percent sign, a backslash and a line break, each of which means something
// in a unit file. The calendar is already in normalized form, and the OnCalendar line and the cron
// fields expected below follow from it.
Schedule sampleSchedule()
{
    Schedule schedule;
    schedule.id = "5a0c2a4e-8a41-4c61-9d3b-3b8f1f0f9a11";
    schedule.taskId = "0b9e8d7c-1111-4222-8333-944455556666";
    schedule.workflowId = "77777777-8888-4999-8aaa-bbbbccccdddd";
    schedule.taskName = "价格 100% \\ 监控\n第二行";
    schedule.workflowName = "每日";
    schedule.form.kind = ScheduleForm::Kind::weekdays;
    schedule.calendar = "Mon..Fri *-*-* 08:30:00";
    return schedule;
}

// The words of a command line as the shell splits them, printed one per line by a stand-in program.
QStringList wordsThroughShell(const QString& commandLine)
{
    // The result is split at line breaks and empty parts are dropped, so an argument with a line
    // break in it would count as two and an empty one would vanish. The command lines tested here
    // have neither.
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), commandLine});
    shell.waitForFinished(10000);
    return QString::fromUtf8(shell.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

TEST(ScheduleUnits, unitFiles_passSystemdVerify)
{
    FakeScheduler fake;
    Schedule schedule = sampleSchedule();
    // A folder with a blank, quotes, a dollar and a percent sign: each must reach tarnis-run as it is.
    const QString odd = fake.dir("应用 \"目录\" $HOME 50%'");
    ASSERT_TRUE(QDir().mkpath(odd));
    SchedulerSetup setup = fake.setup();
    setup.appDir = odd.toStdString();
    // Both functions only return text; nothing is installed, and the files for the check further
    // down are written by the test itself.
    const std::string service = serviceUnitText(schedule, setup);
    const std::string timer = timerUnitText(schedule);
    // Inside the double quotes a quote becomes \", a dollar sign $$ and a percent sign %%, while
    // the apostrophe stays as it is. The C++ literal adds its own layer of backslashes on top. The
    // folder is put together from fake.dir(""), which has to end in a slash for the text to match.
    EXPECT_NE(service.find("ExecStart=\"" + setup.runnerPath + "\" \"--app-dir\" \"" + fake.dir("").toStdString()
                  + "应用 \\\"目录\\\" $$HOME 50%%'\" \"--task\" \"" + schedule.taskId + "\" \"--workflow\" \""
                  + schedule.workflowId + "\" \"--save\" \"--history\"\n"),
        std::string::npos)
        << service;
    // Qt's offscreen platform lets the program start where there is no display, as may be the case
    // when a timer starts it.
    EXPECT_NE(service.find("Environment=QT_QPA_PLATFORM=offscreen\n"), std::string::npos);
    // The name is one line with its percent sign doubled and no backslash to continue it.
    EXPECT_NE(service.find("Description=Tarnis 计划运行: 价格 100%% / 监控 第二行 / 每日\n"), std::string::npos) << service;
    // Persistent=true makes systemd catch up on a run that fell due while the timer was inactive,
    // for instance with the machine switched off.
    EXPECT_NE(timer.find("OnCalendar=Mon..Fri *-*-* 08:30:00\nPersistent=true\n"), std::string::npos) << timer;
    EXPECT_NE(timer.find("WantedBy=timers.target"), std::string::npos);

    if (!hasSystemdAnalyze())
        GTEST_SKIP() << "systemd-analyze is not installed (Debian package systemd): unit files not verified";
    const QString units = fake.dir("verify");
    ASSERT_TRUE(QDir().mkpath(units));
    // systemd pairs a timer with the service of the same base name unless told otherwise, so both
    // files are named from unitBaseName().
    const std::string base = joinPath(units.toStdString(), unitBaseName(schedule));
    writeTextFileAtomically(base + ".service", service);
    writeTextFileAtomically(base + ".timer", timer);
    QProcess verify;
    verify.setProcessChannelMode(QProcess::MergedChannels);
    verify.start(QStringLiteral("systemd-analyze"),
        {"verify", QString::fromStdString(base + ".service"), QString::fromStdString(base + ".timer")});
    ASSERT_TRUE(verify.waitForFinished(30000));
    const QString said = QString::fromUtf8(verify.readAll());
    EXPECT_EQ(verify.exitCode(), 0) << said.toStdString();
    // A warning can come with exit code 0, so the output must not mention these units either.
    // Messages about other units of the machine are let through.
    EXPECT_FALSE(said.contains(QStringLiteral("tarnis-"))) << said.toStdString();
}

TEST(ScheduleUnits, badText_refusedBeforeAnythingIsWritten)
{
    FakeScheduler fake;
    Schedule schedule = sampleSchedule();
    SchedulerSetup setup = fake.setup();
    // A line break ends a directive in a unit file and an entry in a crontab, so the rest of this
    // folder name would be read as a line of its own. Both texts have to be refused.
    setup.appDir = fake.dir("a\nExecStartPre=/bin/rm -rf ~").toStdString();
    EXPECT_THROW(serviceUnitText(schedule, setup), Failure);
    EXPECT_THROW(crontabLine(schedule, setup), Failure);
    // Back to a good folder, so that only the ids can cause the refusals in the loop.
    setup = fake.setup();
    // Shell characters, a path, a blank, a leading dash that would read as an option, and nothing
    // at all.
    for (const char* id : {"x; rm -rf ~", "../../etc/passwd", "a b", "-rf", ""}) {
        Schedule bad = schedule;
        bad.taskId = id;
        EXPECT_THROW(serviceUnitText(bad, setup), Failure) << id;
        EXPECT_THROW(crontabLine(bad, setup), Failure) << id;
        // Restored first, so that the bad task id from above cannot be what makes timerUnitText()
        // throw. The schedule's own id becomes part of file names and of the crontab tag.
        bad = schedule;
        bad.id = id;
        EXPECT_THROW(timerUnitText(bad), Failure) << id;
    }
    // An expression edited into the store by hand is read again before it reaches the timer.
    schedule.calendar = "*-*-* 08:00\nExecStart=/bin/false";
    EXPECT_THROW(timerUnitText(schedule), Failure);
}

TEST(ScheduleUnits, crontabLine_runsTheSameCommandThroughTheShell)
{
    FakeScheduler fake;
    const Schedule schedule = sampleSchedule();
    SchedulerSetup setup = fake.setup();
    setup.appDir = fake.dir("应用 '目录' $HOME 50% `id`").toStdString();
    setup.runnerPath = fake.echoArguments().toStdString();
    const std::string line = crontabLine(schedule, setup);
    const std::string fields = "30 8 * * 1-5 ";
    // rfind() from position 0 matches only at the start of the line. It is fatal because the
    // substr() below cuts off exactly this many characters.
    ASSERT_EQ(line.rfind(fields, 0), 0u) << line;
    // To the shell the tag is a comment, so it never becomes an argument; it is there to find the
    // entry by its schedule id. Only standard output is discarded, and error output is left to
    // cron.
    EXPECT_TRUE(QString::fromStdString(line).endsWith(" >/dev/null # tarnis-schedule:" + QString::fromStdString(schedule.id)))
        << line;
    // cron turns an unescaped "%" into a line break and drops the backslash of "\%"; the rest goes to the shell.
    QString command = QString::fromStdString(line.substr(fields.size()));
    // Has to come before the replacement below, which takes the backslashes away. "50%" must stand
    // in the line as "50\%".
    EXPECT_FALSE(command.contains(QRegularExpression(QStringLiteral("[^\\\\]%"))));
    command.replace(QStringLiteral("\\%"), QStringLiteral("%"));
    command.replace(QStringLiteral(">/dev/null"), QString());
    const QStringList words = wordsThroughShell(command);
    const QStringList expected = {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("--app-dir"),
        QString::fromStdString(setup.appDir), QStringLiteral("--task"), QString::fromStdString(schedule.taskId),
        QStringLiteral("--workflow"), QString::fromStdString(schedule.workflowId), QStringLiteral("--save"),
        QStringLiteral("--history")};
    // The folder has to arrive as one word, with its blanks and apostrophes, with $HOME not
    // expanded and `id` not executed.
    EXPECT_EQ(words, expected);
}

// ---- installing and removing

namespace {

// Uses the calendar form, so that a test can pass an expression as text. The names are fixed, and
// a Failure from addSchedule() goes through to the test.
Schedule addFor(FakeScheduler& fake, const std::string& taskId, const std::string& workflowId, const char* expression)
{
    ScheduleForm form;
    form.kind = ScheduleForm::Kind::calendar;
    form.expression = expression;
    return addSchedule(fake.store(), fake.setup(), form, taskId, "任务", workflowId, "工作流");
}

} // namespace

TEST(ScheduleInstall, systemdUserInstance_getsTimerAndServiceEnabled)
{
    FakeScheduler fake(FakeScheduler::Systemd::running);
    const Schedule schedule = addFor(fake, "task-1", "flow-1", "Mon..Fri 08:30");
    EXPECT_EQ(schedule.installedAs, "systemd");
    const QString units = QString::fromStdString(fake.setup().unitDirectory());
    const QString base = units + "/tarnis-" + QString::fromStdString(schedule.id);
    EXPECT_TRUE(QFile::exists(base + ".timer"));
    EXPECT_TRUE(QFile::exists(base + ".service"));
    // The whole list is compared, so the order counts. The first call asks whether a user instance
    // answers; the reload has to come before enable, since systemd must first read the new files.
    EXPECT_EQ(fake.systemctlCalls(),
        (QStringList {"--user show-environment", "--user daemon-reload",
            "--user enable --now tarnis-" + QString::fromStdString(schedule.id) + ".timer"}));
    // Read back from the file, which shows that the backend was stored and not only set in the
    // returned object.
    const auto stored = fake.store().load();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].calendar, "Mon..Fri *-*-* 08:30:00");
    EXPECT_EQ(stored[0].installedAs, "systemd");
    EXPECT_FALSE(fake.crontabExists());

    // Calls pile up from the start of the test; clearing them leaves only those made by the
    // removal.
    fake.clearCalls();
    EXPECT_TRUE(removeSchedule(fake.store(), fake.setup(), schedule.id));
    EXPECT_FALSE(QFile::exists(base + ".timer"));
    EXPECT_FALSE(QFile::exists(base + ".service"));
    // The timer is disabled first, while systemd still knows it, and the reload at the end makes
    // it drop the units. There is no show-environment call, so removal does not ask again which
    // backend answers.
    EXPECT_EQ(fake.systemctlCalls(),
        (QStringList {"--user disable --now tarnis-" + QString::fromStdString(schedule.id) + ".timer",
            "--user daemon-reload"}));
    EXPECT_TRUE(fake.store().load().empty());
    // Removing the same id again reports false and does not throw.
    EXPECT_FALSE(removeSchedule(fake.store(), fake.setup(), schedule.id));
}

TEST(ScheduleInstall, enableRefused_leavesNoFilesAndNoEntry)
{
    // The refusal comes late, after the probe and with the unit files already needed on disk. The
    // failed add therefore has to delete them again and leave the store without an entry.
    FakeScheduler fake(FakeScheduler::Systemd::refusesEnable);
    EXPECT_THROW(addFor(fake, "task-1", "flow-1", "daily"), Failure);
    EXPECT_TRUE(QDir(QString::fromStdString(fake.setup().unitDirectory())).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(fake.store().load().empty());
}

TEST(ScheduleInstall, noSystemdUserInstance_fallsBackToCrontab)
{
    FakeScheduler fake(FakeScheduler::Systemd::unreachable);
    // Lines the user wrote, with a comment and an apostrophe of their own. They have to come
    // through adding and removing unchanged.
    fake.setCrontab("MAILTO=\"\"\n0 3 * * * /usr/bin/backup # the user's own\n");
    const Schedule first = addFor(fake, "task-1", "flow-1", "*:0/15");
    const Schedule second = addFor(fake, "task-2", "flow-2", "Sat,Sun 10:00");
    EXPECT_EQ(first.installedAs, "cron");
    const QStringList lines = fake.crontab().split('\n', Qt::SkipEmptyParts);
    // Two lines of the user's and one for each schedule, the new ones at the end. Fatal because of
    // the indexes below.
    ASSERT_EQ(lines.size(), 4) << fake.crontab().toStdString();
    EXPECT_EQ(lines[0], "MAILTO=\"\"");
    EXPECT_EQ(lines[1], "0 3 * * * /usr/bin/backup # the user's own");
    EXPECT_TRUE(lines[2].startsWith("0-59/15 * * * * QT_QPA_PLATFORM=offscreen '"));
    EXPECT_TRUE(lines[2].endsWith("# tarnis-schedule:" + QString::fromStdString(first.id)));
    EXPECT_TRUE(lines[3].startsWith("0 10 * * 0,6 "));
    EXPECT_TRUE(QDir(QString::fromStdString(fake.setup().unitDirectory())).entryList(QDir::Files).isEmpty());

    // A schedule cron cannot express is refused before anything is written.
    EXPECT_THROW(addFor(fake, "task-1", "flow-1", "Sat *-*-1..7 18:00"), Failure);
    // The refused expression left no third entry. It parses, and fails only once cron fields are
    // needed, which must happen before the store is written.
    EXPECT_EQ(fake.store().load().size(), 2u);

    EXPECT_TRUE(removeSchedule(fake.store(), fake.setup(), first.id));
    // One line less than the four above: the entry of the first schedule is gone, and the second
    // one and the user's own are still there.
    EXPECT_EQ(fake.crontab().split('\n', Qt::SkipEmptyParts).size(), 3);
    EXPECT_FALSE(fake.crontab().contains(QString::fromStdString(first.id)));
    EXPECT_TRUE(fake.crontab().contains(QString::fromStdString(second.id)));
    EXPECT_TRUE(fake.crontab().contains("/usr/bin/backup"));
}

TEST(ScheduleInstall, thisMachinesSystemctl_meansCrontab)
{
    // The real systemctl of this machine, with only crontab stood in for.
    FakeScheduler fake(FakeScheduler::Systemd::absent);
    if (QStandardPaths::findExecutable(QStringLiteral("systemctl")).isEmpty())
        GTEST_SKIP() << "no systemctl on this machine";
    QProcess probe;
    // The same question that addSchedule() puts to systemctl in the tests above, asked here
    // directly to learn what this machine will answer.
    probe.start(QStringLiteral("systemctl"), {"--user", "show-environment"});
    probe.waitForFinished(15000);
    if (probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
        GTEST_SKIP() << "a systemd user instance answers here; the fallback is shown where there is none (a container)";
    EXPECT_EQ(chooseSchedulerBackend(), "cron");
    const Schedule schedule = addFor(fake, "task-1", "flow-1", "daily");
    EXPECT_EQ(schedule.installedAs, "cron");
    EXPECT_TRUE(fake.crontab().startsWith("0 0 * * * QT_QPA_PLATFORM=offscreen"));
}

TEST(ScheduleInstall, noSchedulerAtAll_isToldAndNothingKept)
{
    FakeScheduler fake(FakeScheduler::Systemd::unreachable, false);
    // The message matters as well as the refusal: it has to name crontab, so that the user learns
    // what is missing.
    try {
        addFor(fake, "task-1", "flow-1", "daily");
        ADD_FAILURE() << "accepted without a scheduler";
    } catch (const Failure& failure) {
        EXPECT_NE(failure.message().find("crontab"), std::string::npos);
    }
    // Stricter than an empty list: the store's file must not even have been created.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(fake.store().path())));
}

TEST(ScheduleInstall, removingATaskOrWorkflow_takesOnlyItsSchedules)
{
    FakeScheduler fake(FakeScheduler::Systemd::running);
    const Schedule a1 = addFor(fake, "task-a", "flow-1", "daily");
    const Schedule a2 = addFor(fake, "task-a", "flow-2", "hourly");
    const Schedule b = addFor(fake, "task-b", "flow-1", "weekly");
    // With a workflow given, task and workflow must both match. a1 shares the task and b belongs
    // to another task, so only a2 goes. The result is the number removed.
    EXPECT_EQ(removeSchedulesOf(fake.store(), fake.setup(), "task-a", std::string("flow-2")), 1);
    // Loads the store anew at each call, so it shows the file's present state in the order the
    // schedules were added.
    auto ids = [&] {
        std::vector<std::string> left;
        for (const auto& s : fake.store().load())
            left.push_back(s.id);
        return left;
    };
    EXPECT_EQ(ids(), (std::vector<std::string> {a1.id, b.id}));
    // Without a workflow everything left of the task goes, which is a1 alone by now. b uses the
    // same workflow id but has to stay.
    EXPECT_EQ(removeSchedulesOf(fake.store(), fake.setup(), "task-a"), 1);
    EXPECT_EQ(ids(), (std::vector<std::string> {b.id}));
    const QStringList units = QDir(QString::fromStdString(fake.setup().unitDirectory())).entryList(QDir::Files);
    // entryList() sorts by name, so .service comes before .timer.
    EXPECT_EQ(units, (QStringList {"tarnis-" + QString::fromStdString(b.id) + ".service",
                         "tarnis-" + QString::fromStdString(b.id) + ".timer"}));
    // A task without schedules is no error, and the count is simply 0.
    EXPECT_EQ(removeSchedulesOf(fake.store(), fake.setup(), "task-gone"), 0);
}

TEST(ScheduleStoreFile, entriesWithBadIds_leftOutButKept)
{
    FakeScheduler fake;
    // Written directly as text, since an entry with such an id is to be read as if edited by hand.
    // The second entry has an empty installedAs.
    writeTextFileAtomically(fake.store().path(),
        R"({"schedules":[{"id":"bad id; rm","taskId":"t","workflowId":"w","calendar":"daily"},)"
        R"({"id":"good-1","taskId":"t","workflowId":"w","calendar":"*-*-* 00:00:00","installedAs":""}]})");
    std::vector<std::string> problems;
    const auto schedules = fake.store().load(&problems);
    // One bad entry must not hide the others: load() returns the usable one and reports the other
    // through problems.
    ASSERT_EQ(schedules.size(), 1u);
    EXPECT_EQ(schedules[0].id, "good-1");
    EXPECT_EQ(problems.size(), 1u);
    // Removing the good one rewrites the file with the bad one still in it, for the user to see.
    EXPECT_TRUE(removeSchedule(fake.store(), fake.setup(), "good-1"));
    EXPECT_NE(readTextFile(fake.store().path()).find("bad id; rm"), std::string::npos);

    writeTextFileAtomically(fake.store().path(), "{not json");
    // A file that is not JSON has to throw. Were it read as an empty list, the next add would
    // write over what the user still has in it.
    EXPECT_THROW(fake.store().load(), Failure);
    EXPECT_THROW(addFor(fake, "t", "w", "daily"), Failure);
    EXPECT_EQ(readTextFile(fake.store().path()), "{not json");
    // The add that failed above must not have left a line in the crontab either, since no entry in
    // the store would account for it.
    EXPECT_FALSE(fake.crontab().contains("tarnis-schedule"));
}
