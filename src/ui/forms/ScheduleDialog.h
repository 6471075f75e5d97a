#pragma once

#include <QIcon>
#include <qcoro/qcorotask.h>

#include <memory>
#include <string>

class QWidget;

namespace tarnis {

class WorkflowTask;

// The dialog "计划运行" of one workflow: its schedules with their next runs (each can be removed), the last run's
// result, and a form for a new schedule (daily at a time, every N minutes or hours, on chosen weekdays, or a
// calendar expression) that shows the next three runs as it is filled in. "关闭" is the default.
class ScheduleDialog final {
public:
    static QCoro::Task<> open(QWidget* context, std::shared_ptr<WorkflowTask> task, std::string workflowId);
    // The picture of the bar button that opens it: a small calendar, white on the button's colour.
    static QIcon icon(int size);
};

} // namespace tarnis
