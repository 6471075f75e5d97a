#pragma once

#include <QStringList>

#include <optional>

namespace tarnis {

// tarnis-run --schedule "EXPRESSION" --task ID [--workflow NAME], --unschedule ID and --schedules: scheduled runs
// through the system's scheduler from the command line. The exit code when the arguments name one of them, nothing
// otherwise (a run).
std::optional<int> runScheduleCommand(const QStringList& arguments);

// The help lines of these commands.
extern const char* const kScheduleUsage;

} // namespace tarnis
