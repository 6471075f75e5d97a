/*
 * Shows the recorded runs as a tree, the text of one chosen node execution and, while a run is
 * paused, a box with buttons to go on. The tree's items carry only indexes: titles, details and
 * text are asked of the logic when needed, and its signals redraw the tree, the pause box or the
 * text. Opening a run fills in its executions, once for each item. Failures while continuing or
 * stepping leave the panel as a signal.
 */
#include "forms/RunPanel.h"

#include "common/Failure.h"
#include "controls/Icons.h"
#include "controls/Theme.h"
#include "forms/RunPanelLogic.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tarnis {

namespace {

// The roles set on an item tell its kind: a run has the run index, an execution has both indexes,
// and a row with just a note has neither. The third role marks a run whose children have been
// added.
constexpr int kRunRole = Qt::UserRole;
constexpr int kExecutionRole = Qt::UserRole + 1;
constexpr int kFilledRole = Qt::UserRole + 2;

} // namespace

RunPanel::RunPanel(RunPanelLogic& logic, QWidget* parent)
    : RoundedContainer(parent, {}, true)
    , _logic(logic)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 12);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("运行记录"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title, 1);
    auto* reload = new CircleIconButton(IconKind::refresh, 28, theme::subtleText(), QStringLiteral("刷新"), this);
    reload->setObjectName("refreshRuns");
    connect(reload, &QAbstractButton::clicked, &_logic, &RunPanelLogic::refresh);
    header->addWidget(reload);
    auto* close = new CircleIconButton(IconKind::clear, 28, theme::subtleText(), QStringLiteral("关闭"), this);
    close->setObjectName("closeRuns");
    connect(close, &QAbstractButton::clicked, this, [this] { _logic.setWanted(false); });
    header->addWidget(close);
    column->addLayout(header);

    // Where a paused run waits, and what the next node will get.
    _pauseBox = new QFrame(this);
    _pauseBox->setObjectName("pauseBox");
    _pauseBox->setStyleSheet(QStringLiteral("#pauseBox { background: %1; border-radius: 6px; }")
                                 .arg(theme::accentSoft().name()));
    auto* pauseColumn = new QVBoxLayout(_pauseBox);
    pauseColumn->setContentsMargins(8, 6, 8, 6);
    auto* pauseRow = new QHBoxLayout;
    _pauseText = new QLabel(_pauseBox);
    _pauseText->setWordWrap(true);
    pauseRow->addWidget(_pauseText, 1);
    _continue = new QPushButton(QStringLiteral("继续"), _pauseBox);
    _step = new QPushButton(QStringLiteral("单步"), _pauseBox);
    for (QPushButton* button : {_continue, _step}) {
        // Inside a dialog an auto-default button can be pressed by Enter; turning this off keeps a
        // stray key from moving the run on.
        button->setAutoDefault(false);
        pauseRow->addWidget(button);
    }
    pauseColumn->addLayout(pauseRow);
    _pendingInputs = new QLabel(_pauseBox);
    _pendingInputs->setObjectName("pendingInputs");
    _pendingInputs->setWordWrap(true);
    _pendingInputs->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Input values may contain markup: as plain text, "<b>" appears as it is and is not taken for
    // formatting.
    _pendingInputs->setTextFormat(Qt::PlainText);
    pauseColumn->addWidget(_pendingInputs);
    column->addWidget(_pauseBox);
    QPointer<RunPanel> self(this);
    // Runs a task started by a click, where no caller waits to catch its exception, and turns that
    // exception into the failed signal. The inner lambda captures nothing and takes everything as
    // parameters, because a coroutine keeps its parameters in its frame while captures would go
    // with the lambda object.
    auto guarded = [self](QCoro::Task<> task) {
        auto run = [](QPointer<RunPanel> self, QCoro::Task<> task) -> QCoro::Task<> {
            try {
                co_await std::move(task);
            } catch (const std::exception& error) {
                if (self)
                    Q_EMIT self->failed(QString::fromStdString(failureText(error)));
            }
        };
        QCoro::connect(run(self, std::move(task)), self.data(), [] {});
    };
    connect(_continue, &QPushButton::clicked, this, [this, guarded] { guarded(_logic.continueRun()); });
    connect(_step, &QPushButton::clicked, this, [this, guarded] { guarded(_logic.step()); });

    _runs = new QTreeWidget(this);
    _runs->setObjectName("runTree");
    _runs->setHeaderHidden(true);
    _runs->setColumnCount(1);
    _runs->setUniformRowHeights(true);
    connect(_runs, &QTreeWidget::itemExpanded, this, &RunPanel::_fillRun);
    connect(_runs, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // Run items and notes leave the text below as it is. The item is null when the tree has no
        // current item, for instance once it is emptied.
        if (!item || !item->data(0, kExecutionRole).isValid())
            return;
        _logic.chooseExecution(item->data(0, kRunRole).toULongLong(), item->data(0, kExecutionRole).toULongLong());
    });
    // The tree and the text box share the height 3 to 2, so 500 to divide gives about 300 and 200.
    column->addWidget(_runs, 3);

    _problems = new QLabel(this);
    _problems->setWordWrap(true);
    _problems->setStyleSheet(QStringLiteral("color: %1;").arg(theme::danger().name()));
    column->addWidget(_problems);

    _chosen = new QPlainTextEdit(this);
    _chosen->setObjectName("chosenExecution");
    _chosen->setReadOnly(true);
    _chosen->setPlaceholderText(QStringLiteral("选择一次节点执行，查看它的输入和输出"));
    column->addWidget(_chosen, 2);

    connect(&_logic, &RunPanelLogic::runsChanged, this, &RunPanel::_refreshRuns);
    connect(&_logic, &RunPanelLogic::pauseChanged, this, &RunPanel::_refreshPause);
    connect(&_logic, &RunPanelLogic::chosenChanged, this, [this] { _chosen->setPlainText(_logic.chosenText()); });
    // The signals tell of later changes only, so the state at hand is drawn here once.
    _refreshRuns();
    _refreshPause();
    hide();
}

// Clearing deletes the items with their children and marks, so each run comes back closed and is
// filled again when next opened.
void RunPanel::_refreshRuns()
{
    _runs->clear();
    for (std::size_t i = 0; i < _logic.runCount(); ++i) {
        auto* item = new QTreeWidgetItem(_runs, {_logic.runTitle(i)});
        item->setData(0, kRunRole, static_cast<qulonglong>(i));
        // Executions are read when the run is opened.
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    }
    // Has no run index, so _fillRun() and the selection handler pass over it.
    if (_logic.runCount() == 0)
        new QTreeWidgetItem(_runs, {QStringLiteral("还没有运行记录")});
    QStringList problems;
    for (const auto& problem : _logic.problems())
        problems << QString::fromStdString(problem);
    _problems->setText(problems.join(QLatin1Char('\n')));
    _problems->setVisible(!problems.isEmpty());
}

void RunPanel::_fillRun(QTreeWidgetItem* item)
{
    if (!item || item->data(0, kFilledRole).toBool() || !item->data(0, kRunRole).isValid())
        return;
    // Stops a second opening from adding the same children again.
    item->setData(0, kFilledRole, true);
    const std::size_t run = item->data(0, kRunRole).toULongLong();
    const RunDetail* detail = _logic.detail(run);
    if (!detail) {
        // Rebuilding deletes the item that was passed in, so nothing may use it after this call.
        _refreshRuns();
        return;
    }
    QList<QTreeWidgetItem*> children;
    for (std::size_t i = 0; i < detail->executions.size(); ++i) {
        auto* child = new QTreeWidgetItem({_logic.executionTitle(run, i)});
        child->setData(0, kRunRole, static_cast<qulonglong>(run));
        child->setData(0, kExecutionRole, static_cast<qulonglong>(i));
        // An execution that carries no state counts as not failed and keeps the normal colour.
        if (detail->executions[i].value("state", std::string()) == "failure")
            child->setForeground(0, theme::danger());
        children << child;
    }
    // Adds up what the detail and the run each report as left out: 5 and 20 give one note for 25.
    // The note has no indexes and so cannot be chosen as an execution.
    const std::int64_t left = detail->more + _logic.run(run).omitted;
    if (left > 0)
        children << new QTreeWidgetItem({QStringLiteral("另有 %1 次执行未列出").arg(left)});
    // Tested after the note above, so this text appears only when nothing is listed and nothing
    // was left out.
    if (children.isEmpty())
        children << new QTreeWidgetItem({QStringLiteral("没有节点执行")});
    item->addChildren(children);
}

// Without a pause the box is just hidden: its old text stays in the labels and is replaced before
// the box is of use again.
void RunPanel::_refreshPause()
{
    const bool paused = _logic.paused();
    _pauseBox->setVisible(paused);
    if (!paused)
        return;
    _pauseText->setText(_logic.pauseText());
    QStringList lines;
    for (const auto& [name, value] : _logic.pendingInputs())
        lines << name + QStringLiteral(" = ") + value;
    // A next node without inputs gets a sentence of its own, so the box does not end in an empty
    // list.
    _pendingInputs->setText(lines.isEmpty() ? QStringLiteral("下一个节点没有输入值")
                                            : QStringLiteral("下一个节点将收到：\n") + lines.join(QLatin1Char('\n')));
}

} // namespace tarnis
