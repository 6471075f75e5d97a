#pragma once

#include <QObject>
#include <QPoint>

#include <string>

class QHBoxLayout;
class QPushButton;
class QWidget;

namespace tarnis {

class RoundedToolBar;
class TaskEditorLogic;

// The floating bars along the top of the task editor: the workflow chooser, the data bar, the designer bar (add,
// run, continue), the global bar (plugins, models) and save / exit. They show the controller's state; what their
// buttons ask for goes out as signals to the page, which owns the dialogs and screens they open.
class TaskEditorBars final : public QObject {
    Q_OBJECT
public:
    // The bars are child widgets of `page`.
    TaskEditorBars(TaskEditorLogic& logic, QWidget* page);

    QWidget* designerBar() const;
    // The bar button with that text, or null.
    QPushButton* button(const QString& text) const;

    void rebuildWorkflowRow();
    void rebuildDesignerRow();
    // The toggles of the data table and browser panels show whether their panel is open.
    void showPanelToggles();
    // A dot on the save button while the task has unsaved changes.
    void showUnsaved(bool unsaved);
    void setDesignerVisible(bool visible);
    // Lays the bars out across a page of that width, wrapping the ones that do not fit onto a second row; returns
    // the height below them where panels may start.
    int place(int width);
    void raise();

signals:
    void addNodeRequested(QPoint globalPosition);
    void runOrStopRequested();
    void continueRequested();
    void layoutRequested();
    void runPanelRequested();
    void scheduleRequested();
    void saveRequested();
    void exitRequested();
    void addWorkflowRequested();
    void renameWorkflowRequested();
    void deleteWorkflowRequested();
    void workflowChosen(const std::string& workflowId);
    void tablesEditRequested();
    void variablesRequested();
    void pluginsRequested();
    void modelsRequested();

private:
    TaskEditorLogic& _logic;
    RoundedToolBar* _workflowBar = nullptr;
    RoundedToolBar* _dataBar = nullptr;
    RoundedToolBar* _designerBar = nullptr;
    RoundedToolBar* _globalBar = nullptr;
    RoundedToolBar* _exitBar = nullptr;
    QHBoxLayout* _workflowRow = nullptr;
    QHBoxLayout* _designerRow = nullptr;
    QPushButton* _saveButton = nullptr;
    QPushButton* _datasetToggle = nullptr;
    QPushButton* _globeToggle = nullptr;
};

} // namespace tarnis
