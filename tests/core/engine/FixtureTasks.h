#pragma once

#include "task/WorkflowTask.h"

#include <memory>

namespace tarnis::test {

// Saved tasks used as fixtures (tests/fixtures/tasks/*.tsk). They are built here so that they can be written anew
// when the stored formats change: run core_tests with --gtest_also_run_disabled_tests
// --gtest_filter='*writeFixtureTasks*'.
std::shared_ptr<WorkflowTask> buildCollectTask(); // regex → table write → variable write → end
std::shared_ptr<WorkflowTask> buildFailTask();    // a concatenation without a template pauses the run
std::shared_ptr<WorkflowTask> buildInputTask();   // asks for a name and greets it
// Loads the page named by the task variable "起始地址", waits for #late, extracts the text of #box, splits it into
// words with a regular expression and writes them into the table "页面文字".
std::shared_ptr<WorkflowTask> buildBrowserTask();

inline constexpr const char* kCollectTaskId = "c0000000-0000-4000-8000-000000000001";
inline constexpr const char* kFailTaskId = "c0000000-0000-4000-8000-000000000002";
inline constexpr const char* kInputTaskId = "c0000000-0000-4000-8000-000000000003";
inline constexpr const char* kBrowserTaskId = "c0000000-0000-4000-8000-000000000004";

} // namespace tarnis::test
