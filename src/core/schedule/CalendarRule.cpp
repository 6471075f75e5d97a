/*
 * Turns systemd-style calendar expressions into sets of allowed weekdays, months, days, hours and
 * minutes, and back into text. Parsing splits an expression into words, reads each field into a
 * bitset and finally searches for one real run, so a date that cannot occur is refused. The same
 * sets feed the normalised text, the crontab fields and the search for coming runs. Schedule forms
 * are turned into expressions here too, partly through the same parser. Bad input ends in a
 * Failure whose message is meant for the user.
 */
#include "schedule/CalendarRule.h"

#include "common/Failure.h"


#include <algorithm>
#include <array>
#include <cctype>
#include <sstream>

namespace tarnis {

namespace {

// Monday is index 0 in these tables and in every weekday bitset here. Qt counts from Monday as 1
// and cron from Sunday as 0, so both are converted where they meet these sets.
constexpr std::array<const char*, 7> kShortDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
// Kept in lower case because weekdayIndex() compares them with an already lowered name.
constexpr std::array<const char*, 7> kLongDays = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday",
    "sunday"};
constexpr std::array<const char*, 7> kChineseDays = {"一", "二", "三", "四", "五", "六", "日"};
// How far ahead runs are looked for: the 400 years after which the calendar repeats with its weekdays, so that a
// calendar found nothing for does not elapse at all (a Monday 29 February comes every 28 years or more).
constexpr int kSearchDays = 146097;

// Being noreturn lets weekdayIndex() end in a call to it without returning a value.
[[noreturn]] void refuse(const std::string& expression, const std::string& why)
{
    throw Failure("无法识别的计划表达式“" + expression + "”：" + why);
}

// Keeps empty parts: "1,,2" gives "1", "" and "2", and an empty text gives one empty part. The
// field readers rely on this to refuse stray separators rather than skip them.
std::vector<std::string> splitOn(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == separator) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

std::string lower(std::string text)
{
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which the
    // bytes of UTF-8 text can be where char is signed.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The limit of four digits keeps the std::stoi calls that follow from overflowing. Signs and
// spaces, which std::stoi would accept, are refused as well.
bool allDigits(const std::string& text)
{
    return !text.empty() && text.size() <= 4
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads one number field ("*", "1,15", "8..18/2", "0/15") into the values it allows between `low` and `high`.
template <std::size_t N>
std::bitset<N> readField(const std::string& text, int low, int high, const std::string& what, const std::string& all)
{
    // Bits are indexed by the value itself, so N must be at least high + 1: 13 for months and 32
    // for days, whose bit 0 stays clear.
    std::bitset<N> set;
    if (text == "*") {
        for (int v = low; v <= high; ++v)
            set.set(static_cast<std::size_t>(v));
        return set;
    }
    // Checks both form and range before a value is used as a bit index. `text` is the whole field
    // and `all` the whole expression, so the message shows the user where the bad part stands.
    auto number = [&](const std::string& digits) {
        if (!allDigits(digits))
            refuse(all, what + "“" + text + "”不是数字、范围（a..b）或重复（a/步长）");
        const int value = std::stoi(digits);
        if (value < low || value > high)
            refuse(all, what + "须在 " + std::to_string(low) + " 到 " + std::to_string(high) + " 之间：" + digits);
        return value;
    };
    for (const std::string& item : splitOn(text, ',')) {
        std::string range = item;
        // Zero means that no step was written; a written step is at least 1. The difference
        // decides below whether a lone number stands for itself or starts a repetition.
        int step = 0;
        if (const auto slash = item.find('/'); slash != std::string::npos) {
            range = item.substr(0, slash);
            const std::string stepText = item.substr(slash + 1);
            if (range == "*")
                refuse(all, "重复须写出起点，例如 0/" + stepText + "，而不是 */" + stepText);
            if (!allDigits(stepText) || std::stoi(stepText) <= 0)
                refuse(all, what + "的步长须为正整数：" + item);
            step = std::stoi(stepText);
        }
        int from = 0;
        int to = 0;
        if (const auto dots = range.find(".."); dots != std::string::npos) {
            from = number(range.substr(0, dots));
            to = number(range.substr(dots + 2));
            if (to < from)
                refuse(all, what + "的范围须从小到大：" + item);
        } else {
            from = number(range);
            // A start with a step runs to the end of the field: minutes "0/15" go from 0 to 59 and
            // give 0, 15, 30, 45. Without a step, "15" allows just 15.
            to = step > 0 ? high : from;
        }
        // For hours "8..18/2" this sets 8, 10, 12, 14, 16 and 18. The std::max turns a missing
        // step into 1, without which the loop would never advance.
        for (int v = from; v <= to; v += std::max(step, 1))
            set.set(static_cast<std::size_t>(v));
    }
    return set;
}

// Accepts the three-letter or the full English name in any case, and gives 0 for Monday to 6 for
// Sunday. Other shortenings such as "Thurs" are refused.
int weekdayIndex(const std::string& name, const std::string& all)
{
    const std::string key = lower(name);
    for (std::size_t i = 0; i < 7; ++i) {
        if (key == lower(kShortDays[i]) || key == kLongDays[i])
            return static_cast<int>(i);
    }
    refuse(all, "“" + name + "”不是星期（Mon、Tue、Wed、Thu、Fri、Sat、Sun）");
}

std::bitset<7> readWeekdays(const std::string& text, const std::string& all)
{
    std::bitset<7> set;
    for (const std::string& item : splitOn(text, ',')) {
        // Both "Mon..Fri" and "Mon-Fri" are ranges; `width` is the length of the separator to step
        // over. Either form gives days 0 to 4.
        std::size_t cut = item.find("..");
        std::size_t width = 2;
        if (cut == std::string::npos) {
            cut = item.find('-');
            width = 1;
        }
        if (cut == std::string::npos) {
            set.set(static_cast<std::size_t>(weekdayIndex(item, all)));
            continue;
        }
        const int from = weekdayIndex(item.substr(0, cut), all);
        const int to = weekdayIndex(item.substr(cut + width), all);
        // Sunday is the last index, so "Fri..Mon" would run from 4 to 0 and is refused. The same
        // days can be written as the list "Fri,Sat,Sun,Mon".
        if (to < from)
            refuse(all, "星期范围须从周一往后（不能跨过周日）：" + item);
        for (int d = from; d <= to; ++d)
            set.set(static_cast<std::size_t>(d));
    }
    return set;
}

// Pads to two digits for clock times and systemd fields: 5 becomes "05".
std::string two(int value)
{
    return value < 10 ? "0" + std::to_string(value) : std::to_string(value);
}

// A set written back as systemd does: "*", "start/step" or "a..b/step" for an even repetition, else values and
// ranges.
template <std::size_t N>
std::string fieldText(const std::bitset<N>& set, int low, int high, bool cron)
{
    std::vector<int> values;
    for (int v = low; v <= high; ++v) {
        if (set.test(static_cast<std::size_t>(v)))
            values.push_back(v);
    }
    // Has to come before the other forms, as a full field would otherwise be written out as a
    // range such as "00..59".
    if (static_cast<int>(values.size()) == high - low + 1)
        return "*";
    auto number = [cron](int v) { return cron ? std::to_string(v) : two(v); };
    const char* through = cron ? "-" : "..";
    // Two values always have an equal distance, so a repetition is only recognised from three on:
    // minutes 0 and 30 are written "00,30". A step of 1 is left to the range code below.
    if (values.size() >= 3) {
        const int step = values[1] - values[0];
        bool even = step > 1;
        for (std::size_t i = 1; even && i < values.size(); ++i)
            even = values[i] - values[i - 1] == step;
        if (even) {
            // Repeating to the end of the field: "0/15"; stopping before: "8..18/2".
            if (values.back() + step > high)
                return cron ? number(values.front()) + through + std::to_string(high) + "/" + std::to_string(step)
                            : number(values.front()) + "/" + std::to_string(step);
            // Hours 8, 10, up to 18 come here, since 20 would still fit the field; the end must be
            // written, giving "08..18/2".
            return number(values.front()) + through + number(values.back()) + "/" + std::to_string(step);
        }
    }
    std::string text;
    for (std::size_t i = 0; i < values.size();) {
        std::size_t j = i;
        // Extends j to the last value of an unbroken run, so that 1, 2, 3, 5 becomes "01..03,05",
        // or "1-3,5" for cron.
        while (j + 1 < values.size() && values[j + 1] == values[j] + 1)
            ++j;
        if (!text.empty())
            text += ",";
        text += number(values[i]);
        if (j > i)
            text += through + number(values[j]);
        i = j + 1;
    }
    return text;
}

// Gives an empty text for a word it does not know, which parse() takes as a sign to read the word
// as an ordinary expression.
std::string shorthand(const std::string& word)
{
    static const std::pair<const char*, const char*> words[] = {{"minutely", "*-*-* *:*:00"},
        {"hourly", "*-*-* *:00:00"}, {"daily", "*-*-* 00:00:00"}, {"weekly", "Mon *-*-* 00:00:00"},
        {"monthly", "*-*-01 00:00:00"}, {"quarterly", "*-01,04,07,10-01 00:00:00"},
        {"semiannually", "*-01,07-01 00:00:00"}, {"yearly", "*-01-01 00:00:00"}, {"annually", "*-01-01 00:00:00"}};
    const std::string key = lower(word);
    for (const auto& [name, expansion] : words) {
        if (key == name)
            return expansion;
    }
    return {};
}

} // namespace

CalendarRule CalendarRule::parse(const std::string& expression)
{
    std::vector<std::string> tokens;
    {
        std::istringstream words(expression);
        for (std::string word; words >> word;)
            tokens.push_back(word);
    }
    if (tokens.empty())
        throw Failure("计划表达式为空");
    // Looks at the raw expression, because the word splitting above treats line breaks as plain
    // separators and leaves no trace of them in the tokens.
    for (char c : expression) {
        if (static_cast<unsigned char>(c) < 0x20 && c != ' ' && c != '\t')
            refuse(expression, "含有控制字符");
    }
    if (tokens.size() == 1) {
        const std::string expansion = shorthand(tokens.front());
        // Recurses once at most: each expansion has two or three words, so the nested call skips
        // this branch.
        if (!expansion.empty())
            return parse(expansion);
    }
    if (tokens.size() > 3)
        refuse(expression, "最多由星期、日期和时间三部分组成；不支持时区");

    // Parts left out keep these defaults: every weekday, month and day, at 00:00. "Mon" alone thus
    // means Mondays at midnight, and "08:30" alone means every day at that time.
    CalendarRule rule;
    rule.weekdays.set();
    rule.months = readField<13>("*", 1, 12, "", expression);
    rule.days = readField<32>("*", 1, 31, "", expression);
    rule.hours.set(0);
    rule.minutes.set(0);
    std::size_t next = 0;
    // Weekdays are only recognised in the first word. The colon test keeps a word such as "a:30"
    // for the time branch, which refuses it with a message about hours.
    if (std::isalpha(static_cast<unsigned char>(tokens[0].front())) && tokens[0].find(':') == std::string::npos) {
        rule.weekdays = readWeekdays(tokens[0], expression);
        ++next;
    }
    bool sawDate = false;
    bool sawTime = false;
    for (; next < tokens.size(); ++next) {
        const std::string& token = tokens[next];
        if (token.find('~') != std::string::npos)
            refuse(expression, "不支持“~”（月末倒数的日子）");
        // A date must come before the time; after one it falls through to the refusals below.
        // Since the parts are split at "-", ranges inside a date need "..", as in "*-01..03-15"
        // for the 15th of January to March.
        if (!sawDate && !sawTime && token.find(':') == std::string::npos && token.find('-') != std::string::npos) {
            auto parts = splitOn(token, '-');
            if (parts.size() == 3) {
                if (parts[0] != "*")
                    refuse(expression, "不支持指定年份，请用 * 表示每年");
                // With the leading "*" for the year dropped, "*-08-01" and "08-01" are read the
                // same way.
                parts.erase(parts.begin());
            }
            if (parts.size() != 2)
                refuse(expression, "日期须写成 月-日 或 *-月-日：" + token);
            rule.months = readField<13>(parts[0], 1, 12, "月份", expression);
            rule.days = readField<32>(parts[1], 1, 31, "日", expression);
            sawDate = true;
            continue;
        }
        if (!sawTime && token.find(':') != std::string::npos) {
            const auto parts = splitOn(token, ':');
            if (parts.size() > 3)
                refuse(expression, "时间须写成 时:分 或 时:分:秒：" + token);
            // Seconds may be left out or be zero. Nothing of them is kept in the rule, as its
            // finest unit is the minute.
            if (parts.size() == 3 && parts[2] != "00" && parts[2] != "0")
                refuse(expression, "秒须为 00：计划以分钟为单位");
            rule.hours = readField<24>(parts[0], 0, 23, "小时", expression);
            rule.minutes = readField<60>(parts[1], 0, 59, "分钟", expression);
            sawTime = true;
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(token.front())))
            refuse(expression, "不支持时区，也不支持把星期写在后面：" + token);
        refuse(expression, "“" + token + "”既不是日期（月-日）也不是时间（时:分）");
    }
    if (!sawDate && !sawTime && next == 0)
        refuse(expression, "缺少日期或时间");
    // Field ranges alone let "02-30" through, because days up to 31 are valid on their own. The
    // search finds no such date in its whole span, so the expression is refused here.
    if (rule.nextRuns(QDateTime::currentDateTime(), 1).empty())
        refuse(expression, "这个日期永远不会到来");
    return rule;
}

// Writes the normalised form, which parse() reads back: "mon-fri 8:5" comes out as "Mon..Fri *-*-*
// 08:05:00". Weekdays are left out when all seven are allowed.
std::string CalendarRule::text() const
{
    std::string text;
    if (!weekdays.all()) {
        std::vector<int> days;
        for (int d = 0; d < 7; ++d) {
            if (weekdays.test(static_cast<std::size_t>(d)))
                days.push_back(d);
        }
        for (std::size_t i = 0; i < days.size();) {
            std::size_t j = i;
            while (j + 1 < days.size() && days[j + 1] == days[j] + 1)
                ++j;
            text += (text.empty() ? "" : ",") + std::string(kShortDays[static_cast<std::size_t>(days[i])]);
            // systemd writes two neighbours as a list, three or more as a range.
            if (j == i + 1)
                text += std::string(",") + kShortDays[static_cast<std::size_t>(days[j])];
            else if (j > i + 1)
                text += std::string("..") + kShortDays[static_cast<std::size_t>(days[j])];
            i = j + 1;
        }
        text += " ";
    }
    text += "*-" + fieldText(months, 1, 12, false) + "-" + fieldText(days, 1, 31, false) + " "
        + fieldText(hours, 0, 23, false) + ":" + fieldText(minutes, 0, 59, false) + ":00";
    return text;
}

// Order is minute, hour, day of month, month, day of week. Monday to Friday at 08:30 gives "30 8 *
// * 1-5".
std::string CalendarRule::cronFields() const
{
    // Bit 0 stays clear, as in the sets readField() builds for days; calling set() on all 32 bits
    // would make the comparison below fail for an unrestricted rule.
    std::bitset<32> allDays;
    for (int d = 1; d <= 31; ++d)
        allDays.set(static_cast<std::size_t>(d));
    if (!weekdays.all() && days != allDays)
        throw Failure("crontab 无法表达同时限定日期和星期的计划（cron 会在其中任一条件满足时运行）：" + text());
    std::string dayOfWeek = "*";
    if (!weekdays.all()) {
        // cron counts from Sunday (0); Monday is 1.
        std::bitset<7> sundayFirst;
        for (int d = 0; d < 7; ++d) {
            // Sunday, index 6, wraps round to 0. A weekend of indices 5 and 6 becomes 6 and 0 and
            // is written "0,6".
            if (weekdays.test(static_cast<std::size_t>(d)))
                sundayFirst.set(static_cast<std::size_t>((d + 1) % 7));
        }
        dayOfWeek = fieldText(sundayFirst, 0, 6, true);
    }
    return fieldText(minutes, 0, 59, true) + " " + fieldText(hours, 0, 23, true) + " " + fieldText(days, 1, 31, true)
        + " " + fieldText(months, 1, 12, true) + " " + dayOfWeek;
}

// Gives at most `count` runs in ascending order, all strictly later than `after`; fewer, or none,
// if the search span runs out. Days are walked one by one from the local date of `after`, and each
// loop stops as soon as enough runs are found.
std::vector<QDateTime> CalendarRule::nextRuns(const QDateTime& after, int count) const
{
    std::vector<QDateTime> runs;
    // The rule's hours and days mean the local clock, so the start day has to be taken after the
    // conversion: near midnight the date in another zone may differ.
    const QDateTime from = after.toLocalTime();
    QDate day = from.date();
    for (int searched = 0; searched < kSearchDays && static_cast<int>(runs.size()) < count;
         ++searched, day = day.addDays(1)) {
        // Whole days are ruled out before their hours and minutes are tried, which keeps a search
        // over many years affordable.
        if (!months.test(static_cast<std::size_t>(day.month())) || !days.test(static_cast<std::size_t>(day.day()))
            || !weekdays.test(static_cast<std::size_t>(day.dayOfWeek() - 1)))
            continue;
        for (int h = 0; h < 24 && static_cast<int>(runs.size()) < count; ++h) {
            if (!hours.test(static_cast<std::size_t>(h)))
                continue;
            for (int m = 0; m < 60 && static_cast<int>(runs.size()) < count; ++m) {
                if (!minutes.test(static_cast<std::size_t>(m)))
                    continue;
                const QDateTime at(day, QTime(h, m), Qt::LocalTime);
                // A time that the clock skips when it goes forward does not happen that day.
                if (at.isValid() && at.time() == QTime(h, m) && at > from)
                    runs.push_back(at);
            }
        }
    }
    return runs;
}

// The divisors of 60 below 60. Others would leave an uneven gap at the turn of the hour: every 7
// minutes would run at 56 and then again at 0, only 4 minutes later.
const std::vector<int>& evenMinuteIntervals()
{
    static const std::vector<int> intervals = {1, 2, 3, 4, 5, 6, 10, 12, 15, 20, 30};
    return intervals;
}

// The divisors of 24 below 24, for the same reason at midnight: every 5 hours would run at 20:00
// and then at 00:00.
const std::vector<int>& evenHourIntervals()
{
    static const std::vector<int> intervals = {1, 2, 3, 4, 6, 8, 12};
    return intervals;
}

std::string calendarExpression(const ScheduleForm& form)
{
    // Called only for the kinds that use a time of day, so an out-of-range hour or minute does not
    // matter to interval and calendar forms.
    auto clock = [&] {
        if (form.hour < 0 || form.hour > 23 || form.minute < 0 || form.minute > 59)
            throw Failure("时间须在 00:00 到 23:59 之间");
        return two(form.hour) + ":" + two(form.minute) + ":00";
    };
    auto joined = [](const std::vector<int>& values) {
        std::string text;
        for (int v : values)
            text += (text.empty() ? "" : "、") + std::to_string(v);
        return text;
    };
    switch (form.kind) {
    case ScheduleForm::Kind::daily:
        return "*-*-* " + clock();
    case ScheduleForm::Kind::everyMinutes: {
        const auto& even = evenMinuteIntervals();
        if (std::find(even.begin(), even.end(), form.interval) == even.end())
            throw Failure("分钟间隔须能整除 60：" + joined(even));
        // An interval of 15 gives "*-*-* *:00/15:00", that is minutes 0, 15, 30 and 45 of every
        // hour. An interval of 1 is written as "*", the form text() uses for a full field.
        return form.interval == 1 ? "*-*-* *:*:00" : "*-*-* *:00/" + std::to_string(form.interval) + ":00";
    }
    case ScheduleForm::Kind::everyHours: {
        const auto& even = evenHourIntervals();
        if (std::find(even.begin(), even.end(), form.interval) == even.end())
            throw Failure("小时间隔须能整除 24：" + joined(even));
        return form.interval == 1 ? "*-*-* *:00:00" : "*-*-* 00/" + std::to_string(form.interval) + ":00:00";
    }
    case ScheduleForm::Kind::weekdays: {
        if (form.weekdays.none())
            throw Failure("请至少选择一天");
        // Parses a daily rule for the time, then narrows its weekdays, so that text() does the day
        // formatting. Days 0 to 4 at 08:30 give "Mon..Fri *-*-* 08:30:00".
        CalendarRule rule = CalendarRule::parse("*-*-* " + clock());
        rule.weekdays = form.weekdays;
        return rule.text();
    }
    case ScheduleForm::Kind::calendar:
        // Parsing and writing back both checks what the user typed and normalises it, so a
        // shorthand such as "daily" comes out in full.
        return CalendarRule::parse(form.expression).text();
    }
    return {};
}

// Checks nothing: the form's values are shown as they stand, whereas calendarExpression() throws
// on a bad interval, time or empty choice of days.
std::string describeForm(const ScheduleForm& form)
{
    const std::string clock = two(form.hour) + ":" + two(form.minute);
    switch (form.kind) {
    case ScheduleForm::Kind::daily:
        return "每天 " + clock;
    case ScheduleForm::Kind::everyMinutes:
        return "每 " + std::to_string(form.interval) + " 分钟";
    case ScheduleForm::Kind::everyHours:
        return "每 " + std::to_string(form.interval) + " 小时";
    case ScheduleForm::Kind::weekdays: {
        std::string days;
        for (std::size_t d = 0; d < 7; ++d) {
            if (form.weekdays.test(d))
                days += (days.empty() ? "" : "、") + std::string(kChineseDays[d]);
        }
        return "每周" + days + " " + clock;
    }
    case ScheduleForm::Kind::calendar:
        return "日历表达式 " + form.expression;
    }
    return {};
}

std::string scheduleKindName(ScheduleForm::Kind kind)
{
    switch (kind) {
    case ScheduleForm::Kind::daily:
        return "daily";
    case ScheduleForm::Kind::everyMinutes:
        return "minutes";
    case ScheduleForm::Kind::everyHours:
        return "hours";
    case ScheduleForm::Kind::weekdays:
        return "weekdays";
    case ScheduleForm::Kind::calendar:
        return "calendar";
    }
    return "calendar";
}

// The inverse of scheduleKindName(), found by comparing its results so that the names are spelled
// in one place. Unknown names fall back to calendar, as does "calendar" itself; a new kind must
// therefore join this list or it will be read back as calendar.
ScheduleForm::Kind scheduleKindFromName(const std::string& name)
{
    for (auto kind : {ScheduleForm::Kind::daily, ScheduleForm::Kind::everyMinutes, ScheduleForm::Kind::everyHours,
             ScheduleForm::Kind::weekdays}) {
        if (scheduleKindName(kind) == name)
            return kind;
    }
    return ScheduleForm::Kind::calendar;
}

} // namespace tarnis
