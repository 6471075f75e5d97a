#pragma once

#include "schedule/CalendarRule.h"

#include <functional>
#include <string>
#include <vector>

namespace tarnis {

// A workflow's scheduled run, as kept in "schedules.json" in the application directory (beside tasks/; the task
// file's format does not change).
struct Schedule {
    std::string id; // a version-4 UUID; names the timer ("tarnis-<id>.timer") or marks the crontab line
    std::string taskId;
    std::string workflowId;
    std::string workflowName; // as it was when scheduled, to name a workflow that is gone
    std::string taskName;
    ScheduleForm form;
    std::string calendar; // the normalized expression the system's scheduler holds
    std::string installedAs; // "systemd", "cron", or empty while not installed
    std::string created; // UTC ISO 8601
};

// The schedules of the application directory. Every change is a read, change and atomic write under the file's
// lock, so the editor and tarnis-run do not overwrite each other's schedules.
class ScheduleStore final {
public:
    // The store of the current application directory.
    static std::string defaultPath();
    explicit ScheduleStore(std::string path = defaultPath());

    const std::string& path() const { return _path; }
    // All schedules; none when the file does not exist. Throws a Failure when it cannot be read; an entry with an
    // id, task id or workflow id that could not name a unit or a file is left out and told in `problems`.
    std::vector<Schedule> load(std::vector<std::string>* problems = nullptr) const;
    // Applies `change` to the stored list and writes it back, all under the lock.
    void update(const std::function<void(std::vector<Schedule>&)>& change) const;

    std::vector<Schedule> ofTask(const std::string& taskId) const;

private:
    std::string _path;
};

// Whether a text is an id that may go into a unit's name, a command line or a file name as it is: lower-case hex
// digits and dashes of a UUID, or the letters, digits, "-" and "_" of an id written by hand (up to 64).
bool isSafeId(const std::string& id);

} // namespace tarnis
