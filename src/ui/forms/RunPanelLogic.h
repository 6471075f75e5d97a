#pragma once

#include "engine/RunHistory.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnis {

class TaskEditorLogic;

// Controller of the task editor's run panel ("运行记录"): the runs of the open workflow from the task's run
// history, newest first, each with its node executions read when it is opened; the execution chosen, shown in full;
// and, while a run is paused, where and why it paused, with the values the next node will receive.
class RunPanelLogic final : public QObject {
    Q_OBJECT
public:
    explicit RunPanelLogic(TaskEditorLogic& editor, QObject* parent = nullptr);
    ~RunPanelLogic() override;

    bool wanted() const { return _wanted; }
    void setWanted(bool wanted);
    // Shown: wanted and a workflow is open.
    bool visible() const;

    // Reads the history again (the list of runs; opened runs are read again when opened next).
    void refresh();
    std::size_t runCount() const { return _runs.size(); }
    const RunSummary& run(std::size_t index) const { return _runs.at(index); }
    // One line for a run: its start (local time), state and number of executions.
    QString runTitle(std::size_t index) const;
    // Files that could not be read, and the history's own problem (it could not be written), told once.
    const std::vector<std::string>& problems() const { return _problems; }

    // The node executions of a run, read from its file on first use; null when the file cannot be read (told in
    // problems()).
    const RunDetail* detail(std::size_t run);
    QString executionTitle(std::size_t run, std::size_t execution);

    // Chooses an execution: its inputs and output become the text shown, and its node is selected on the canvas
    // (nodeChosen) when it is still there.
    void chooseExecution(std::size_t run, std::size_t execution);
    const QString& chosenText() const { return _chosenText; }

    // While the open workflow's run is paused: why and before which node, and the values that node will receive
    // (secrets masked, long values cut).
    bool paused() const;
    QString pauseText() const;
    std::vector<std::pair<QString, QString>> pendingInputs() const;
    QCoro::Task<> continueRun();
    QCoro::Task<> step();

Q_SIGNALS:
    void wantedChanged();
    // The list of runs changed (read again).
    void runsChanged();
    void chosenChanged();
    // The run started, paused or stopped: the pause part changed.
    void pauseChanged();
    void nodeChosen(const std::string& nodeId);

private:
    TaskEditorLogic& _editor;
    bool _wanted = false;
    std::vector<RunSummary> _runs;
    std::map<std::string, RunDetail> _details; // by path
    std::vector<std::string> _problems;
    QString _chosenText;
};

} // namespace tarnis
