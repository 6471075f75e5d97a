/*
 * Builds five floating bars on the page and keeps their buttons in step with the logic's state.
 * The data, global and exit bars are filled once in the constructor, while the workflow and
 * designer rows start empty and are filled anew by their rebuild methods whenever called. Most
 * clicks leave as signals; only the two panel toggles change the logic directly. The bars sit in
 * no page layout, so place has to be called with the page's width to position them, and raise puts
 * them above their sibling widgets.
 */
#include "forms/TaskEditorBars.h"

#include "controls/DropdownMenus.h"
#include "controls/Icons.h"
#include "controls/LayoutPieces.h"
#include "controls/Theme.h"
#include "forms/ScheduleDialog.h"
#include "forms/TaskEditorLogic.h"
#include "task/Workflow.h"
#include "task/WorkflowTask.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace tarnis {

namespace {

constexpr int kBarWidth = 260;
// Room for 添加, 运行 and 继续 beside the run record, schedule and layout buttons.
constexpr int kDesignerBarWidth = 290;
constexpr int kExitBarWidth = 160;
constexpr int kBarHeight = 40;
constexpr int kMargin = 8;
// The bar height of 40 plus a gap of 8, so wrapped rows keep the same distance as neighbouring
// bars.
constexpr int kBarRowStep = 48;

// The page owns the bar and the bar owns the row, so callers keep plain pointers and delete
// neither.
std::pair<RoundedToolBar*, QHBoxLayout*> makeBar(QWidget* page, int width)
{
    auto* bar = new RoundedToolBar(page, width);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(4);
    return {bar, row};
}

} // namespace

TaskEditorBars::TaskEditorBars(TaskEditorLogic& logic, QWidget* page)
    : QObject(page)
    , _logic(logic)
{
    // Bars whose row is rebuilt later keep the row in a member as well. For the others the row is
    // needed only while the constructor fills it.
    std::tie(_workflowBar, _workflowRow) = makeBar(page, kBarWidth);

    auto [dataBar, dataRow] = makeBar(page, kBarWidth);
    _dataBar = dataBar;
    _datasetToggle = flatTextButton(QStringLiteral("数据表"), IconKind::table, dataBar);
    connect(_datasetToggle, &QPushButton::clicked, this,
        [this] { _logic.setDatasetWindowVisible(!_logic.datasetWindowVisible()); });
    dataRow->addWidget(_datasetToggle);
    auto* editTables = new CircleIconButton(IconKind::edit, 26, theme::accentStrong(), QStringLiteral("编辑数据表"), dataBar);
    editTables->setObjectName("editTables");
    connect(editTables, &QAbstractButton::clicked, this, &TaskEditorBars::tablesEditRequested);
    dataRow->addWidget(editTables);
    auto* variables = flatTextButton(QStringLiteral("变量"), IconKind::variable, dataBar);
    connect(variables, &QPushButton::clicked, this, &TaskEditorBars::variablesRequested);
    dataRow->addWidget(variables);
    dataRow->addStretch(1);
    _globeToggle = flatTextButton(QString(), IconKind::globe, dataBar);
    _globeToggle->setObjectName("browserToggle");
    _globeToggle->setToolTip(QStringLiteral("浏览器"));
    // Flips the browser panel and withdraws the wish for the property panel in either direction.
    // Selecting a node afterwards can bring that wish back.
    connect(_globeToggle, &QPushButton::clicked, this, [this] {
        _logic.setWebViewVisible(!_logic.webViewVisible());
        _logic.setPropertyPanelWanted(false);
    });
    dataRow->addWidget(_globeToggle);

    std::tie(_designerBar, _designerRow) = makeBar(page, kDesignerBarWidth);

    auto [globalBar, globalRow] = makeBar(page, kBarWidth);
    _globalBar = globalBar;
    auto* plugins = flatTextButton(QStringLiteral("HTTP插件"), IconKind::extension, globalBar);
    connect(plugins, &QPushButton::clicked, this, &TaskEditorBars::pluginsRequested);
    globalRow->addWidget(plugins);
    auto* models = flatTextButton(QStringLiteral("大模型"), IconKind::chat, globalBar);
    connect(models, &QPushButton::clicked, this, &TaskEditorBars::modelsRequested);
    globalRow->addWidget(models);
    globalRow->addStretch(1);

    auto [exitBar, exitRow] = makeBar(page, kExitBarWidth);
    _exitBar = exitBar;
    _saveButton = flatTextButton(QStringLiteral("保存"), std::nullopt, exitBar);
    _saveButton->setToolTip(QStringLiteral("保存 (Ctrl+S)"));
    _saveButton->setObjectName("saveTask");
    connect(_saveButton, &QPushButton::clicked, this, &TaskEditorBars::saveRequested);
    auto* exitButton = flatTextButton(QStringLiteral("退出"), std::nullopt, exitBar);
    connect(exitButton, &QPushButton::clicked, this, &TaskEditorBars::exitRequested);
    exitRow->addWidget(_saveButton, 1);
    exitRow->addWidget(exitButton, 1);
}

QWidget* TaskEditorBars::designerBar() const
{
    return _designerBar;
}

// Compares the visible text exactly and returns the first match in the order of the list below.
// Icon-only buttons have no text to be found by. Texts follow the state, so the run button is
// found as 运行 or as 停止, not both. A button of the workflow or designer row should be looked up
// again after a rebuild, not kept.
QPushButton* TaskEditorBars::button(const QString& text) const
{
    for (RoundedToolBar* bar : {_workflowBar, _dataBar, _designerBar, _globalBar, _exitBar}) {
        for (auto* button : bar->findChildren<QPushButton*>()) {
            if (button->text() == text)
                return button;
        }
    }
    return nullptr;
}

// Empties the row and fills it from the task's present workflows, so it has to be called again
// after one is added, removed, renamed or opened. It reads the logic's task without a check, so a
// task must be bound first.
void TaskEditorBars::rebuildWorkflowRow()
{
    clearLayout(_workflowRow);
    // Created without a parent; adding it to the row makes the bar its parent, since the row is
    // the bar's layout.
    auto* remove = new CircleIconButton(IconKind::bin, 26, theme::subtleText(), QStringLiteral("删除工作流"));
    connect(remove, &QAbstractButton::clicked, this, &TaskEditorBars::deleteWorkflowRequested);
    _workflowRow->addWidget(remove);
    std::vector<CustomDropdownMenuEntry> entries;
    for (const auto& workflow : _logic.task()->workflows()) {
        const QString name = QString::fromStdString(workflow->name);
        // The id is the entry's value and the name only its label, so two workflows of the same
        // name can still be told apart.
        entries.push_back({QString::fromStdString(workflow->id), name, name});
    }
    // With no workflow open, the chooser gets an invalid value and the hint text, and the rename
    // button below is left out.
    auto current = _logic.currentWorkflow();
    auto* chooser = new RoundedDropdownMenuBox(entries,
        current ? QVariant(QString::fromStdString(current->id)) : QVariant(), 150, 200,
        QStringLiteral("请选择工作流"));
    chooser->setObjectName("workflowChooser");
    // A plain callback, not a Qt signal. It turns the chosen value back into the workflow id that
    // the entries were built with.
    chooser->onSelected = [this](const QVariant& value) { emit workflowChosen(value.toString().toStdString()); };
    _workflowRow->addWidget(chooser, 1);
    if (current) {
        auto* rename = new CircleIconButton(IconKind::edit, 26, theme::accentStrong(), QStringLiteral("重命名工作流"));
        connect(rename, &QAbstractButton::clicked, this, &TaskEditorBars::renameWorkflowRequested);
        _workflowRow->addWidget(rename);
    }
    auto* add = new CircleIconButton(IconKind::add, 26, theme::accentStrong(), QStringLiteral("添加工作流"));
    add->setObjectName("addWorkflow");
    connect(add, &QAbstractButton::clicked, this, &TaskEditorBars::addWorkflowRequested);
    _workflowRow->addWidget(add);
}

// Fills the row for the run state at the moment of the call, so it has to be called again when
// that state changes. Running and paused exclude each other, as both come from the one state of
// the engine. Idle gives 运行 with a play icon, running gives 停止, and paused gives 运行 with a refresh
// icon, for starting over, beside a separate 继续.
void TaskEditorBars::rebuildDesignerRow()
{
    clearLayout(_designerRow);
    auto* addNodeButton = flatTextButton(QStringLiteral("添加"), IconKind::add, _designerBar);
    connect(addNodeButton, &QPushButton::clicked, this, [this, addNodeButton] {
        // Screen coordinates of a point 4 pixels under the button, where the receiver can open its
        // menu.
        emit addNodeRequested(addNodeButton->mapToGlobal(QPoint(0, addNodeButton->height() + 4)));
    });
    _designerRow->addWidget(addNodeButton);
    const bool running = _logic.isRunning();
    const bool paused = _logic.canResumeRun();
    auto* runButton = flatTextButton(running ? QStringLiteral("停止") : QStringLiteral("运行"),
        running ? IconKind::stop : (paused ? IconKind::refresh : IconKind::play), _designerBar);
    runButton->setToolTip(running ? QStringLiteral("停止 (Shift+F5)") : QStringLiteral("运行 (F5)"));
    connect(runButton, &QPushButton::clicked, this, &TaskEditorBars::runOrStopRequested);
    _designerRow->addWidget(runButton);
    if (paused) {
        auto* resume = flatTextButton(QStringLiteral("继续"), IconKind::play, _designerBar);
        connect(resume, &QPushButton::clicked, this, &TaskEditorBars::continueRequested);
        _designerRow->addWidget(resume);
    }
    _designerRow->addStretch(1);
    auto* runs = new CircleIconButton(IconKind::clock, 26, theme::accentStrong(), QStringLiteral("运行记录"));
    runs->setObjectName("runPanelToggle");
    connect(runs, &QAbstractButton::clicked, this, &TaskEditorBars::runPanelRequested);
    _designerRow->addWidget(runs);
    auto* schedule = new CircleIconButton(IconKind::clock, 26, theme::accentStrong(), QStringLiteral("计划运行"));
    // Replaces the clock given to the constructor, which the run record button beside it shows as
    // well, so the two can be told apart.
    schedule->setIcon(ScheduleDialog::icon(13));
    schedule->setObjectName("scheduleRuns");
    connect(schedule, &QAbstractButton::clicked, this, &TaskEditorBars::scheduleRequested);
    _designerRow->addWidget(schedule);
    auto* layout = new CircleIconButton(IconKind::layout, 26, theme::accentStrong(), QStringLiteral("整理布局 (Ctrl+Shift+L)"));
    layout->setObjectName("autoLayout");
    connect(layout, &QAbstractButton::clicked, this, &TaskEditorBars::layoutRequested);
    _designerRow->addWidget(layout);
}

void TaskEditorBars::showPanelToggles()
{
    setFlatButtonActive(_datasetToggle, _logic.datasetWindowVisible());
    setFlatButtonActive(_globeToggle, _logic.webViewVisible());
}

void TaskEditorBars::showUnsaved(bool unsaved)
{
    // The last state shown is kept as a property on the button itself. Before the first call the
    // property does not exist and reads as false, so a first call with false changes nothing.
    if (_saveButton->property("unsaved").toBool() == unsaved)
        return;
    // A dot on the save button, as editors mark a modified document.
    _saveButton->setProperty("unsaved", unsaved);
    // Drawn on first use and then shared by later calls, so it keeps the warning colour of that
    // moment. The picture has 20 by 20 pixels at a ratio of 2, which makes it 10 by 10 in painter
    // units, and the circle of 8 leaves a margin of 1 on each side.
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
}

void TaskEditorBars::setDesignerVisible(bool visible)
{
    _designerBar->setVisible(visible);
}

// A width of 1400 gives a row end of 1224: the bars start at 8, 276, 544 and 842, the last ends at
// 1102, and 60 is returned. At a width of 1000 the row end is 824. The designer bar would reach
// 834, so it moves to x 8 and y 56, the global bar follows it at x 306, and 108 is returned.
int TaskEditorBars::place(int width)
{
    _exitBar->setGeometry(width - kExitBarWidth - kMargin, kMargin, kExitBarWidth, kBarHeight);
    // The bars lie in a row left of the exit bar; on a narrow window the ones that do not fit go on a second row.
    const int rowEnd = width - kExitBarWidth - 2 * kMargin;
    int x = kMargin;
    int y = kMargin;
    for (RoundedToolBar* bar : {_workflowBar, _dataBar, _designerBar, _globalBar}) {
        // Only the designer bar gives up its place when hidden, and the bars after it move left.
        // The others keep theirs whatever their visibility.
        if (!bar->isVisible() && bar == _designerBar)
            continue;
        const int barWidth = bar == _designerBar ? kDesignerBarWidth : kBarWidth;
        // The first test keeps a bar that is alone in its row from wrapping. On a page narrower
        // than one bar it would otherwise leave an empty row above itself.
        if (x > kMargin && x + barWidth > rowEnd) {
            x = kMargin;
            y += kBarRowStep;
        }
        bar->setGeometry(x, y, barWidth, kBarHeight);
        x += barWidth + kMargin;
    }
    // The bottom of the last row used plus a gap of 12.
    return y + kBarHeight + 12;
}

void TaskEditorBars::raise()
{
    // Later calls end up on top, so the exit bar lies over the others where a narrow page makes
    // them overlap.
    for (RoundedToolBar* bar : {_workflowBar, _dataBar, _designerBar, _globalBar, _exitBar})
        bar->raise();
}

} // namespace tarnis
