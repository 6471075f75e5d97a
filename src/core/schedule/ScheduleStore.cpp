/*
 * Keeps the scheduled runs as a JSON list in one file and turns its entries into Schedule values
 * and back. Reading goes through readList, which leaves out entries whose ids fail isSafeId; load
 * returns the rest, while update also carries the left-out ones through its rewrite. A change runs
 * under the file lock as read, callback, atomic write. If the callback throws, nothing is written,
 * and the removal of schedules relies on that.
 */
#include "schedule/ScheduleStore.h"

#include "common/Failure.h"
#include "files/AppDirs.h"
#include "files/FileIO.h"
#include "files/FileLock.h"
#include "json/JsonText.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>

namespace tarnis {

namespace {

constexpr auto kLockWait = std::chrono::seconds(10);

// A missing key or a value of another type reads as empty rather than throwing, so one odd entry
// does not make the whole list unreadable. An id lost this way then fails isSafeId in readList.
std::string textAt(const Value& entry, const char* key)
{
    const auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int intAt(const Value& entry, const char* key, int fallback)
{
    const auto it = entry.find(key);
    return it != entry.end() && it->is_number_integer() ? static_cast<int>(it->get<std::int64_t>()) : fallback;
}

Value toJson(const Schedule& schedule)
{
    Value form = Value::object();
    form["kind"] = scheduleKindName(schedule.form.kind);
    form["hour"] = schedule.form.hour;
    form["minute"] = schedule.form.minute;
    form["interval"] = schedule.form.interval;
    // The weekday set is stored as one number with Monday as its lowest bit: Monday, Wednesday and
    // Friday give 1 + 4 + 16 = 21. fromJson reads the same bits back.
    form["weekdays"] = static_cast<std::int64_t>(schedule.form.weekdays.to_ulong());
    form["expression"] = schedule.form.expression;
    return Value::object({{"id", schedule.id}, {"taskId", schedule.taskId}, {"workflowId", schedule.workflowId},
        {"workflowName", schedule.workflowName}, {"taskName", schedule.taskName}, {"form", form},
        {"calendar", schedule.calendar}, {"installedAs", schedule.installedAs}, {"created", schedule.created}});
}

Schedule fromJson(const Value& entry)
{
    Schedule schedule;
    schedule.id = textAt(entry, "id");
    schedule.taskId = textAt(entry, "taskId");
    schedule.workflowId = textAt(entry, "workflowId");
    schedule.workflowName = textAt(entry, "workflowName");
    schedule.taskName = textAt(entry, "taskName");
    schedule.calendar = textAt(entry, "calendar");
    schedule.installedAs = textAt(entry, "installedAs");
    schedule.created = textAt(entry, "created");
    const auto form = entry.find("form");
    if (form != entry.end() && form->is_object()) {
        schedule.form.kind = scheduleKindFromName(textAt(*form, "kind"));
        schedule.form.hour = intAt(*form, "hour", 8);
        schedule.form.minute = intAt(*form, "minute", 0);
        schedule.form.interval = intAt(*form, "interval", 1);
        schedule.form.weekdays = std::bitset<7>(static_cast<unsigned long>(intAt(*form, "weekdays", 0) & 0x7f));
        schedule.form.expression = textAt(*form, "expression");
    } else {
        // An entry without a form still has its expression, so it becomes a form of the calendar
        // kind holding that text.
        schedule.form.kind = ScheduleForm::Kind::calendar;
        schedule.form.expression = schedule.calendar;
    }
    return schedule;
}

// `kept` receives the entries that were left out, so that a rewrite keeps them as they were.
std::vector<Schedule> readList(const std::string& path, std::vector<std::string>* problems, Value* kept = nullptr)
{
    std::vector<Schedule> schedules;
    // No file means no schedules, not an error; the first update then creates it.
    if (!QFileInfo::exists(QString::fromStdString(path)))
        return schedules;
    // A file that cannot be parsed or has no list throws instead of reading as empty. Otherwise
    // update would write its change over schedules it had not seen.
    Value root;
    try {
        root = parseJsonText(readTextFile(path));
    } catch (const std::exception& error) {
        throw Failure("无法读取计划文件 " + path + ": " + failureText(error));
    }
    const auto list = root.is_object() ? root.find("schedules") : root.end();
    if (!root.is_object() || list == root.end() || !list->is_array())
        throw Failure("无法读取计划文件 " + path + ": 缺少 schedules 列表");
    for (const Value& entry : *list) {
        if (!entry.is_object()) {
            if (kept)
                kept->push_back(entry);
            continue;
        }
        Schedule schedule = fromJson(entry);
        // What goes into a unit file, a crontab line or a command must be an id and nothing else.
        if (!isSafeId(schedule.id) || !isSafeId(schedule.taskId) || !isSafeId(schedule.workflowId)) {
            if (problems)
                problems->push_back("计划文件中有一项的编号无效，已忽略: " + schedule.id);
            if (kept)
                kept->push_back(entry);
            continue;
        }
        schedules.push_back(std::move(schedule));
    }
    return schedules;
}

} // namespace

// A leading dash is refused because a command could take such an id for an option. Dots, slashes,
// spaces and quotes fail the character test, so "a/b" is no id while "job_1" is.
bool isSafeId(const std::string& id)
{
    if (id.empty() || id.size() > 64 || id.front() == '-')
        return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

std::string ScheduleStore::defaultPath()
{
    return joinPath(getApplicationDirectory(), "schedules.json");
}

ScheduleStore::ScheduleStore(std::string path)
    : _path(std::move(path))
{
}

std::vector<Schedule> ScheduleStore::load(std::vector<std::string>* problems) const
{
    return readList(_path, problems);
}

void ScheduleStore::update(const std::function<void(std::vector<Schedule>&)>& change) const
{
    // Taken before the read and held until the write is done, so another holder of the lock cannot
    // change the list in between.
    FileLock lock(_path, kLockWait);
    Value list = Value::array();
    auto schedules = readList(_path, nullptr, &list);
    change(schedules);
    // `list` already holds the entries readList left out, so these come first in the new file and
    // the usable schedules follow in the callback's order.
    for (const auto& schedule : schedules)
        list.push_back(toJson(schedule));
    writeTextFileAtomically(_path, toJsonText(Value::object({{"schedules", list}})));
}

std::vector<Schedule> ScheduleStore::ofTask(const std::string& taskId) const
{
    auto schedules = load();
    std::erase_if(schedules, [&](const Schedule& s) { return s.taskId != taskId; });
    return schedules;
}

} // namespace tarnis
