#pragma once

#include "controls/PageStack.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <memory>
#include <string>

class QLabel;
class QPushButton;
class QTimer;

namespace tarnis {

class BrowserPanel;
class CanvasView;
class RoundedDropdownMenuBox;
class PropertyPanel;
class RunPanel;
class RunPanelLogic;
class TablePanel;
class TaskEditorBars;
class TaskEditorLogic;
class UiDialogHost;
class WorkflowNodeEditor;
class WorkflowTask;
enum class WorkflowNodeType;

// The screen on which the user edits and runs the workflows of one task: the canvas filling the window, floating
// bars along the top, and the data table, browser and property panels.
class TaskEditorPage final : public Page {
    Q_OBJECT
public:
    explicit TaskEditorPage(std::shared_ptr<WorkflowTask> task, QWidget* parent = nullptr);
    ~TaskEditorPage() override;

    TaskEditorLogic* logic() const { return _logic; }
    CanvasView* canvas() const { return _canvas; }
    QWidget* propertyPanel() const;
    QWidget* datasetPanel() const;
    BrowserPanel* browserPanel() const { return _browserPanel; }
    RunPanel* runPanel() const { return _runPanel; }
    RunPanelLogic* runPanelLogic() const { return _runLogic; }
    QWidget* designerBar() const;
    // The bar button with that text, or null.
    QPushButton* barButton(const QString& text) const;
    // The screen's current property editor, when a node is selected.
    WorkflowNodeEditor* nodeEditor() const;

    // The actions of the bars, also reached by the keyboard.
    QCoro::Task<> addNode(QPoint globalPosition);
    // Adds the node of a kind chosen in the node-type menu (the choosers of plugin, browser and table included).
    QCoro::Task<> addNodeOfType(WorkflowNodeType type);
    // The palette of node kinds, plugin and browser methods and tables, at a point of the canvas: typing filters,
    // Enter puts the chosen node there.
    QCoro::Task<> openNodePalette(QPoint viewPosition);
    QCoro::Task<> runOrStop();
    QCoro::Task<> continueRun();
    // Saves the task; when another program changed its file meanwhile, asks whether to reload it, keep both or
    // overwrite it. True when the screen's content is saved or the user chose to reload.
    QCoro::Task<bool> save();
    // Asks whether to save the unsaved changes, if there are any: true when the screen may go (nothing to save, the
    // save succeeded, or the user chose not to save), false when the user cancelled or the save failed.
    QCoro::Task<bool> mayLeave();
    bool hasUnsavedEdits() const override;
    QCoro::Task<bool> mayClose() override { return mayLeave(); }
    QCoro::Task<> exit();
    QCoro::Task<> addWorkflow();
    QCoro::Task<> renameWorkflow();
    QCoro::Task<> deleteWorkflow();
    void switchWorkflow(const std::string& workflowId);
    QCoro::Task<> clearCurrentTable();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _buildBars();
    // Everything shown of the open workflow: the canvas, the rows of the bars and the panels.
    void _showOpenWorkflow();
    void _refreshPanels();
    void _refreshPropertyPanel();
    void _place();
    int _propertyPanelWidth() const;
    void _showUnsavedMark();
    // What shows where no workflow is open, and the hint on a canvas with nothing but the begin node.
    void _showEmptyState();
    QCoro::Task<> _editRecordValue(std::string tableId, std::size_t record, std::string field, bool cloud);
    QCoro::Task<> _leaveAskingToSave();
    QCoro::Task<> _saveForUser();
    QCoro::Task<bool> _resolveChangedFile(QString message);
    void _guard(QCoro::Task<> task);

    TaskEditorLogic* _logic;
    std::unique_ptr<UiDialogHost> _dialogHost;
    CanvasView* _canvas = nullptr;
    BrowserPanel* _browserPanel = nullptr;

    TaskEditorBars* _bars = nullptr;
    QWidget* _emptyState = nullptr;
    int _emptyKind = -1;
    QLabel* _canvasHint = nullptr;
    QString _placementHint;
    QTimer* _unsavedCheck = nullptr;

    PropertyPanel* _propertyPanel = nullptr;
    QWidget* _propertyGrip = nullptr;
    // The width the user dragged the property panel to; 0 leaves it to the window's width.
    int _propertyWidth = 0;
    int _panelTop = 60; // below the bars; set again as they are laid out

    TablePanel* _datasetPanel = nullptr;
    RunPanelLogic* _runLogic = nullptr;
    RunPanel* _runPanel = nullptr;
};

} // namespace tarnis
