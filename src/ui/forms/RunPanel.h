#pragma once

#include "controls/LayoutPieces.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tarnis {

class RunPanelLogic;

// The task editor's run panel ("运行记录"): the runs of the open workflow, newest first, each opening to its node
// executions; the chosen execution in full below; on top, while a run is paused, where it waits, the values the
// next node will receive, and "继续" / "单步".
class RunPanel final : public RoundedContainer {
    Q_OBJECT
public:
    RunPanel(RunPanelLogic& logic, QWidget* parent);

    QTreeWidget* runTree() const { return _runs; }
    QPushButton* continueButton() const { return _continue; }
    QPushButton* stepButton() const { return _step; }

Q_SIGNALS:
    // A run of the panel (continue, step) failed outside its nodes.
    void failed(const QString& message);

private:
    void _refreshRuns();
    void _refreshPause();
    void _fillRun(QTreeWidgetItem* item);

    RunPanelLogic& _logic;
    QWidget* _pauseBox;
    QLabel* _pauseText;
    QLabel* _pendingInputs;
    QPushButton* _continue;
    QPushButton* _step;
    QTreeWidget* _runs;
    QLabel* _problems;
    QPlainTextEdit* _chosen;
};

} // namespace tarnis
