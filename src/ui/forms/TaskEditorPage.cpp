/*
 * Builds the task editor screen and keeps its parts in step with one TaskEditorLogic, which holds
 * the task, the open workflow and its engine. Requests from the bars, canvas and panels arrive as
 * signals and become coroutines started through _guard; these ask the user where needed, call the
 * logic and report the outcome. Changes come back as signals of the logic, and each one redraws
 * just the parts that show it. _place lays everything out by hand, starting from the height the
 * bars take, so it has to run after the panels' visibility is settled. The page can be destroyed
 * while a dialog or a run is awaited, so coroutines that go on using it hold a QPointer and check
 * it after the wait.
 */
#include "forms/TaskEditorPage.h"

#include "browser/BrowserPanel.h"
#include "browser/BrowserPanelLogic.h"
#include "canvas/CanvasView.h"
#include "common/Failure.h"
#include "common/GlobalContext.h"
#include "controls/DropdownMenus.h"
#include "controls/EmptyState.h"
#include "controls/Icons.h"
#include "controls/LayoutPieces.h"
#include "controls/MessageUtil.h"
#include "controls/SearchPopup.h"
#include "controls/Theme.h"
#include "dataset/DataRecord.h"
#include "dataset/DualSyncTable.h"
#include "diagram/DiagramContext.h"
#include "diagram/DiagramModel.h"
#include "editors/DataNodeEditors.h"
#include "forms/LlmConfigManagerPage.h"
#include "forms/PluginMethodListPage.h"
#include "forms/TaskTableEditorPage.h"
#include "forms/TaskVariablesPage.h"
#include "llm/LLMModelConfig.h"
#include "workflow/param/WorkflowParam.h"
#include "engine/WorkflowEngine.h"
#include "forms/PropertyPanel.h"
#include "forms/RunPanel.h"
#include "forms/RunPanelLogic.h"
#include "forms/ScheduleDialog.h"
#include "forms/TableExportMenu.h"
#include "forms/TablePanel.h"
#include "forms/NodeChoice.h"
#include "forms/TaskEditorBars.h"
#include "forms/TaskEditorLogic.h"
#include "schedule/ScheduleStore.h"
#include "schedule/SystemScheduler.h"
#include "task/Workflow.h"
#include "task/WorkflowTask.h"
#include "workflow/element/WorkflowNode.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QUndoStack>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace tarnis {

namespace {

constexpr int kMargin = 8;
// Top of the browser panel only until the first _place(), which replaces it with the height the
// bars really take.
constexpr int kPanelTop = 60;
constexpr int kDatasetWidth = 528;
// Caps the automatic width only; a width the user drags may go beyond it.
constexpr int kPropertyWidth = 600;
constexpr int kPropertyMinWidth = 340;
constexpr int kOriginOffset = 40;

QString failureMessage(const std::exception& error)
{
    return QString::fromStdString(failureText(error));
}

// How a run ended, as a notice: finished, stopped by the user, or paused at the node that failed.
void tellRunEnd(TaskEditorLogic& logic)
{
    // Called once a run has returned without throwing. The paused case is asked first, because
    // only what is left after it can be told apart by the queue: entries left mean stopped, an
    // empty queue means finished.
    const auto engine = logic.engine();
    if (!engine)
        return;
    if (logic.canResumeRun()) {
        const auto failed = engine->failedNode();
        if (failed)
            MessageUtil::showErrorMessage(QStringLiteral("运行暂停：节点“%1”失败").arg(QString::fromStdString(failed->name)));
        else
            MessageUtil::showToastMessage(QStringLiteral("运行暂停"));
    } else if (!engine->queue().empty()) {
        // Stopped between two nodes: what was still to run stays queued.
        MessageUtil::showToastMessage(QStringLiteral("运行已停止"));
    } else {
        MessageUtil::showToastMessage(QStringLiteral("运行完成"));
    }
}

} // namespace

// Child widgets are made first, then the task is bound, then the logic's signals are connected.
// What bindTask() announces therefore does not reach the handlers connected after it, and the
// closing _showOpenWorkflow() draws the first state once instead.
TaskEditorPage::TaskEditorPage(std::shared_ptr<WorkflowTask> task, QWidget* parent)
    : Page(parent)
    , _logic(new TaskEditorLogic(this))
    , _dialogHost(std::make_unique<UiDialogHost>(this))
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    // Made before the panels, so it starts at the bottom of the stacking order; _place() raises
    // the panels above it again each time.
    _canvas = new CanvasView(_logic->diagramContext(), this);
    _browserPanel = new BrowserPanel(_logic->browser(), this);
    _browserPanel->setVerticalMargins(kPanelTop, kMargin);
    connect(_browserPanel, &BrowserPanel::noticeRequested, this, [](const QString& text) {
        MessageUtil::showToastMessage(text);
    });

    _datasetPanel = new TablePanel(*_logic, this);
    connect(_datasetPanel, &TablePanel::clearRequested, this, [this] { _guard(clearCurrentTable()); });
    connect(_datasetPanel, &TablePanel::notice, this, [](const QString& text) { MessageUtil::showToastMessage(text); });
    connect(_datasetPanel, &TablePanel::exportRequested, this, [this](const std::string& tableId, QPoint at) {
        _guard(exportTableWithChoice(this, _logic->task()->getTableById(tableId), at));
    });
    connect(_datasetPanel, &TablePanel::valueEditRequested, this,
        [this](const std::string& tableId, std::size_t record, const std::string& field, bool cloud) {
            _guard(_editRecordValue(tableId, record, field, cloud));
        });

    // The run panel shares the left side with the data table panel.
    _runLogic = new RunPanelLogic(*_logic, this);
    _runPanel = new RunPanel(*_runLogic, this);
    connect(_runPanel, &RunPanel::failed, this, [](const QString& text) { MessageUtil::showToastMessage(text); });
    connect(_logic, &TaskEditorLogic::runFailed, this, [](const QString& text) { MessageUtil::showToastMessage(text); });
    connect(_runLogic, &RunPanelLogic::nodeChosen, _canvas, &CanvasView::revealNode);
    connect(_runLogic, &RunPanelLogic::wantedChanged, this, &TaskEditorPage::_refreshPanels);

    // The hint on placing a node goes once the node is placed or dropped.
    connect(_canvas, &CanvasView::placingEnded, this, [this] { MessageUtil::hideToastMessage(_placementHint); });
    connect(_canvas, &CanvasView::paletteRequested, this, [this](QPoint at) { _guard(openNodePalette(at)); });

    _propertyPanel = new PropertyPanel(*_logic, this);
    connect(_propertyPanel, &PropertyPanel::renameRequested, this,
        [this](const std::string& nodeId, const std::string& name) {
            // The destructor sets _canvas to null after deleting it, so a rename that arrives
            // later is dropped.
            if (_canvas)
                _canvas->renameNode(nodeId, name); // undoable; repaints the node
        });
    // Queued: the editor that says so may be rebuilt by the redraw.
    connect(_propertyPanel, &PropertyPanel::nodeEdited, this, &TaskEditorPage::_refreshPanels, Qt::QueuedConnection);
    // The panel's left edge drags to resize it; a double click gives back the width that suits the window.
    auto* grip = new ResizeGrip(this);
    grip->setObjectName("propertyGrip");
    grip->onDragged = [this](int dx) {
        // The grip sits on the left edge, so a move to the left has to widen the panel: at 400
        // wide, a dx of -30 gives 430. The sum starts from the width actually shown, not the
        // stored one, so dragging past a limit does not build up a hidden surplus.
        _propertyWidth = _propertyPanelWidth() - dx;
        _place();
    };
    grip->onReset = [this] {
        // Zero stands for no chosen width; _propertyPanelWidth() then falls back to the automatic
        // one.
        _propertyWidth = 0;
        _place();
    };
    grip->hide();
    _propertyGrip = grip;

    // The node editors open these screens through hooks: they live a layer below the screens.
    EditorScreens::chooseVariable = [](std::shared_ptr<WorkflowTask> chosenTask) {
        // The hooks capture nothing of this page, so they stay callable after it is gone, and the
        // next editor page simply assigns them again. They pass true where the bar's own buttons
        // open the same screens with false.
        return TaskVariablesPage::open(std::move(chosenTask), true);
    };
    EditorScreens::chooseLlmConfig = [](std::optional<std::string> selectedId) {
        return LlmConfigManagerPage::open(std::move(selectedId), true);
    };

    _buildBars();
    _canvasHint = new QLabel(QStringLiteral("双击画布空白处或按 Ctrl+Space 添加节点，从节点右侧的圆点拖出连线"), this);
    _canvasHint->setObjectName("canvasHint");
    // The hint lies over the canvas, and a double click on its text must still reach the canvas
    // below.
    _canvasHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    _canvasHint->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(theme::subtleText().name()));
    _canvasHint->hide();
    // Whether there is anything unsaved is worked out a moment after the edits stop: it compares whole documents.
    _unsavedCheck = new QTimer(this);
    // Each start() begins the 250 ms anew, so a burst of edits leads to one comparison after the
    // last of them.
    _unsavedCheck->setSingleShot(true);
    _unsavedCheck->setInterval(250);
    connect(_unsavedCheck, &QTimer::timeout, this, &TaskEditorPage::_showUnsavedMark);
    // The index moves on undo and redo as well as on new edits, so undoing back to the saved state
    // clears the unsaved mark too.
    connect(_canvas->undoStack(), &QUndoStack::indexChanged, _unsavedCheck, qOverload<>(&QTimer::start));
    connect(_canvas->undoStack(), &QUndoStack::indexChanged, this, &TaskEditorPage::_showEmptyState);
    _logic->bindTask(std::move(task));
    // Each part is redrawn only when what it shows changed: a redraw must not take a button away while its own
    // click is being handled (the popup it opens would lose its anchor).
    connect(_logic, &TaskEditorLogic::workflowsChanged, _bars, &TaskEditorBars::rebuildWorkflowRow);
    // Connected after rebuildWorkflowRow, and slots run in the order they were connected: _place()
    // therefore measures the bars with the new row already in them.
    connect(_logic, &TaskEditorLogic::workflowsChanged, this, [this] {
        _showEmptyState();
        _place();
    });
    connect(_logic, &TaskEditorLogic::openWorkflowChanged, this, &TaskEditorPage::_showOpenWorkflow);
    connect(_logic, &TaskEditorLogic::runStateChanged, _bars, &TaskEditorBars::rebuildDesignerRow);
    connect(_logic, &TaskEditorLogic::selectionChanged, this, [this] {
        _canvas->refreshCursor();
        _refreshPropertyPanel();
        _place();
    });
    connect(_logic, &TaskEditorLogic::tablesChanged, _datasetPanel, &TablePanel::scheduleRefresh);
    connect(_logic, &TaskEditorLogic::panelsChanged, this, &TaskEditorPage::_refreshPanels);
    // These four can change the document without touching the undo stack, so they start the check
    // as well. Changes that go through _refreshPanels() start it there.
    for (auto signal : {&TaskEditorLogic::workflowsChanged, &TaskEditorLogic::openWorkflowChanged,
             &TaskEditorLogic::selectionChanged, &TaskEditorLogic::tablesChanged})
        connect(_logic, signal, _unsavedCheck, qOverload<>(&QTimer::start));
    _showOpenWorkflow();
}

TaskEditorPage::~TaskEditorPage()
{
    // Cleared only while it still points at this page's host: another editor page may have put its
    // own there since, and that one must stay.
    if (GlobalContext::instance().editorContext == _dialogHost.get())
        GlobalContext::instance().editorContext = nullptr;
    // The unsaved mark belongs to the shared window, which outlives this page. A page that is its
    // own window needs no reset.
    if (QWidget* shell = window(); shell && shell != this)
        shell->setWindowModified(false);
    // Dropped while the canvas still exists, so a rename the editor sends at this point still
    // finds it.
    _propertyPanel->dropEditor();
    // The canvas watches the controller's model: it goes first.
    delete _canvas;
    _canvas = nullptr;
    // The logic is a child object and is destroyed only after this body has run. Without the
    // disconnect, a signal it sends on its way out would call into a page that is already half
    // gone.
    disconnect(_logic, nullptr, this, nullptr);
}

QWidget* TaskEditorPage::propertyPanel() const
{
    return _propertyPanel;
}

QWidget* TaskEditorPage::datasetPanel() const
{
    return _datasetPanel;
}

WorkflowNodeEditor* TaskEditorPage::nodeEditor() const
{
    return _propertyPanel->editor();
}

QWidget* TaskEditorPage::designerBar() const
{
    return _bars->designerBar();
}

QPushButton* TaskEditorPage::barButton(const QString& text) const
{
    return _bars->button(text);
}

// Lets an ordinary signal handler or key event start a coroutine it cannot await. Whatever the
// coroutine does not catch itself is reported on this page.
void TaskEditorPage::_guard(QCoro::Task<> task)
{
    MessageUtil::startReportingFailures(this, std::move(task));
}

void TaskEditorPage::_buildBars()
{
    _bars = new TaskEditorBars(*_logic, this);
    connect(_bars, &TaskEditorBars::addNodeRequested, this, [this](QPoint at) { _guard(addNode(at)); });
    connect(_bars, &TaskEditorBars::runOrStopRequested, this, [this] { _guard(runOrStop()); });
    connect(_bars, &TaskEditorBars::continueRequested, this, [this] { _guard(continueRun()); });
    connect(_bars, &TaskEditorBars::layoutRequested, this, [this] { _canvas->autoLayout(); });
    connect(_bars, &TaskEditorBars::runPanelRequested, this, [this] { _runLogic->setWanted(!_runLogic->wanted()); });
    connect(_bars, &TaskEditorBars::scheduleRequested, this, [this] {
        // With no workflow open the button does nothing, since a schedule needs a workflow id.
        if (auto workflow = _logic->currentWorkflow())
            _guard(ScheduleDialog::open(this, _logic->task(), workflow->id));
    });
    connect(_bars, &TaskEditorBars::saveRequested, this, [this] { _guard(_saveForUser()); });
    connect(_bars, &TaskEditorBars::exitRequested, this, [this] { _guard(exit()); });
    connect(_bars, &TaskEditorBars::addWorkflowRequested, this, [this] { _guard(addWorkflow()); });
    connect(_bars, &TaskEditorBars::renameWorkflowRequested, this, [this] { _guard(renameWorkflow()); });
    connect(_bars, &TaskEditorBars::deleteWorkflowRequested, this, [this] { _guard(deleteWorkflow()); });
    connect(_bars, &TaskEditorBars::workflowChosen, this, &TaskEditorPage::switchWorkflow);
    connect(_bars, &TaskEditorBars::tablesEditRequested, this, [this] {
        // The lambda is a coroutine without captures on purpose: captures live in the lambda
        // object, which is gone once the handler returns, while parameters are kept in the
        // coroutine's own frame until it ends. The other handlers below that open a screen follow
        // the same rule.
        auto open = [](QPointer<TaskEditorPage> self, std::shared_ptr<WorkflowTask> task) -> QCoro::Task<> {
            co_await TaskTableEditorPage::open(std::move(task));
            if (self)
                self->_refreshPanels();
        };
        _guard(open(this, _logic->task()));
    });
    connect(_bars, &TaskEditorBars::variablesRequested, this, [this] {
        auto open = [](std::shared_ptr<WorkflowTask> task) -> QCoro::Task<> {
            co_await TaskVariablesPage::open(std::move(task), false);
        };
        _guard(open(_logic->task()));
    });
    connect(_bars, &TaskEditorBars::pluginsRequested, this, [this] {
        auto open = [](QPointer<TaskEditorPage> self) -> QCoro::Task<> {
            co_await PluginMethodListPage::open();
            if (self)
                self->_refreshPanels();
        };
        _guard(open(this));
    });
    connect(_bars, &TaskEditorBars::modelsRequested, this, [this] {
        auto open = []() -> QCoro::Task<> { co_await LlmConfigManagerPage::open(std::nullopt, false); };
        _guard(open());
    });
}

void TaskEditorPage::_showOpenWorkflow()
{
    // A workflow just opened starts with its origin clear of the bars: the begin node sits at (0, 0).
    if (_logic->engine())
        _canvas->setViewState(QPointF(kOriginOffset, _panelTop + kOriginOffset), 1);
    // Claimed here as well as in showEvent(), so that it is set as soon as the page is built.
    GlobalContext::instance().editorContext = _dialogHost.get();
    _canvas->setVisible(_logic->workflowIsReady());
    _canvas->refreshCursor();
    _bars->setDesignerVisible(_logic->workflowIsReady());
    _bars->rebuildWorkflowRow();
    _bars->rebuildDesignerRow();
    _showEmptyState();
    _refreshPanels();
}

void TaskEditorPage::_showEmptyState()
{
    // 0: a workflow shows; 1: the task has none; 2: none is open.
    const int kind = _logic->workflowIsReady() ? 0 : _logic->task()->workflows().empty() ? 1 : 2;
    // This runs on every step of the undo stack, so the placeholder is rebuilt only when the case
    // changes. Going from no workflow to one just created, for example, moves from 1 to 0 and
    // removes it.
    if (kind != _emptyKind) {
        _emptyKind = kind;
        // Later: the call may come from a click on the state's own button.
        if (_emptyState)
            _emptyState->deleteLater();
        // Nulled at once, although the widget lives until the event loop deletes it, so that
        // _place() no longer lays out the old one.
        _emptyState = nullptr;
        if (kind == 1) {
            _emptyState = makeEmptyState(IconKind::branch, QStringLiteral("这个任务还没有工作流"),
                QStringLiteral("工作流是画布上连起来的一串节点，从“开始”节点一步步运行。添加一个工作流，开始设计。"),
                {{QStringLiteral("添加工作流"), [this] { _guard(addWorkflow()); }}}, this);
        } else if (kind == 2) {
            _emptyState = makeEmptyState(IconKind::branch, QStringLiteral("请选择工作流"),
                QStringLiteral("从左上角的列表里选择一个工作流打开，或者点击“+”添加新的工作流。"), {}, this);
        }
        if (_emptyState)
            _emptyState->show();
    }
    // A workflow with nothing but its begin node says how nodes are added.
    std::size_t nodes = 0;
    if (kind == 0) {
        // Only nodes count, as the map holds other components too. The loop stops at the second
        // node, which is enough to hide the hint, so a large diagram is not walked to the end on
        // every edit.
        for (const auto& [id, component] : _canvas->model().componentMap()) {
            if (component->isType(DiagramComponent::kNode) && ++nodes > 1)
                break;
        }
    }
    _canvasHint->setVisible(kind == 0 && nodes <= 1);
}

// The full refresh, for changes that may touch several panels at once. Visibility is settled
// before _place(), which reads isVisible() to share out the left side and to show the grip.
void TaskEditorPage::_refreshPanels()
{
    _bars->showPanelToggles();
    _datasetPanel->refresh();
    _runPanel->setVisible(_runLogic->visible());
    _refreshPropertyPanel();
    if (!_logic->workflowIsReady())
        _browserPanel->hide();
    _place();
    _unsavedCheck->start();
}

void TaskEditorPage::_showUnsavedMark()
{
    const bool unsaved = _logic->hasUnsavedChanges();
    _bars->showUnsaved(unsaved);
    // Qt shows this mark only where the window title has the [*] placeholder or the platform has
    // its own sign for it. The bars carry a mark of their own as well.
    window()->setWindowModified(unsaved);
}

int TaskEditorPage::_propertyPanelWidth() const
{
    // By default the panel takes at most about two fifths of the window, so that the canvas stays usable on a
    // small screen; a width the user chose is kept as long as the window leaves room for it.
    const int automatic = std::clamp(width() * 2 / 5, kPropertyMinWidth, kPropertyWidth);
    // Leaves 240 pixels beside the panel. The max() keeps the upper bound from falling below the
    // lower one in a narrow window, where std::clamp would be undefined.
    const int widest = std::max(kPropertyMinWidth, width() - 240);
    // The stored width itself is left alone: a chosen 1000 shows as 960 in a window 1200 wide and
    // comes back in full when the window grows.
    return std::clamp(_propertyWidth > 0 ? _propertyWidth : automatic, kPropertyMinWidth, widest);
}

// The whole layout by hand, repeated on every resize and after every change of what is visible. It
// only reads the panels' visibility, so callers must show or hide them first; the grip is the
// exception, as it follows the property panel.
void TaskEditorPage::_place()
{
    const int w = width();
    const int h = height();
    _canvas->setGeometry(rect());
    // Comes before every other placement but the canvas: the bars decide their height for this
    // width, and all panels start below it.
    _panelTop = _bars->place(w);
    if (_emptyState) {
        _emptyState->setGeometry(0, _panelTop, w, std::max(0, h - _panelTop));
        // Lowered beneath its siblings, so that the bars and any open panel stay reachable over
        // it.
        _emptyState->lower();
    }
    _canvasHint->adjustSize();
    _canvasHint->move((w - _canvasHint->width()) / 2, h - _canvasHint->height() - 24);
    _browserPanel->setVerticalMargins(_panelTop, kMargin);
    const int panelHeight = std::max(100, h - _panelTop - kMargin);
    // Half the window less two margins, between 300 and 528: a width of 1200 gives 528, 900 gives
    // 434 and 500 gives 300.
    const int leftWidth = std::min(kDatasetWidth, std::max(300, w / 2 - 2 * kMargin));
    // With both left panels open, the tables take the upper half and the runs the lower.
    const bool bothLeft = _runPanel->isVisible() && _datasetPanel->isVisible();
    // With 732 to share, the tables get 362 and the runs start 370 further down and get the other
    // 362. The runs' height is what remains, so an odd pixel goes to them.
    const int tablesHeight = bothLeft ? (panelHeight - kMargin) / 2 : panelHeight;
    _datasetPanel->setGeometry(kMargin, _panelTop, leftWidth, tablesHeight);
    const int runsTop = bothLeft ? _panelTop + tablesHeight + kMargin : _panelTop;
    _runPanel->setGeometry(kMargin, runsTop, leftWidth, panelHeight - (runsTop - _panelTop));
    const int propertyWidth = _propertyPanelWidth();
    _propertyPanel->setGeometry(w - propertyWidth - kMargin, _panelTop, propertyWidth, panelHeight);
    // Ten pixels wide and starting four to the left of the panel, the grip straddles the edge and
    // can be caught from either side.
    _propertyGrip->setGeometry(w - propertyWidth - kMargin - 4, _panelTop + 8, 10, panelHeight - 16);
    _propertyGrip->setVisible(_propertyPanel->isVisible());
    // Later panels lie above earlier ones; the bars above all.
    _datasetPanel->raise();
    _runPanel->raise();
    _browserPanel->raise();
    _propertyPanel->raise();
    _propertyGrip->raise();
    _bars->raise();
    _canvas->placeOverlays();
}

// Also called alone when only the selection changed. The grip is raised again because a panel that
// was just shown or rebuilt could otherwise lie over it.
void TaskEditorPage::_refreshPropertyPanel()
{
    _propertyPanel->refresh();
    _propertyGrip->setVisible(_propertyPanel->isVisible());
    _propertyGrip->raise();
}

void TaskEditorPage::resizeEvent(QResizeEvent* event)
{
    Page::resizeEvent(event);
    _place();
}

void TaskEditorPage::showEvent(QShowEvent* event)
{
    Page::showEvent(event);
    static const char* kPrepared = "browserPrepared";
    // A dynamic property remembers the first showing, so onReady() runs once however often the
    // page is hidden and shown again.
    if (!property(kPrepared).toBool()) {
        setProperty(kPrepared, true);
        _logic->browser().onReady();
    }
    // Another page may have taken the shared context while this one was hidden, so each showing
    // claims it back.
    GlobalContext::instance().editorContext = _dialogHost.get();
    // In the constructor isVisible() is still false for every child, because the page itself is
    // not shown. The split of the left side and the grip can only be worked out properly from here
    // on.
    _place();
}

// The order of the branches matters. Shift+F5 has to be tested before plain F5, which does not
// look at the modifiers. Keys not handled here, F10 without a paused run included, go on to Page;
// all others are accepted.
void TaskEditorPage::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Save)) {
        _guard(_saveForUser());
    } else if (event->key() == Qt::Key_F5 && (event->modifiers() & Qt::ShiftModifier)) {
        _logic->requestStop();
    } else if (event->key() == Qt::Key_F10 && _logic->canResumeRun()) {
        _guard(_logic->step());
    } else if (event->key() == Qt::Key_F5) {
        // F5 only starts: runOrStop() would stop a run in progress, which is left to Shift+F5. On
        // a paused run F5 begins afresh rather than continuing.
        if (!_logic->isRunning())
            _guard(runOrStop());
    } else if (event->key() == Qt::Key_Escape) {
        // Esc undoes the innermost thing only: a node being placed, the focus in a panel, an open property panel;
        // leaving the editor comes last.
        QWidget* focus = QApplication::focusWidget();
        // A hidden panel never counts, and neither does a focus on the panel widget itself, since
        // isAncestorOf() is false for the widget it is called on.
        const auto inside = [focus](QWidget* panel) { return focus && panel->isVisible() && panel->isAncestorOf(focus); };
        if (_logic->policy().addingNode()) {
            _logic->policy().dropAddingNode();
            _canvas->refreshCursor();
        } else if (inside(_propertyPanel) || inside(_datasetPanel) || inside(_runPanel) || inside(_browserPanel)) {
            _canvas->setFocus();
        } else if (_propertyPanel->isVisible()) {
            _logic->setPropertyPanelWanted(false);
            _canvas->setFocus();
        } else {
            _guard(_leaveAskingToSave());
        }
    } else {
        Page::keyPressEvent(event);
        return;
    }
    event->accept();
}

QCoro::Task<> TaskEditorPage::addNode(QPoint globalPosition)
{
    _logic->unselectNode();
    auto* menu = new QMenu(this);
    menu->setFixedWidth(200);
    menu->setObjectName("nodeTypeMenu");
    for (WorkflowNodeType type : WorkflowNodeTypes::addable()) {
        QAction* action = menu->addAction(makeIcon(nodeTypeIcon(type), theme::accentStrong()),
            QString::fromUtf8(WorkflowNodeTypes::label(type)));
        // The kind travels through the menu as an int in the action's data and is cast back below.
        // A menu closed without a choice gives an invalid QVariant, which keeps it apart from a
        // kind whose number is 0.
        action->setData(static_cast<int>(type));
    }
    QPointer<TaskEditorPage> self(this);
    const QVariant chosen = co_await popupMenuChoice(menu, globalPosition);
    if (!self || !chosen.isValid())
        co_return;
    co_await addNodeOfType(static_cast<WorkflowNodeType>(chosen.toInt()));
}

// Takes a position in viewport coordinates, unlike addNode(), which takes a global one. The popup
// needs it mapped to the screen, while placeNode() gets it as it came, so the node appears where
// the palette was asked for.
QCoro::Task<> TaskEditorPage::openNodePalette(QPoint viewPosition)
{
    if (!_logic->workflowIsReady())
        co_return;
    _logic->unselectNode();
    QPointer<TaskEditorPage> self(this);
    const QVariant chosen = co_await SearchPopup::choose(this, NodeChoice::paletteEntries(*_logic->task()),
        QStringLiteral("搜索节点、插件方法或数据表"), _canvas->viewport()->mapToGlobal(viewPosition));
    if (!self || !chosen.isValid())
        co_return;
    const NodeChoice::PaletteChoice choice = NodeChoice::fromPalette(chosen);
    if (!choice.node) {
        // The kind itself: its chooser asks which method or table, then the node waits to be placed.
        co_await addNodeOfType(choice.type);
        co_return;
    }
    choice.node->buildRuntimeContext();
    _canvas->placeNode(choice.node, viewPosition);
}

// Both ways of adding end here when a kind still needs its chooser. The node is not put on the
// canvas yet: it is handed to the logic and waits for a click, with the hint showing until
// placingEnded.
QCoro::Task<> TaskEditorPage::addNodeOfType(WorkflowNodeType type)
{
    QPointer<TaskEditorPage> self(this);
    auto choosing = NodeChoice::choose(this, _logic->task(), type);
    const WorkflowNodePtr node = co_await std::move(choosing);
    if (!self)
        co_return;
    // A chooser may have opened the plugin or table screens: what they changed shows.
    _refreshPanels();
    // Null when no node came of the choice. The refresh above has run by then, since a chooser can
    // change plugins or tables and still be cancelled.
    if (!node)
        co_return;
    node->buildRuntimeContext();
    // Starting to place a node also saves the workflow, so it can throw. The cursor and the focus
    // are brought up to date either way.
    try {
        _logic->startAddingNode(node);
        // Kept in a member because the placingEnded handler hides the message by this same text.
        _placementHint = QStringLiteral("单击画布放置“%1”，Esc 取消").arg(QString::fromStdString(node->name));
        MessageUtil::showToastMessage(_placementHint);
    } catch (const std::exception& error) {
        MessageUtil::showErrorMessage(failureMessage(error));
    }
    _canvas->refreshCursor();
    _canvas->setFocus();
}

// A second call during a run only asks for the stop and returns. The first call is still waiting
// in run(); it resumes when the run ends and tells the result.
QCoro::Task<> TaskEditorPage::runOrStop()
{
    if (_logic->isRunning()) {
        _logic->requestStop();
        co_return;
    }
    QPointer<TaskEditorPage> self(this);
    try {
        // A run can last long, and the page may be closed meanwhile. From here on members are
        // reached through self, and a failure is shown even if the page is gone.
        co_await _logic->run(false);
        if (self)
            tellRunEnd(*self->_logic);
    } catch (const std::exception& error) {
        MessageUtil::showErrorMessage(failureMessage(error));
    }
    // The nodes show what the run left in them.
    if (self)
        self->_refreshPanels();
}

QCoro::Task<> TaskEditorPage::continueRun()
{
    QPointer<TaskEditorPage> self(this);
    try {
        // True goes on from where the paused run stopped, while runOrStop() passes false for a
        // fresh one.
        co_await _logic->run(true);
        if (self)
            tellRunEnd(*self->_logic);
    } catch (const std::exception& error) {
        MessageUtil::showErrorMessage(failureMessage(error));
    }
    if (self)
        self->_refreshPanels();
}

// The result tells the caller whether it may go on, for instance leave the page. It is true as
// well when a changed file was settled by reloading or by keeping a copy, and failures have
// already been shown when it is false.
QCoro::Task<bool> TaskEditorPage::save()
{
    // C++ does not allow co_await inside a catch block, so the text is carried out of the handler
    // and the question is asked after it.
    std::string changedMessage;
    try {
        if (_logic->save())
            co_return true;
        MessageUtil::showErrorMessage(QStringLiteral("保存失败"));
        co_return false;
    } catch (const TaskFileChanged& changed) {
        // This handler has to stand before the general one, which would otherwise take the
        // exception as a plain failure and never offer the choices.
        changedMessage = changed.message();
    } catch (const std::exception& error) {
        MessageUtil::showErrorMessage(failureMessage(error));
        co_return false;
    }
    co_return co_await _resolveChangedFile(QString::fromStdString(changedMessage));
}

// save() itself stays quiet on success because leaving and switching use it too; only a save the
// user asked for is confirmed.
QCoro::Task<> TaskEditorPage::_saveForUser()
{
    if (co_await save())
        MessageUtil::showToastMessage(QStringLiteral("已保存"));
}

QCoro::Task<bool> TaskEditorPage::_resolveChangedFile(QString message)
{
    enum Answer { reload, copy, overwrite };
    QPointer<TaskEditorPage> self(this);
    // Read before the choice is carried out: reloading or copying replaces the task, and the
    // notice about the copy must name the original.
    const QString name = QString::fromStdString(_logic->task()->name.value_or(""));
    // Keeping both loses nothing, so it is what Enter does; Esc saves nothing.
    std::vector<std::pair<int, QString>> answers;
    answers.emplace_back(reload, QString::fromUtf8("重新载入"));
    answers.emplace_back(copy, QString::fromUtf8("另存一份"));
    answers.emplace_back(overwrite, QString::fromUtf8("覆盖"));
    const QString question = message
        + QString::fromUtf8("\n\n重新载入：读入文件的内容，放弃本页未保存的修改。\n另存一份：两份都保留，本页的内容另存为新任务“")
        + name + QString::fromUtf8("（副本）”。\n覆盖：用本页的内容覆盖文件，其他程序的修改将丢失。");
    const auto answer = co_await MessageUtil::showChoiceDialog(
        this, QString::fromUtf8("任务文件已被修改"), question, std::move(answers), copy);
    // Closing the dialog without an answer changes nothing and counts as not saved, so an exit or
    // a switch waiting on save() is called off.
    if (!self || !answer)
        co_return false;
    try {
        switch (*answer) {
        case reload:
            self->_logic->reloadFromFile();
            MessageUtil::showToastMessage(QString::fromUtf8("已重新载入任务文件"));
            co_return true;
        case copy:
            self->_logic->saveAsCopy();
            MessageUtil::showToastMessage(QString::fromUtf8("已另存为“") + name + QString::fromUtf8("（副本）”"));
            co_return true;
        default:
            // Reached for the overwrite answer, the only one left. A false result falls through to
            // the error message and the final co_return false.
            if (self->_logic->overwrite())
                co_return true;
            MessageUtil::showErrorMessage(QString::fromUtf8("保存失败"));
        }
    } catch (const std::exception& error) {
        MessageUtil::showErrorMessage(failureMessage(error));
    }
    co_return false;
}

// Saves without asking and stays on the page when that does not succeed. Esc takes
// _leaveAskingToSave() instead, which lets the user discard the changes.
QCoro::Task<> TaskEditorPage::exit()
{
    QPointer<TaskEditorPage> self(this);
    const bool saved = co_await save();
    if (self && saved)
        self->finish();
}

bool TaskEditorPage::hasUnsavedEdits() const
{
    return _logic->hasUnsavedChanges();
}

// The answer has three states: none means cancel and stay, false means leave and drop the changes,
// true means leave only if the save succeeds.
QCoro::Task<bool> TaskEditorPage::mayLeave()
{
    QPointer<TaskEditorPage> self(this);
    if (!_logic->hasUnsavedChanges())
        co_return true;
    const auto answer = co_await MessageUtil::showYesNoCancelDialog(this, QStringLiteral("任务有未保存的修改，保存后退出吗？"));
    if (!self || !answer)
        co_return false;
    if (!*answer)
        co_return true;
    co_return co_await self->save();
}

QCoro::Task<> TaskEditorPage::_leaveAskingToSave()
{
    QPointer<TaskEditorPage> self(this);
    const bool leaving = co_await mayLeave();
    if (self && leaving)
        self->finish();
}

QCoro::Task<> TaskEditorPage::addWorkflow()
{
    QPointer<TaskEditorPage> self(this);
    const auto name = co_await MessageUtil::textInputDialog(this, QStringLiteral("流程名称"));
    // No value means the dialog was cancelled.
    if (!self || !name)
        co_return;
    try {
        _logic->addWorkflow(name->toStdString());
    } catch (const std::exception& error) {
        MessageUtil::showErrorMessage(failureMessage(error));
    }
}

QCoro::Task<> TaskEditorPage::renameWorkflow()
{
    auto workflow = _logic->currentWorkflow();
    if (!workflow)
        co_return;
    QPointer<TaskEditorPage> self(this);
    const auto name = co_await MessageUtil::textInputDialog(
        this, QStringLiteral("输入流程名称"), QString::fromStdString(workflow->name));
    if (!self || !name)
        co_return;
    _logic->renameCurrentWorkflow(name->toStdString());
}

QCoro::Task<> TaskEditorPage::deleteWorkflow()
{
    if (!_logic->currentWorkflow())
        co_return;
    QPointer<TaskEditorPage> self(this);
    const bool sure = co_await MessageUtil::showConfirmationDialog(this, QStringLiteral("确认需要删除当前工作流吗"));
    if (!self || !sure)
        co_return;
    // Asked for again, as the open workflow may have changed while the question was on the screen.
    const auto deleted = _logic->currentWorkflow();
    if (!deleted)
        co_return;
    // Copied before the removal, since the schedules are looked up by this id afterwards.
    const std::string workflowId = deleted->id;
    try {
        _logic->removeCurrentWorkflow();
    } catch (const std::exception& error) {
        MessageUtil::showErrorMessage(failureMessage(error));
        co_return;
    }
    // Its scheduled runs go with it; one that cannot be removed is told, and the home screen offers it again.
    try {
        // Runs only after the workflow is really gone: a failed removal returns above and leaves
        // its schedules in place. A failure here does not bring the workflow back.
        removeSchedulesOf(ScheduleStore(), SchedulerSetup::forThisProgram(), _logic->task()->id, workflowId);
    } catch (const std::exception& error) {
        MessageUtil::showErrorMessage(QStringLiteral("工作流的计划未能全部移除：") + failureMessage(error));
    }
}

void TaskEditorPage::switchWorkflow(const std::string& workflowId)
{
    auto workflow = _logic->task()->workflowById(workflowId);
    // Choosing the workflow that is already open, or an id the task no longer has, changes
    // nothing.
    if (!workflow || workflow == _logic->currentWorkflow())
        return;
    // Opening another workflow replaces the canvas: edits not saved yet would be lost without a word.
    auto open = [](QPointer<TaskEditorPage> self, std::shared_ptr<Workflow> next) -> QCoro::Task<> {
        // A QCoro task starts running at once in the caller, so self needs no check before the
        // first co_await. Everything after a wait does.
        if (self->_logic->hasUnsavedChanges()) {
            const auto answer = co_await MessageUtil::showYesNoCancelDialog(
                self, QStringLiteral("当前工作流有未保存的修改，切换前保存吗？"));
            if (!self)
                co_return;
            // No answer means stay. For yes the outcome of the save decides, so a failed save
            // keeps the edits on the canvas; for no, stay is false and they are dropped.
            bool stay = !answer;
            if (answer && *answer) {
                const bool saved = co_await self->save();
                if (!self)
                    co_return;
                stay = !saved;
            }
            if (stay) {
                // The chooser shows the open workflow again.
                self->_bars->rebuildWorkflowRow();
                co_return;
            }
        }
        try {
            self->_logic->resetCurrentWorkflow(next);
        } catch (const std::exception& error) {
            MessageUtil::showErrorMessage(failureMessage(error));
        }
    };
    _guard(open(this, std::move(workflow)));
}

QCoro::Task<> TaskEditorPage::clearCurrentTable()
{
    const auto& tables = _logic->task()->tables();
    const int current = _datasetPanel->currentTable();
    if (tables.empty() || current >= static_cast<int>(tables.size()))
        co_return;
    // A shared pointer of its own, so the table the user was asked about is the one cleared, even
    // if the list or the selected tab changes during the question.
    auto table = tables[static_cast<std::size_t>(current)];
    QPointer<TaskEditorPage> self(this);
    const bool sure = co_await MessageUtil::showConfirmationDialog(
        this, QStringLiteral("清除表%1的内容吗？").arg(QString::fromStdString(table->name().value_or(""))));
    if (!self || !sure)
        co_return;
    try {
        _logic->clearTable(table);
    } catch (const std::exception& error) {
        MessageUtil::showErrorMessage(failureMessage(error));
    }
}

// The strings are taken by value because the coroutine outlives the signal that carried them;
// references would dangle once the dialog is awaited.
QCoro::Task<> TaskEditorPage::_editRecordValue(std::string tableId, std::size_t index, std::string field, bool cloud)
{
    auto table = _logic->task()->getTableById(tableId);
    if (!table || index >= table->recordCount())
        co_return;
    // The record is held from before the dialog, so the new value goes to the row that was clicked
    // even if rows are added or removed meanwhile and the index shifts.
    auto record = table->recordAt(index);
    const Value& values = cloud ? record->cloudData() : record->localData();
    // A field the record does not have yet, or data that is no object, gives a null value, and the
    // dialog then starts with an empty text.
    const Value value = values.is_object() && values.contains(field) ? values[field] : Value();
    QPointer<TaskEditorPage> self(this);
    // Arguments are built before the co_await: GCC 12 destroys temporaries of a conditional inside one twice.
    const QString title = QStringLiteral("修改 ") + QString::fromStdString(field);
    const std::optional<QString> initial = value.is_null() ? QString() : QString::fromStdString(textOf(value));
    const auto answer = co_await MessageUtil::textInputDialog(this, title, initial, QStringLiteral("输入新值"), true);
    // Only a cancelled dialog stops here; an empty text is a valid answer and is written as the
    // new value.
    if (!self || !answer)
        co_return;
    // Not caught here: a failure leaves the coroutine and is reported by the _guard() that started
    // it.
    _logic->setRecordValue(table, record, field, answer->toStdString(), cloud);
}

} // namespace tarnis
