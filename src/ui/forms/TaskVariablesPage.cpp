/*
 * Shows a task's variables in a grid and, in selection mode, returns the one the user picked. The
 * grid edits through VariableGridModel, and TaskVariablesLogic holds the selection and does the
 * saving. `open` pushes the page and waits; `confirm` saves and finishes it, and the finished
 * signal carries only a yes or no, from which `open` decides whether to read the selection. The
 * title and exit bars lie outside any layout, so `resizeEvent` places them and the body by hand.
 */
#include "forms/TaskVariablesPage.h"

#include "common/Failure.h"
#include "controls/GridView.h"
#include "controls/Icons.h"
#include "controls/LayoutPieces.h"
#include "controls/MessageUtil.h"
#include "controls/Theme.h"
#include "forms/TaskVariablesLogic.h"
#include "forms/VariableGridModel.h"
#include "task/TaskVariables.h"
#include "task/WorkflowTask.h"
#include "workflow/param/WorkflowParam.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnis {

namespace {

constexpr int kRowHeight = 32;
constexpr int kHeaderHeight = 40;

QPushButton* barButton(const QString& text, IconKind icon)
{
    return flatTextButton(text, icon);
}

} // namespace

TaskVariablesPage::TaskVariablesPage(std::shared_ptr<WorkflowTask> task, bool selecting, QWidget* parent)
    : Page(parent)
    , _logic(new TaskVariablesLogic(std::move(task), selecting, this))
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme::background());
    setPalette(palette);

    _titleBar = new FloatTitleBar(QStringLiteral("变量"), this, 140);
    // Twice as wide in selection mode, where it holds two buttons and not one.
    auto* exitBar = new FloatToolBar(this, selecting ? 200 : 100);
    _exitBar = exitBar;
    auto* exitRow = new QHBoxLayout(exitBar);
    exitRow->setContentsMargins(8, 4, 8, 4);
    if (selecting) {
        auto* cancel = barButton(QStringLiteral("取消"), IconKind::clear);
        // Finishing without a value leaves the result invalid, which `open` reads as no choice.
        // This way out does not call `save`.
        connect(cancel, &QPushButton::clicked, this, [this] { finish(); });
        auto* ok = barButton(QStringLiteral("确定"), IconKind::check);
        connect(ok, &QPushButton::clicked, this, &TaskVariablesPage::confirm);
        exitRow->addWidget(cancel);
        exitRow->addWidget(ok);
    } else {
        auto* leave = barButton(QStringLiteral("退出"), IconKind::exit);
        connect(leave, &QPushButton::clicked, this, &TaskVariablesPage::confirm);
        exitRow->addWidget(leave);
    }

    _body = new QWidget(this);
    auto* column = new QVBoxLayout(_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    _model = new VariableGridModel(_logic, this);
    _grid = new GridView(_body);
    _grid->setObjectName("variableGrid");
    _grid->showItems(_model, QStringLiteral("已删除 %1 个变量，按 Ctrl+Z 撤销"));
    _grid->verticalHeader()->setDefaultSectionSize(kRowHeight);
    QHeaderView* header = _grid->horizontalHeader();
    header->setFixedHeight(kHeaderHeight);
    header->setStretchLastSection(false);
    for (const auto& [section, width] : {std::pair {VariableGridModel::name, 200}, std::pair {VariableGridModel::type, 120},
             std::pair {VariableGridModel::defaultValue, 120}, std::pair {VariableGridModel::remove, 60}})
        _grid->setColumnWidth(section, width);
    header->setSectionResizeMode(VariableGridModel::value, QHeaderView::Stretch);
    header->setSectionResizeMode(VariableGridModel::description, QHeaderView::Stretch);
    header->setSectionResizeMode(VariableGridModel::remove, QHeaderView::Fixed);
    connect(_grid, &GridView::notice, this, [](const QString& text) { MessageUtil::showToastMessage(text); });
    if (selecting) {
        // The row the user moves to is the choice; a row that becomes current because its neighbour went is not.
        _grid->viewport()->setCursor(Qt::PointingHandCursor);
        // Follows the current row, so moving with the keyboard selects as well as a click. An
        // invalid index, as when no row is current, leaves the last choice standing.
        connect(_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
            if (current.isValid() && !_grid->rearranging())
                _logic->select(std::static_pointer_cast<WorkflowParam>(_model->itemAt(current.row())));
        });
    }
    column->addWidget(_grid, 1);
    auto* add = barButton(QStringLiteral("新增"), IconKind::add);
    add->setObjectName("addVariable");
    connect(add, &QPushButton::clicked, _grid, &GridView::addItem);
    auto* addRow = new QHBoxLayout;
    addRow->addStretch(1);
    addRow->addWidget(add);
    column->addLayout(addRow);
}

// Returns null without a page stack, after a cancel, outside selection mode, and when the user
// confirms with no row chosen.
QCoro::Task<std::shared_ptr<WorkflowParam>> TaskVariablesPage::open(std::shared_ptr<WorkflowTask> task, bool selecting)
{
    PageStack* stack = PageStack::instance();
    if (!stack)
        co_return std::shared_ptr<WorkflowParam>();
    auto* page = new TaskVariablesPage(std::move(task), selecting);
    // The result slot is shared between this coroutine and the handler below, so it stays valid
    // whichever of them is done first.
    QPointer<TaskVariablesLogic> logic(page->logic());
    // The page hands back whether a choice was confirmed; the choice itself is read before it goes.
    auto chosen = std::make_shared<std::shared_ptr<WorkflowParam>>();
    // Connected before the push so that the signal cannot be missed. The selection is copied out
    // while the page, which owns the logic, still exists; the copied pointer then keeps the
    // variable alive for the caller.
    QObject::connect(page, &Page::finished, page, [page, chosen](const QVariant& result) {
        if (result.toBool())
            *chosen = page->logic()->selected();
    });
    co_await stack->push(page);
    co_return *chosen;
}

// Serves both "确定" and "退出". A failed save shows its message and returns before `finish`, so the
// page stays open and the user can try again.
void TaskVariablesPage::confirm()
{
    try {
        _logic->save();
    } catch (const std::exception& error) {
        MessageUtil::showErrorMessage(QString::fromStdString(failureText(error)));
        return;
    }
    // True tells `open` to take the selection; in plain editing the result is left invalid, so
    // `open` returns null.
    finish(_logic->selecting() ? QVariant(true) : QVariant());
}

void TaskVariablesPage::resizeEvent(QResizeEvent* event)
{
    Page::resizeEvent(event);
    _titleBar->move(16, 12);
    _exitBar->move(width() - _exitBar->width() - 16, 12);
    // The body starts at 68, below the bars, and keeps 16 free on the other sides: a page of 1000
    // by 700 gives it 968 by 616, ending at 684. On that page an exit bar 200 wide sits at x =
    // 784.
    _body->setGeometry(16, 68, width() - 32, height() - 84);
}

} // namespace tarnis
