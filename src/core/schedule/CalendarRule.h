#pragma once

#include <QDateTime>

#include <bitset>
#include <string>
#include <vector>

namespace tarnis {

// When a scheduled run happens: the calendar expressions of systemd timers (OnCalendar) that also fit a crontab
// line, read into the sets of months, days, weekdays, hours and minutes they allow. Runs start on a whole minute.
// Accepted: "[weekdays] [[*-]month-day] [hour:minute[:00]]" where a weekday list is names ("Mon", "monday") and
// ranges ("Mon..Fri", "Mon-Fri"), and each number field is "*" or a comma list of values, ranges "a..b" and
// repetitions "a/step" or "a..b/step"; and the shorthands minutely, hourly, daily, weekly, monthly, quarterly,
// semiannually, yearly and annually. Years, seconds other than 0, time zones and last days of a month ("~") are
// refused, as is whatever systemd itself refuses.
class CalendarRule final {
public:
    // Reads an expression; throws a Failure with a message in Chinese that says what is wrong.
    static CalendarRule parse(const std::string& expression);

    // The expression in systemd's normalized form ("Mon..Fri *-*-* 08:30:00"), which the timer file holds.
    std::string text() const;
    // The five time fields of a crontab line ("30 8 * * 1-5"). Throws a Failure when cron would read the fields
    // otherwise than systemd (both the day of the month and the weekday restricted: cron runs on either).
    std::string cronFields() const;
    // The next `count` run times strictly after `after`, in local time; fewer when the expression stops elapsing
    // within the years searched (a 29 February is found).
    std::vector<QDateTime> nextRuns(const QDateTime& after, int count) const;

    std::bitset<7> weekdays; // Monday first
    std::bitset<13> months; // 1 to 12
    std::bitset<32> days; // 1 to 31
    std::bitset<24> hours;
    std::bitset<60> minutes;
};

// The forms of schedule the editor offers; `calendarExpression` turns one into the expression it stands for.
struct ScheduleForm {
    enum class Kind { daily, everyMinutes, everyHours, weekdays, calendar };
    Kind kind = Kind::daily;
    int hour = 8;
    int minute = 0;
    int interval = 1; // minutes or hours
    std::bitset<7> weekdays; // Monday first
    std::string expression; // the calendar kind's own text
};

// The minute and hour intervals that repeat evenly over an hour and a day (a timer starts counting again at each).
const std::vector<int>& evenMinuteIntervals();
const std::vector<int>& evenHourIntervals();

// The expression of a form; throws a Failure naming what is wrong (an interval that does not divide the hour, no
// weekday chosen, a bad expression).
std::string calendarExpression(const ScheduleForm& form);
// The form in words, "每天 08:30", "每 15 分钟", "每周一、三、五 08:30", or the expression itself.
std::string describeForm(const ScheduleForm& form);
std::string scheduleKindName(ScheduleForm::Kind kind);
ScheduleForm::Kind scheduleKindFromName(const std::string& name);

} // namespace tarnis
