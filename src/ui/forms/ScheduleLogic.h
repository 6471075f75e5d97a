#pragma once

#include "schedule/CalendarRule.h"
#include "schedule/ScheduleStore.h"
#include "schedule/SystemScheduler.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace tarnis {

class WorkflowTask;

// Controller of the schedule dialog of one workflow: the form being filled in with the next runs it would give,
// the workflow's schedules with their next runs, and the result of the workflow's last run from the run history.
class ScheduleLogic final : public QObject {
    Q_OBJECT
public:
    ScheduleLogic(std::shared_ptr<WorkflowTask> task, std::string workflowId, SchedulerSetup setup,
        ScheduleStore store = ScheduleStore(), QObject* parent = nullptr);

    const ScheduleForm& form() const { return _form; }
    void setKind(ScheduleForm::Kind kind);
    void setTime(int hour, int minute);
    void setInterval(int interval);
    void setWeekday(int day, bool on); // 0 is Monday
    void setExpression(const QString& expression);

    // The form's next three runs ("下次运行：…"), or what is wrong with it.
    QString preview() const;
    bool formIsValid() const;
    // Taken as "now" by the previews; the current time unless set (tests).
    void setNow(const QDateTime& now) { _now = now; }

    struct Row {
        std::string id;
        QString description; // the form in words
        QString calendar;
        QString nextRuns; // the next three, or why there are none
        QString installedAs; // "systemd 定时器", "crontab" or "未安装"
    };
    const std::vector<Row>& rows() const { return _rows; }
    // The last run of the workflow, scheduled or not, as the run history tells it.
    QString lastRun() const;
    // Problems met reading the schedules, shown above the list.
    const QStringList& problems() const { return _problems; }

    // Installs the form as a new schedule; a failure is passed on and nothing is kept.
    void add();
    // Removes a schedule from the system and the store; a failure is passed on.
    void remove(const std::string& scheduleId);
    void reload();

Q_SIGNALS:
    void changed();

private:
    QString _runsText(const std::string& calendar) const;
    QDateTime _nowOrSet() const;

    std::shared_ptr<WorkflowTask> _task;
    std::string _workflowId;
    SchedulerSetup _setup;
    ScheduleStore _store;
    ScheduleForm _form;
    std::vector<Row> _rows;
    QStringList _problems;
    QDateTime _now;
};

} // namespace tarnis
