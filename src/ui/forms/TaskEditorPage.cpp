#include "forms/TaskEditorPage.h"

#include "browser/BrowserPanel.h"
#include "browser/BrowserPanelLogic.h"
#include "canvas/CanvasView.h"
#include "common/Failure.h"
#include "common/GlobalContext.h"
#include "controls/DropdownMenus.h"
#include "controls/Icons.h"
#include "controls/LayoutPieces.h"
#include "controls/MessageUtil.h"
#include "controls/SelectionDialogs.h"
#include "controls/Theme.h"
#include "dataset/DataRecord.h"
#include "dataset/DualSyncTable.h"
#include "diagram/DiagramContext.h"
#include "editors/DataNodeEditors.h"
#include "forms/LlmConfigManagerPage.h"
#include "forms/PluginMethodListPage.h"
#include "forms/TaskTableEditorPage.h"
#include "forms/TaskVariablesPage.h"
#include "llm/LLMModelConfig.h"
#include "workflow/param/WorkflowParam.h"
#include "engine/WorkflowEngine.h"
#include "forms/PropertyPanel.h"
#include "forms/TablePanel.h"
#include "forms/TaskEditorLogic.h"
#include "node/WorkflowNodeBrowser.h"
#include "node/WorkflowNodePlugin.h"
#include "node/WorkflowNodeTable.h"
#include "plugin/PluginMethod.h"
#include "plugin/WorkflowPlugin.h"
#include "plugin/WorkflowPluginManager.h"
#include "task/Workflow.h"
#include "task/WorkflowTask.h"
#include "workflow/element/WorkflowNode.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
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

constexpr int kBarWidth = 260;
constexpr int kExitBarWidth = 160;
constexpr int kMargin = 8;
constexpr int kPanelTop = 60;
constexpr int kDatasetWidth = 528;
constexpr int kPropertyWidth = 600;
constexpr int kPropertyMinWidth = 340;
constexpr int kBarRowStep = 48;
constexpr int kOriginOffset = 40;

QPushButton* flatButton(const QString& text, std::optional<IconKind> icon, QWidget* parent = nullptr)
{
    return flatTextButton(text, icon, parent);
}

void setActive(QPushButton* button, bool active)
{
    setFlatButtonActive(button, active);
}

QString failureMessage(const std::exception& error)
{
    return QString::fromStdString(failureText(error));
}

// How a run ended, as a notice: finished, stopped by the user, or paused at the node that failed.
void tellRunEnd(TaskEditorLogic& logic)
{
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

TaskEditorPage::TaskEditorPage(std::shared_ptr<WorkflowTask> task, QWidget* parent)
    : Page(parent)
    , _logic(new TaskEditorLogic(this))
    , _dialogHost(std::make_unique<UiDialogHost>(this))
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    _canvas = new CanvasView(_logic->diagramContext(), this);
    _browserPanel = new BrowserPanel(_logic->browser(), this);
    _browserPanel->setVerticalMargins(kPanelTop, kMargin);
    connect(_browserPanel, &BrowserPanel::noticeRequested, this, [](const QString& text) {
        MessageUtil::showToastMessage(text);
    });

    _datasetPanel = new TablePanel(*_logic, this);
    connect(_datasetPanel, &TablePanel::clearRequested, this, [this] { _guard(clearCurrentTable()); });
    connect(_datasetPanel, &TablePanel::valueEditRequested, this,
        [this](const std::string& tableId, std::size_t record, const std::string& field, bool cloud) {
            _guard(_editRecordValue(tableId, record, field, cloud));
        });

    _propertyPanel = new PropertyPanel(*_logic, this);
    connect(_propertyPanel, &PropertyPanel::renameRequested, this,
        [this](const std::string& nodeId, const std::string& name) {
            if (_canvas)
                _canvas->renameNode(nodeId, name); // undoable; repaints the node
        });
    // Queued: the editor that says so may be rebuilt by the redraw.
    connect(_propertyPanel, &PropertyPanel::nodeEdited, this, &TaskEditorPage::_refreshPanels, Qt::QueuedConnection);
    // The panel's left edge drags to resize it; a double click gives back the width that suits the window.
    auto* grip = new ResizeGrip(this);
    grip->setObjectName("propertyGrip");
    grip->onDragged = [this](int dx) {
        _propertyWidth = _propertyPanelWidth() - dx;
        _place();
    };
    grip->onReset = [this] {
        _propertyWidth = 0;
        _place();
    };
    grip->hide();
    _propertyGrip = grip;

    // The node editors open these screens through hooks: they live a layer below the screens.
    EditorScreens::chooseVariable = [](std::shared_ptr<WorkflowTask> chosenTask) {
        return TaskVariablesPage::open(std::move(chosenTask), true);
    };
    EditorScreens::chooseLlmConfig = [](std::optional<std::string> selectedId) {
        return LlmConfigManagerPage::open(std::move(selectedId), true);
    };

    _buildBars();
    // Whether there is anything unsaved is worked out a moment after the edits stop: it compares whole documents.
    _unsavedCheck = new QTimer(this);
    _unsavedCheck->setSingleShot(true);
    _unsavedCheck->setInterval(250);
    connect(_unsavedCheck, &QTimer::timeout, this, &TaskEditorPage::_showUnsavedMark);
    connect(_canvas->undoStack(), &QUndoStack::indexChanged, _unsavedCheck, qOverload<>(&QTimer::start));
    _logic->bindTask(std::move(task));
    // Each part is redrawn only when what it shows changed: a redraw must not take a button away while its own
    // click is being handled (the popup it opens would lose its anchor).
    connect(_logic, &TaskEditorLogic::workflowsChanged, this, &TaskEditorPage::_rebuildWorkflowRow);
    connect(_logic, &TaskEditorLogic::openWorkflowChanged, this, &TaskEditorPage::_showOpenWorkflow);
    connect(_logic, &TaskEditorLogic::runStateChanged, this, &TaskEditorPage::_rebuildDesignerRow);
    connect(_logic, &TaskEditorLogic::selectionChanged, this, [this] {
        _canvas->refreshCursor();
        _refreshPropertyPanel();
        _place();
    });
    connect(_logic, &TaskEditorLogic::tablesChanged, _datasetPanel, &TablePanel::refresh);
    connect(_logic, &TaskEditorLogic::panelsChanged, this, &TaskEditorPage::_refreshPanels);
    for (auto signal : {&TaskEditorLogic::workflowsChanged, &TaskEditorLogic::openWorkflowChanged,
             &TaskEditorLogic::selectionChanged, &TaskEditorLogic::tablesChanged})
        connect(_logic, signal, _unsavedCheck, qOverload<>(&QTimer::start));
    _showOpenWorkflow();
}

TaskEditorPage::~TaskEditorPage()
{
    if (GlobalContext::instance().editorContext == _dialogHost.get())
        GlobalContext::instance().editorContext = nullptr;
    if (QWidget* shell = window(); shell && shell != this)
        shell->setWindowModified(false);
    _propertyPanel->dropEditor();
    // The canvas watches the controller's model: it goes first.
    delete _canvas;
    _canvas = nullptr;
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
    return _designerBar;
}

QPushButton* TaskEditorPage::barButton(const QString& text) const
{
    for (RoundedToolBar* bar : {_workflowBar, _dataBar, _designerBar, _globalBar, _exitBar}) {
        for (auto* button : bar->findChildren<QPushButton*>()) {
            if (button->text() == text)
                return button;
        }
    }
    return nullptr;
}

void TaskEditorPage::_guard(QCoro::Task<> task)
{
    MessageUtil::startReportingFailures(this, std::move(task));
}

void TaskEditorPage::_buildBars()
{
    auto makeBar = [this](int width) {
        auto* bar = new RoundedToolBar(this, width);
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(8, 4, 8, 4);
        row->setSpacing(4);
        return std::pair{bar, row};
    };
    auto [workflowBar, workflowRow] = makeBar(kBarWidth);
    _workflowBar = workflowBar;
    _workflowRow = workflowRow;

    auto [dataBar, dataRow] = makeBar(kBarWidth);
    _dataBar = dataBar;
    _datasetToggle = flatButton(QStringLiteral("数据表"), IconKind::table, dataBar);
    connect(_datasetToggle, &QPushButton::clicked, this,
        [this] { _logic->setDatasetWindowVisible(!_logic->datasetWindowVisible()); });
    dataRow->addWidget(_datasetToggle);
    auto* editTables = new CircleIconButton(IconKind::edit, 26, theme::accentStrong(), QStringLiteral("编辑数据表"), dataBar);
    editTables->setObjectName("editTables");
    connect(editTables, &QAbstractButton::clicked, this, [this] {
        auto open = [](QPointer<TaskEditorPage> self, std::shared_ptr<WorkflowTask> task) -> QCoro::Task<> {
            co_await TaskTableEditorPage::open(std::move(task));
            if (self)
                self->_refreshPanels();
        };
        _guard(open(this, _logic->task()));
    });
    dataRow->addWidget(editTables);
    auto* variables = flatButton(QStringLiteral("变量"), IconKind::variable, dataBar);
    connect(variables, &QPushButton::clicked, this, [this] {
        auto open = [](std::shared_ptr<WorkflowTask> task) -> QCoro::Task<> {
            co_await TaskVariablesPage::open(std::move(task), false);
        };
        _guard(open(_logic->task()));
    });
    dataRow->addWidget(variables);
    dataRow->addStretch(1);
    _globeToggle = flatButton(QString(), IconKind::globe, dataBar);
    _globeToggle->setObjectName("browserToggle");
    _globeToggle->setToolTip(QStringLiteral("浏览器"));
    connect(_globeToggle, &QPushButton::clicked, this, [this] {
        _logic->setWebViewVisible(!_logic->browser().webViewVisible());
        _logic->setPropertyPanelWanted(false);
    });
    dataRow->addWidget(_globeToggle);

    auto [designerBar, designerRow] = makeBar(kBarWidth);
    _designerBar = designerBar;
    _designerRow = designerRow;

    auto [globalBar, globalRow] = makeBar(kBarWidth);
    _globalBar = globalBar;
    _globalRow = globalRow;
    auto* plugins = flatButton(QStringLiteral("HTTP插件"), IconKind::extension, globalBar);
    connect(plugins, &QPushButton::clicked, this, [this] {
        auto open = [](QPointer<TaskEditorPage> self) -> QCoro::Task<> {
            co_await PluginMethodListPage::open();
            if (self)
                self->_refreshPanels();
        };
        _guard(open(this));
    });
    globalRow->addWidget(plugins);
    auto* models = flatButton(QStringLiteral("大模型"), IconKind::chat, globalBar);
    connect(models, &QPushButton::clicked, this, [this] {
        auto open = []() -> QCoro::Task<> { co_await LlmConfigManagerPage::open(std::nullopt, false); };
        _guard(open());
    });
    globalRow->addWidget(models);
    globalRow->addStretch(1);

    auto [exitBar, exitRow] = makeBar(kExitBarWidth);
    _exitBar = exitBar;
    auto* saveButton = flatButton(QStringLiteral("保存"), std::nullopt, exitBar);
    saveButton->setToolTip(QStringLiteral("保存 (Ctrl+S)"));
    saveButton->setObjectName("saveTask");
    _saveButton = saveButton;
    connect(saveButton, &QPushButton::clicked, this, [this] { _guard(_saveForUser()); });
    auto* exitButton = flatButton(QStringLiteral("退出"), std::nullopt, exitBar);
    connect(exitButton, &QPushButton::clicked, this, [this] { _guard(exit()); });
    exitRow->addWidget(saveButton, 1);
    exitRow->addWidget(exitButton, 1);
}

void TaskEditorPage::_rebuildWorkflowRow()
{
    clearLayout(_workflowRow);
    auto* remove = new CircleIconButton(IconKind::bin, 26, theme::subtleText(), QStringLiteral("删除工作流"));
    connect(remove, &QAbstractButton::clicked, this, [this] { _guard(deleteWorkflow()); });
    _workflowRow->addWidget(remove);
    std::vector<CustomDropdownMenuEntry> entries;
    for (const auto& workflow : _logic->task()->workflows()) {
        const QString name = QString::fromStdString(workflow->name);
        entries.push_back({QString::fromStdString(workflow->id), name, name});
    }
    auto current = _logic->currentWorkflow();
    auto* chooser = new RoundedDropdownMenuBox(entries,
        current ? QVariant(QString::fromStdString(current->id)) : QVariant(), 150, 200,
        QStringLiteral("请选择工作流"));
    chooser->setObjectName("workflowChooser");
    chooser->onSelected = [this](const QVariant& value) { switchWorkflow(value.toString().toStdString()); };
    _workflowRow->addWidget(chooser, 1);
    if (current) {
        auto* rename = new CircleIconButton(IconKind::edit, 26, theme::accentStrong(), QStringLiteral("重命名工作流"));
        connect(rename, &QAbstractButton::clicked, this, [this] { _guard(renameWorkflow()); });
        _workflowRow->addWidget(rename);
    }
    auto* add = new CircleIconButton(IconKind::add, 26, theme::accentStrong(), QStringLiteral("添加工作流"));
    add->setObjectName("addWorkflow");
    connect(add, &QAbstractButton::clicked, this, [this] { _guard(addWorkflow()); });
    _workflowRow->addWidget(add);
}

void TaskEditorPage::_rebuildDesignerRow()
{
    clearLayout(_designerRow);
    auto* addNodeButton = flatButton(QStringLiteral("添加"), IconKind::add, _designerBar);
    connect(addNodeButton, &QPushButton::clicked, this, [this, addNodeButton] {
        _guard(addNode(addNodeButton->mapToGlobal(QPoint(0, addNodeButton->height() + 4))));
    });
    _designerRow->addWidget(addNodeButton);
    const bool running = _logic->isRunning();
    const bool paused = _logic->canResumeRun();
    auto* runButton = flatButton(running ? QStringLiteral("停止") : QStringLiteral("运行"),
        running ? IconKind::stop : (paused ? IconKind::refresh : IconKind::play), _designerBar);
    runButton->setToolTip(running ? QStringLiteral("停止 (Shift+F5)") : QStringLiteral("运行 (F5)"));
    connect(runButton, &QPushButton::clicked, this, [this] { _guard(runOrStop()); });
    _designerRow->addWidget(runButton);
    if (paused) {
        auto* resume = flatButton(QStringLiteral("继续"), IconKind::play, _designerBar);
        connect(resume, &QPushButton::clicked, this, [this] { _guard(continueRun()); });
        _designerRow->addWidget(resume);
    }
    _designerRow->addStretch(1);
}

void TaskEditorPage::_showOpenWorkflow()
{
    // A workflow just opened starts with its origin clear of the bars: the begin node sits at (0, 0).
    if (_logic->engine())
        _canvas->setViewState(QPointF(kOriginOffset, _panelTop + kOriginOffset), 1);
    GlobalContext::instance().editorContext = _dialogHost.get();
    _canvas->setVisible(_logic->workflowIsReady());
    _canvas->refreshCursor();
    _designerBar->setVisible(_logic->workflowIsReady());
    _rebuildWorkflowRow();
    _rebuildDesignerRow();
    _refreshPanels();
}

void TaskEditorPage::_refreshPanels()
{
    setActive(_datasetToggle, _logic->datasetWindowVisible());
    setActive(_globeToggle, _logic->webViewVisible());
    _datasetPanel->refresh();
    _refreshPropertyPanel();
    if (!_logic->workflowIsReady())
        _browserPanel->hide();
    _place();
    _unsavedCheck->start();
}

void TaskEditorPage::_showUnsavedMark()
{
    const bool unsaved = _logic->hasUnsavedChanges();
    if (_saveButton->property("unsaved").toBool() == unsaved)
        return;
    // A dot on the save button, as editors mark a modified document; the window title itself stays as it is.
    _saveButton->setProperty("unsaved", unsaved);
    static const QIcon dot = [] {
        QPixmap picture(QSize(10, 10) * 2);
        picture.setDevicePixelRatio(2);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::warning());
        painter.drawEllipse(QRectF(1, 1, 8, 8));
        return QIcon(picture);
    }();
    _saveButton->setIcon(unsaved ? dot : QIcon());
    _saveButton->setToolTip(unsaved ? QStringLiteral("保存 (Ctrl+S)：有未保存的修改") : QStringLiteral("保存 (Ctrl+S)"));
    window()->setWindowModified(unsaved);
}

int TaskEditorPage::_propertyPanelWidth() const
{
    // By default the panel takes at most about two fifths of the window, so that the canvas stays usable on a
    // small screen; a width the user chose is kept as long as the window leaves room for it.
    const int automatic = std::clamp(width() * 2 / 5, kPropertyMinWidth, kPropertyWidth);
    const int widest = std::max(kPropertyMinWidth, width() - 240);
    return std::clamp(_propertyWidth > 0 ? _propertyWidth : automatic, kPropertyMinWidth, widest);
}

void TaskEditorPage::_place()
{
    const int w = width();
    const int h = height();
    _canvas->setGeometry(rect());
    _exitBar->setGeometry(w - kExitBarWidth - kMargin, kMargin, kExitBarWidth, 40);
    // The bars lie in a row left of the exit bar; on a narrow window the ones that do not fit go on a second row.
    const int rowEnd = w - kExitBarWidth - 2 * kMargin;
    int x = kMargin;
    int y = kMargin;
    for (RoundedToolBar* bar : {_workflowBar, _dataBar, _designerBar, _globalBar}) {
        if (!bar->isVisible() && bar == _designerBar)
            continue;
        if (x > kMargin && x + kBarWidth > rowEnd) {
            x = kMargin;
            y += kBarRowStep;
        }
        bar->setGeometry(x, y, kBarWidth, 40);
        x += kBarWidth + kMargin;
    }
    _panelTop = y + 40 + 12;
    _browserPanel->setVerticalMargins(_panelTop, kMargin);
    const int panelHeight = std::max(100, h - _panelTop - kMargin);
    _datasetPanel->setGeometry(kMargin, _panelTop, std::min(kDatasetWidth, std::max(300, w / 2 - 2 * kMargin)),
        panelHeight);
    const int propertyWidth = _propertyPanelWidth();
    _propertyPanel->setGeometry(w - propertyWidth - kMargin, _panelTop, propertyWidth, panelHeight);
    _propertyGrip->setGeometry(w - propertyWidth - kMargin - 4, _panelTop + 8, 10, panelHeight - 16);
    _propertyGrip->setVisible(_propertyPanel->isVisible());
    // Later panels lie above earlier ones; the bars above all.
    _datasetPanel->raise();
    _browserPanel->raise();
    _propertyPanel->raise();
    _propertyGrip->raise();
    for (RoundedToolBar* bar : {_workflowBar, _dataBar, _designerBar, _globalBar, _exitBar})
        bar->raise();
}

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
    if (!property(kPrepared).toBool()) {
        setProperty(kPrepared, true);
        _logic->browser().onReady();
    }
    GlobalContext::instance().editorContext = _dialogHost.get();
    _place();
}

void TaskEditorPage::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Save)) {
        _guard(_saveForUser());
    } else if (event->key() == Qt::Key_F5 && (event->modifiers() & Qt::ShiftModifier)) {
        _logic->requestStop();
    } else if (event->key() == Qt::Key_F5) {
        if (!_logic->isRunning())
            _guard(runOrStop());
    } else if (event->key() == Qt::Key_Escape) {
        // Esc undoes the innermost thing only: a node being placed, the focus in a panel, an open property panel;
        // leaving the editor comes last.
        QWidget* focus = QApplication::focusWidget();
        const auto inside = [focus](QWidget* panel) { return focus && panel->isVisible() && panel->isAncestorOf(focus); };
        if (_logic->policy().addingNode()) {
            _logic->policy().dropAddingNode();
            _canvas->refreshCursor();
        } else if (inside(_propertyPanel) || inside(_datasetPanel) || inside(_browserPanel)) {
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
        action->setData(static_cast<int>(type));
    }
    QPointer<TaskEditorPage> self(this);
    const QVariant chosen = co_await popupMenuChoice(menu, globalPosition);
    if (!self || !chosen.isValid())
        co_return;
    co_await addNodeOfType(static_cast<WorkflowNodeType>(chosen.toInt()));
}

QCoro::Task<> TaskEditorPage::addNodeOfType(WorkflowNodeType type)
{
    QPointer<TaskEditorPage> self(this);
    WorkflowNodePtr node;
    auto& plugins = WorkflowPluginManager::instance();
    switch (type) {
    case WorkflowNodeType::plugin: {
        auto method = co_await SelectionDialogs::show(this, plugins);
        if (!self || !method)
            co_return;
        auto plugin = plugins.getPlugin(method->pluginId);
        if (!plugin)
            throw Failure("未找到插件");
        auto pluginNode = std::dynamic_pointer_cast<WorkflowNodePlugin>(WorkflowNode::newNode(type));
        pluginNode->attachPluginMethod(method->id(), plugin->id());
        pluginNode->name = plugin->name().value_or("") + "/" + method->name.value_or("");
        node = pluginNode;
        break;
    }
    case WorkflowNodeType::browser: {
        auto chosen = co_await SelectionDialogs::showPluginMethodSelectionDialog(this, plugins.browserPlugin());
        if (!self || !chosen || !chosen->method || !chosen->plugin)
            co_return;
        auto browserNode = std::dynamic_pointer_cast<WorkflowNodePlugin>(WorkflowNode::newNode(type));
        browserNode->attachPluginMethod(chosen->method->id(), chosen->plugin->id());
        browserNode->name = chosen->method->name.value_or("");
        node = browserNode;
        break;
    }
    case WorkflowNodeType::table: {
        auto table = co_await TableSelectionDialog::show(this, _logic->task()->tables());
        if (!self || !table)
            co_return;
        auto tableNode = std::dynamic_pointer_cast<WorkflowNodeTable>(WorkflowNode::newNode(type));
        tableNode->bindTable(table->id());
        tableNode->name = "数据表";
        node = tableNode;
        break;
    }
    default:
        node = TaskEditorLogic::createNode(type);
        break;
    }
    node->buildRuntimeContext();
    try {
        _logic->startAddingNode(node);
        MessageUtil::showToastMessage(QStringLiteral("单击画布放置“%1”，Esc 取消").arg(QString::fromStdString(node->name)));
    } catch (const std::exception& error) {
        MessageUtil::showErrorMessage(failureMessage(error));
    }
    _canvas->refreshCursor();
    _canvas->setFocus();
}

QCoro::Task<> TaskEditorPage::runOrStop()
{
    if (_logic->isRunning()) {
        _logic->requestStop();
        co_return;
    }
    QPointer<TaskEditorPage> self(this);
    try {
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
        co_await _logic->run(true);
        if (self)
            tellRunEnd(*self->_logic);
    } catch (const std::exception& error) {
        MessageUtil::showErrorMessage(failureMessage(error));
    }
    if (self)
        self->_refreshPanels();
}

QCoro::Task<bool> TaskEditorPage::save()
{
    std::string changedMessage;
    try {
        if (_logic->save())
            co_return true;
        MessageUtil::showErrorMessage(QStringLiteral("保存失败"));
        co_return false;
    } catch (const TaskFileChanged& changed) {
        changedMessage = changed.message();
    } catch (const std::exception& error) {
        MessageUtil::showErrorMessage(failureMessage(error));
        co_return false;
    }
    co_return co_await _resolveChangedFile(QString::fromStdString(changedMessage));
}

QCoro::Task<> TaskEditorPage::_saveForUser()
{
    if (co_await save())
        MessageUtil::showToastMessage(QStringLiteral("已保存"));
}

QCoro::Task<bool> TaskEditorPage::_resolveChangedFile(QString message)
{
    enum Answer { reload, copy, overwrite };
    QPointer<TaskEditorPage> self(this);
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
            if (self->_logic->overwrite())
                co_return true;
            MessageUtil::showErrorMessage(QString::fromUtf8("保存失败"));
        }
    } catch (const std::exception& error) {
        MessageUtil::showErrorMessage(failureMessage(error));
    }
    co_return false;
}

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
    try {
        _logic->removeCurrentWorkflow();
    } catch (const std::exception& error) {
        MessageUtil::showErrorMessage(failureMessage(error));
    }
}

void TaskEditorPage::switchWorkflow(const std::string& workflowId)
{
    auto workflow = _logic->task()->workflowById(workflowId);
    if (!workflow || workflow == _logic->currentWorkflow())
        return;
    // Opening another workflow replaces the canvas: edits not saved yet would be lost without a word.
    auto open = [](QPointer<TaskEditorPage> self, std::shared_ptr<Workflow> next) -> QCoro::Task<> {
        if (self->_logic->hasUnsavedChanges()) {
            const auto answer = co_await MessageUtil::showYesNoCancelDialog(
                self, QStringLiteral("当前工作流有未保存的修改，切换前保存吗？"));
            if (!self)
                co_return;
            bool stay = !answer;
            if (answer && *answer) {
                const bool saved = co_await self->save();
                if (!self)
                    co_return;
                stay = !saved;
            }
            if (stay) {
                // The chooser shows the open workflow again.
                self->_rebuildWorkflowRow();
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

QCoro::Task<> TaskEditorPage::_editRecordValue(std::string tableId, std::size_t index, std::string field, bool cloud)
{
    auto table = _logic->task()->getTableById(tableId);
    if (!table || index >= table->recordCount())
        co_return;
    auto record = table->recordAt(index);
    const Value& values = cloud ? record->cloudData() : record->localData();
    const Value value = values.is_object() && values.contains(field) ? values[field] : Value();
    QPointer<TaskEditorPage> self(this);
    // Arguments are built before the co_await: GCC 12 destroys temporaries of a conditional inside one twice.
    const QString title = QStringLiteral("修改 ") + QString::fromStdString(field);
    const std::optional<QString> initial = value.is_null() ? QString() : QString::fromStdString(textOf(value));
    const auto answer = co_await MessageUtil::textInputDialog(this, title, initial, QStringLiteral("输入新值"), true);
    if (!self || !answer)
        co_return;
    _logic->setRecordValue(table, record, field, answer->toStdString(), cloud);
}

} // namespace tarnis
