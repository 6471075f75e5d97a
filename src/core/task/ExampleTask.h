#pragma once

#include "task/WorkflowTask.h"

#include <QString>

namespace tarnis {

// The example that ships with the program: a task that reads the product list of a page shipped beside it.
struct ExampleFiles {
    QString task; // the task file
    QString page; // the page it opens
};

// The task variable that holds the address of the example's page.
inline constexpr const char* kExamplePageVariable = "起始地址";

// The shipped files in `directory`; a Failure naming what is missing when they are not there.
ExampleFiles exampleFilesIn(const QString& directory);
// The shipped files of the running program (installedDataDirectory "example"); a Failure when there are none.
ExampleFiles installedExampleFiles();

// A task made from the example: a new id (so it never overwrites a task of the user), its page given by a local
// address, so it runs offline; saved into the tasks directory. It is not added to the task list.
WorkflowTaskPtr createExampleTask(const ExampleFiles& files);

} // namespace tarnis
