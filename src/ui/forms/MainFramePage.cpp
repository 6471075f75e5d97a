/*
 * Draws the home screen: a navigator at the left and beside it the load notices, the offer of an
 * example and a card per task. The controller holds the data, and its rebuildRequested signal
 * makes the page draw cards and notices again. Clicks on tasks and navigator buttons start
 * coroutines through _guard, which wait for a dialog or a pushed screen. The page may be destroyed
 * during such a wait, so a coroutine that uses it afterwards keeps a QPointer and tests it first.
 */
#include "forms/MainFramePage.h"

#include "common/Failure.h"
#include "controls/AppBar.h"
#include "controls/EmptyState.h"
#include "controls/Icons.h"
#include "controls/LayoutPieces.h"
#include "controls/MessageUtil.h"
#include "controls/PageStack.h"
#include "controls/Theme.h"
#include "forms/LlmConfigManagerPage.h"
#include "forms/MainFrameLogic.h"
#include "forms/PluginMethodListPage.h"
#include "forms/TaskEditorLogic.h"
#include "forms/TaskEditorPage.h"
#include "task/WorkflowTask.h"

#include <QClipboard>
#include <QDir>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QUrl>
#include <QFontMetrics>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace tarnis {

namespace {

// The widest a task's name shows on its card, in pixels; room stays for the card's buttons at the smallest window.
constexpr int kLongestTaskName = 560;

} // namespace

namespace {

// The room left for the program's name in _buildNavigator is computed from this width, so the name
// adapts when it changes.
constexpr int kNavigatorWidth = 220;

QLabel* whiteText(const QString& text, int pixelSize, bool bold)
{
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    // Without the transparent background the label could cover the page's gradient with a box of
    // its own.
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    return label;
}

// The program's mark: a rounded square with a small node graph in it.
QLabel* logoMark()
{
    // Drawn at 64 by 64 pixels and shown at 32 by 32, which keeps the mark sharp on dense screens.
    // The ratio is set only after painting, so the coordinates below are in the full 64.
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 14, 14);
    p.setPen(QPen(theme::accentStrong(), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(20, 22), QPointF(44, 32));
    p.drawLine(QPointF(20, 42), QPointF(44, 32));
    p.setBrush(theme::accentStrong());
    p.setPen(Qt::NoPen);
    // The dots sit on the ends of the two lines and are drawn after them, so they cover the line
    // ends.
    for (QPointF c : {QPointF(20, 22), QPointF(20, 42), QPointF(44, 32)})
        p.drawEllipse(c, 6, 6);
    // The painter has to let go of the pixmap before the pixmap is changed and handed to the
    // label.
    p.end();
    pixmap.setDevicePixelRatio(2);
    auto* label = new QLabel;
    label->setPixmap(pixmap);
    label->setFixedSize(32, 32);
    label->setStyleSheet(QStringLiteral("background: transparent;"));
    return label;
}

QPushButton* navigatorButton(const QString& text, IconKind icon)
{
    auto* button = new QPushButton(makeIcon(icon, Qt::white, 18), text);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(40);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background: rgba(255,255,255,0.16); border: none; border-radius: 8px;"
        " text-align: left; padding-left: 14px; font-size: 14px; }"
        "QPushButton:hover { background: rgba(255,255,255,0.30); }"));
    return button;
}

// The screen behind "我要推广": its title and the way back.
class PromotionPage final : public Page {
public:
    // The bar's back arrow and the button in the panel both finish the page, which has no result
    // to give.
    PromotionPage()
    {
        setAutoFillBackground(true);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        auto* bar = new AppBar(QStringLiteral("我要推广"), this);
        connect(bar, &AppBar::backRequested, this, [this] { finish(); });
        column->addWidget(bar);
        // Nothing to take part in yet: say so, and the way back, rather than a blank page.
        column->addWidget(makeEmptyState(IconKind::broadcast, QStringLiteral("推广计划尚未开放"),
            QStringLiteral("开放后，你可以在这里领取邀请链接，并查看通过它加入的用户。现在可以先返回，继续设计和运行任务。"),
            {{QStringLiteral("返回"), [this] { finish(); }}}, this), 1);
    }
};

} // namespace

// Builds the fixed parts once; later changes touch only the cards, the notice rows and what is
// visible. The controller exists before any part is built, and the signal is connected before
// loading is scheduled, so the first rebuild cannot be missed.
MainFramePage::MainFramePage(QWidget* parent)
    : QWidget(parent)
    , _logic(new MainFrameLogic(this))
{
    setObjectName("MainFramePage");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(_buildNavigator());

    auto* area = new QWidget;
    area->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    column->addWidget(_buildTitleRow());

    _notices = new QWidget;
    _notices->setObjectName("loadNotices");
    _notices->setStyleSheet(QStringLiteral("#loadNotices { background: rgba(255,248,225,0.95); border: 1px solid %1;"
                                           " border-radius: 8px; }")
                                .arg(theme::warning().name()));
    auto* noticeColumn = new QHBoxLayout(_notices);
    noticeColumn->setContentsMargins(12, 8, 8, 8);
    _noticeRows = new QVBoxLayout;
    noticeColumn->addLayout(_noticeRows, 1);
    auto* dismiss = new CircleIconButton(IconKind::clear, 24, theme::subtleText(), QStringLiteral("关闭"));
    // This only hides the panel; the next rebuildRequested shows it again if there are still
    // problems or orphaned schedules.
    connect(dismiss, &QAbstractButton::clicked, _notices, &QWidget::hide);
    noticeColumn->addWidget(dismiss, 0, Qt::AlignTop);
    _notices->hide();
    column->addWidget(_notices);

    _emptyState = _buildEmptyState();
    _emptyState->hide();
    column->addWidget(_emptyState);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // The scroll area's viewport paints its own background by default, which would hide the
    // gradient behind the cards.
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget;
    list->setObjectName("taskList");
    list->setAttribute(Qt::WA_TranslucentBackground);
    // One sheet for every card: a sheet per card would be parsed a thousand times on a long list.
    list->setStyleSheet(QStringLiteral("#taskCard { background: rgba(255,255,255,0.78); border: 1px solid "
                                       "rgba(150,150,150,0.55); border-radius: 10px; }"
                                       "#taskName { border: none; font-size: 15px; color: %1; text-align: right; }"
                                       // The list's own style would otherwise leave its tooltips dark on dark.
                                       "QToolTip { background: white; color: %1; border: 1px solid #c0c6cc; padding: 4px; }")
                            .arg(theme::text().name()));
    _cards = new QVBoxLayout(list);
    _cards->setContentsMargins(0, 0, 8, 0);
    _cards->setSpacing(8);
    // The stretch stays the last item of the column: it pushes a short list to the top, and
    // taskCardCount and _rebuild both count on it being there.
    _cards->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    row->addWidget(area, 1);

    // The signal also follows the adoption of a duplicate, the removal of orphaned schedules and
    // the creation of the example. Cards and notices are therefore drawn afresh from the
    // controller's current lists, and a settled problem drops out by itself.
    connect(_logic, &MainFrameLogic::rebuildRequested, this, [this] {
        _rebuild();
        // What could not be read is told once, when the loading ends.
        clearLayout(_noticeRows);
        for (const QString& problem : _logic->loadProblems()) {
            auto* line = new QLabel(problem);
            line->setWordWrap(true);
            line->setTextInteractionFlags(Qt::TextSelectableByMouse);
            line->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(theme::text().name()));
            // The message text itself is the key, so it must be passed exactly as the controller
            // listed it. An empty answer means an ordinary problem with no button.
            const QString duplicate = _logic->duplicateFileOf(problem);
            if (duplicate.isEmpty()) {
                _noticeRows->addWidget(line);
                continue;
            }
            // A copy of a task (a backup beside the original) can still be opened, as a task of its own.
            auto* row = new QHBoxLayout;
            row->addWidget(line, 1);
            auto* adopt = new QPushButton(QStringLiteral("改用新 id 载入"));
            adopt->setObjectName("adoptDuplicate");
            // The file name is captured by value, because the loop's variable is gone by the time
            // the button is clicked.
            connect(adopt, &QPushButton::clicked, this, [this, duplicate] {
                try {
                    _logic->adoptDuplicate(duplicate);
                } catch (const std::exception& error) {
                    MessageUtil::showErrorMessage(QString::fromStdString(failureText(error)));
                }
            });
            row->addWidget(adopt);
            _noticeRows->addLayout(row);
        }
        _showOrphanedSchedules();
        // The panel is hidden when both lists are empty, so no empty frame is left after the last
        // problem is settled.
        _notices->setVisible(!_logic->loadProblems().isEmpty() || !_logic->orphanedSchedules().isEmpty());
    });
    // The controller is ready once the page is in place.
    QTimer::singleShot(0, _logic, &MainFrameLogic::onReady);
}

void MainFramePage::paintEvent(QPaintEvent*)
{
    // The backdrop: the accent's sky deepening downwards.
    QPainter painter(this);
    // The gradient's end point lies 30 percent across, so the colours run at a slight slant: on a
    // page of 1000 by 800 it goes from (0, 0) to (300, 800).
    QLinearGradient gradient(0, 0, width() * 0.3, height());
    gradient.setColorAt(0, theme::accent());
    gradient.setColorAt(1, theme::accentStrong());
    painter.fillRect(rect(), gradient);
}

QWidget* MainFramePage::_buildNavigator()
{
    auto* navigator = new QWidget;
    navigator->setObjectName("navigator");
    navigator->setFixedWidth(kNavigatorWidth);
    navigator->setStyleSheet(QStringLiteral("#navigator { background: rgba(255,255,255,0.08);"
                                            " border-right: 1px solid rgba(160,160,160,0.6); }"));
    auto* column = new QVBoxLayout(navigator);
    column->setContentsMargins(12, 20, 12, 16);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(logoMark());
    // The name in 24 where it fits the navigator; a smaller size where the font runs wider.
    const QString productName = QStringLiteral("VandrelTarnis");
    QLabel* name = whiteText(productName, 24, true);
    // The width less both side margins of 12, the logo of 32 and the header's spacing of 6: 220 -
    // 24 - 32 - 6 leaves 158 pixels for the name.
    const int room = kNavigatorWidth - 2 * 12 - 32 - 6;
    // Each round measures the current font and takes one pixel off if the name is too wide. At 24
    // a name that does not fit is set to 23 and measured again; 16 is the smallest size and is
    // kept whether it fits or not.
    for (int size = 24; size > 16 && QFontMetrics(name->font()).horizontalAdvance(productName) > room; --size) {
        QFont font = name->font();
        font.setPixelSize(size - 1);
        name->setFont(font);
    }
    header->addWidget(name, 1);
    column->addLayout(header);
    column->addSpacing(16);
    auto* create = navigatorButton(QStringLiteral("新建任务"), IconKind::addCard);
    connect(create, &QPushButton::clicked, this, [this] { _guard(createTask()); });
    column->addWidget(create);
    auto* plugins = navigatorButton(QStringLiteral("HTTP插件"), IconKind::extension);
    connect(plugins, &QPushButton::clicked, this, [this] {
        // The page is passed as a parameter and not captured: parameters are copied into the
        // coroutine and survive its waits, while captures would be lost with the lambda object
        // when the click handler returns.
        auto open = [](QPointer<MainFramePage> self) -> QCoro::Task<> {
            co_await PluginMethodListPage::open();
            if (self)
                self->_rebuild();
        };
        _guard(open(this));
    });
    column->addWidget(plugins);
    auto* models = navigatorButton(QStringLiteral("大模型配置"), IconKind::chat);
    connect(models, &QPushButton::clicked, this, [this] {
        // Captures nothing and does not redraw afterwards, because the cards show nothing of the
        // model configurations. The id and the result are unused, since nothing is being selected
        // here.
        auto open = []() -> QCoro::Task<> { co_await LlmConfigManagerPage::open(std::nullopt, false); };
        _guard(open());
    });
    column->addWidget(models);
    column->addStretch(1);
    column->addWidget(new DividerWidget(nullptr, Qt::white));
    auto* promotion = navigatorButton(QStringLiteral("我要推广"), IconKind::broadcast);
    // The colour is swapped by its literal text, so it must match the one written in
    // navigatorButton character for character; otherwise the button keeps the normal background.
    // The hover rule uses 0.30 and is not affected.
    promotion->setStyleSheet(promotion->styleSheet().replace(QStringLiteral("rgba(255,255,255,0.16)"),
        QStringLiteral("transparent")));
    connect(promotion, &QPushButton::clicked, this, [this] { _guard(openPromotion()); });
    column->addWidget(promotion);
    return navigator;
}

int MainFramePage::taskCardCount() const
{
    return _cards->count() - 1; // the stretch closes the list
}

QWidget* MainFramePage::taskCard(int index) const
{
    // The upper bound leaves out the closing stretch, which is an item of the layout but no card.
    if (index < 0 || index >= taskCardCount())
        return nullptr;
    return _cards->itemAt(index)->widget();
}

void MainFramePage::_guard(QCoro::Task<> task)
{
    // Clicks cannot wait for a coroutine, so the task is handed over here together with the page,
    // and failures it did not catch itself are reported.
    MessageUtil::startReportingFailures(this, std::move(task));
}

void MainFramePage::_rebuild()
{
    // Painting is held back until the new cards are in, so the list does not flicker through an
    // empty state. Both calls belong together: without the second the page would stay frozen.
    setUpdatesEnabled(false);
    // Takes items from the front until only the stretch is left. takeAt hands the layout item to
    // the caller, and deleting that item does not delete its widget, so the two are disposed of
    // separately.
    while (_cards->count() > 1) {
        QLayoutItem* item = _cards->takeAt(0);
        retireWidget(item->widget());
        delete item;
    }
    // Inserting at a rising index puts the cards before the stretch in the order of the task list.
    int index = 0;
    for (const auto& task : _logic->tasks())
        _cards->insertWidget(index++, _buildCard(task));
    _emptyState->setVisible(_logic->offersExample());
    setUpdatesEnabled(true);
}

QWidget* MainFramePage::_buildCard(const std::shared_ptr<WorkflowTask>& task)
{
    auto* card = new QFrame;
    card->setObjectName("taskCard");
    card->setFixedHeight(60);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 0, 12, 0);
    row->setSpacing(10);
    // The buttons hold the task weakly, so a card does not keep a removed task alive. If the task
    // is gone when a button is clicked, lock gives null and the click does nothing.
    std::weak_ptr<WorkflowTask> weak = task;
    const QString fullName = task->name ? QString::fromStdString(*task->name) : QStringLiteral("未命名");
    auto* name = new QPushButton;
    name->setObjectName("taskName");
    // A long name is cut (on a character boundary) with the whole of it in the tooltip: it never pushes the card's
    // buttons away or makes the list scroll sideways.
    const QString shown = name->fontMetrics().elidedText(fullName, Qt::ElideRight, kLongestTaskName);
    name->setText(shown);
    // The two texts differ only when the name was cut, so a name shown in full gets no tooltip.
    if (shown != fullName)
        name->setToolTip(fullName);
    name->setFlat(true);
    name->setCursor(Qt::PointingHandCursor);
    name->setIcon(makeIcon(IconKind::edit, theme::subtleText(), 14));
    name->setLayoutDirection(Qt::RightToLeft); // the pencil follows the name

    // The locked pointer is passed on by value, so the coroutine owns a share of the task for as
    // long as its dialog or screen is open.
    connect(name, &QPushButton::clicked, this, [this, weak] {
        if (auto task = weak.lock())
            _guard(renameTask(task));
    });
    row->addWidget(name);
    row->addStretch(1);
    auto* open = new CircleIconButton(IconKind::play, 32, theme::success(), QStringLiteral("打开任务"));
    open->setObjectName("openTask");
    connect(open, &QAbstractButton::clicked, this, [this, weak] {
        if (auto task = weak.lock())
            _guard(openTask(task));
    });
    row->addWidget(open);
    auto* remove = new CircleIconButton(IconKind::remove, 32, theme::subtleText(), QStringLiteral("删除任务"));
    remove->setObjectName("removeTask");
    connect(remove, &QAbstractButton::clicked, this, [this, weak] {
        if (auto task = weak.lock())
            _guard(deleteTask(task));
    });
    row->addWidget(remove);
    return card;
}

QCoro::Task<> MainFramePage::createTask()
{
    QPointer<MainFramePage> self(this);
    const auto name = co_await MessageUtil::textInputDialog(this, QStringLiteral("输入任务名称"));
    // No value means that the dialog gave no name, and then no task is made. The page is tested
    // first, because _logic is a member of it.
    if (!self || !name)
        co_return;
    auto task = _logic->newTask(name->toStdString());
    co_await openTask(task);
}

QCoro::Task<> MainFramePage::openTask(std::shared_ptr<WorkflowTask> task)
{
    QPointer<MainFramePage> self(this);
    PageStack* stack = PageStack::instance();
    if (!stack)
        co_return;
    // newTask sends no signal, so the cards are brought up to date here before the editor covers
    // them. They are drawn again after the editor closes, since the name may have been changed
    // there.
    _rebuild();
    co_await stack->push(new TaskEditorPage(std::move(task)));
    if (self)
        self->_rebuild();
}

QCoro::Task<> MainFramePage::renameTask(std::shared_ptr<WorkflowTask> task)
{
    QPointer<MainFramePage> self(this);
    // The dialog starts from the current name, or from an empty text for a task without one.
    const auto name = co_await MessageUtil::textInputDialog(
        this, QStringLiteral("输入任务名称"), QString::fromStdString(task->name.value_or("")));
    if (!self || !name)
        co_return;
    try {
        _logic->renameTask(task, name->toStdString());
    } catch (const std::exception& error) {
        MessageUtil::showErrorMessage(QString::fromStdString(failureText(error)));
    }
    // Needed after a failure as well: the controller sets the new name in memory before it saves,
    // so the card has to follow even if the save threw.
    _rebuild();
}

QCoro::Task<> MainFramePage::deleteTask(std::shared_ptr<WorkflowTask> task)
{
    QPointer<MainFramePage> self(this);
    const QString question = QStringLiteral("确定需要删除\"%1\"任务吗?").arg(QString::fromStdString(task->name.value_or("")));
    const bool sure = co_await MessageUtil::showConfirmationDialog(this, question);
    if (!self)
        co_return;
    if (sure) {
        try {
            _logic->removeTask(task);
        } catch (const std::exception& error) {
            // The exception may mean that the task itself stayed or that only its schedules did.
            // In both cases the text explains it, and the redraw below shows what the list really
            // holds.
            MessageUtil::showErrorMessage(QString::fromStdString(failureText(error)));
        }
    }
    _rebuild();
}

void MainFramePage::_showOrphanedSchedules()
{
    // With no orphaned schedules no row is added, so the caller can invoke this on each rebuild
    // after clearing the rows.
    const QStringList orphans = _logic->orphanedSchedules();
    if (orphans.isEmpty())
        return;
    // The system's scheduler would go on starting them, and each run would fail.
    auto* line = new QLabel(QStringLiteral("以下计划运行的任务或工作流已不存在，系统仍会按时启动它们：\n")
        + orphans.join(QLatin1Char('\n')));
    line->setObjectName("orphanedSchedules");
    line->setWordWrap(true);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(theme::text().name()));
    auto* row = new QHBoxLayout;
    row->addWidget(line, 1);
    auto* remove = new QPushButton(QStringLiteral("移除这些计划"));
    remove->setObjectName("removeOrphanedSchedules");
    connect(remove, &QPushButton::clicked, this, [this] {
        // Page and count come in as parameters, so they live in the coroutine while the question
        // is open; the lambda object itself ends with the click.
        auto ask = [](QPointer<MainFramePage> self, int count) -> QCoro::Task<> {
            const QString message = QStringLiteral("从系统的定时任务中移除这 %1 个计划吗？").arg(count);
            std::vector<std::pair<int, QString>> answers = {{0, QStringLiteral("保留")}, {1, QStringLiteral("移除")}};
            const auto answer = co_await MessageUtil::showChoiceDialog(self, QStringLiteral("确认"), message, answers, 0);
            // Only the answer 1 goes on; 0, or a dialog closed without an answer, leaves the
            // schedules in place.
            if (!self || answer != 1)
                co_return;
            // If some schedules cannot be removed this throws, which skips the message of success
            // below, and the failure is reported through _guard.
            self->_logic->removeOrphanedSchedules();
            MessageUtil::showToastMessage(QStringLiteral("已移除计划"));
        };
        // The count is read at the click and not when the row was built, so the question names the
        // present number.
        _guard(ask(this, static_cast<int>(_logic->orphanedSchedules().size())));
    });
    row->addWidget(remove, 0, Qt::AlignTop);
    _noticeRows->addLayout(row);
}

QWidget* MainFramePage::_buildTitleRow()
{
    auto* row = new QWidget;
    row->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(whiteText(QStringLiteral("任务列表"), 16, true));
    layout->addStretch(1);
    _menuButton = new CircleIconButton(IconKind::more, 28, theme::accentStrong().darker(115), QStringLiteral("更多"));
    _menuButton->setObjectName("homeMenu");
    _menuButton->setFocusPolicy(Qt::StrongFocus);
    _menu = new QMenu(this);
    // Filled as it opens (the folder is read then) and shown with popup, not exec: the screen's own loop keeps
    // running while the menu is open. Its right edge meets the button's, so it stays inside the window.
    connect(_menuButton, &QAbstractButton::clicked, this, [this] {
        _fillMenu();
        // The menu has to be filled before its size hint is read, as the width depends on the
        // entries. With a button 28 wide and a menu of 200 the offset is -172, which lines up the
        // right edges; the 4 is the gap below the button.
        _menu->popup(_menuButton->mapToGlobal(QPoint(_menuButton->width() - _menu->sizeHint().width(),
            _menuButton->height() + 4)));
    });
    layout->addWidget(_menuButton);
    return row;
}

void MainFramePage::_fillMenu()
{
    // clear also deletes the actions the menu owns, and their connections with them, so opening
    // the menu repeatedly does not pile up entries or handlers.
    _menu->clear();
    const QString folder = MainFrameLogic::storeFolder();
    auto* title = _menu->addAction(QStringLiteral("数据文件夹（%1）").arg(MainFrameLogic::storeFolderReason()));
    title->setEnabled(false);
    // The path as a line of its own, shortened in the middle on a narrow screen, whole in the tooltip.
    auto* path = _menu->addAction(fontMetrics().elidedText(folder, Qt::ElideMiddle, 520));
    path->setObjectName("storeFolder");
    // The visible text may be shortened, so the whole path is kept as the action's data for code
    // that looks the action up by its name.
    path->setData(folder);
    path->setEnabled(false);
    path->setToolTip(folder);
    _menu->addSeparator();
    auto* open = _menu->addAction(QStringLiteral("打开数据文件夹"));
    connect(open, &QAction::triggered, this, [folder] {
        // The folder may not exist before something has been stored, and a missing folder could
        // not be opened. mkpath creates the parents too and does nothing harmful to a folder that
        // is already there.
        QDir().mkpath(folder);
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
            MessageUtil::showErrorMessage(QStringLiteral("无法打开文件夹：%1").arg(folder));
    });
    auto* copy = _menu->addAction(QStringLiteral("复制文件夹路径"));
    connect(copy, &QAction::triggered, this, [folder] {
        QGuiApplication::clipboard()->setText(folder);
        MessageUtil::showToastMessage(QStringLiteral("已复制"));
    });
}

// Builds the panel once; _rebuild then shows or hides it by asking offersExample, so it goes away
// as soon as there is a task.
QWidget* MainFramePage::_buildEmptyState()
{
    auto* panel = new QFrame;
    panel->setObjectName("emptyState");
    // The frame is tied to the panel's object name, so the labels inside take only the text colour
    // and get no border of their own.
    panel->setStyleSheet(QStringLiteral("#emptyState { background: rgba(255,255,255,0.85); border: 1px solid "
                                        "rgba(150,150,150,0.55); border-radius: 10px; }"
                                        "QLabel { color: %1; background: transparent; }")
                             .arg(theme::text().name()));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("还没有任务"));
    QFont font = title->font();
    font.setPixelSize(16);
    font.setBold(true);
    title->setFont(font);
    column->addWidget(title);
    auto* text = new QLabel(QStringLiteral(
        "先看看示例：它打开程序自带的商品页面（无需联网），用浏览器节点读取商品列表，"
        "用正则表达式和数字运算节点整理名称与价格，写入数据表“商品”。打开后按“运行”，在数据表面板中查看结果。"));
    text->setWordWrap(true);
    column->addWidget(text);
    auto* row = new QHBoxLayout;
    auto* example = new QPushButton(makeIcon(IconKind::play, Qt::white, 16), QStringLiteral("创建示例任务"));
    example->setObjectName("createExample");
    example->setCursor(Qt::PointingHandCursor);
    example->setFixedHeight(36);
    // The three colours are filled in by number: the accent, a darker accent under the mouse and
    // the text colour for the frame that marks keyboard focus.
    example->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background: %1; border: none; border-radius: 8px; padding: 0 18px;"
        " font-size: 14px; }"
        "QPushButton:hover { background: %2; }"
        "QPushButton:focus { border: 2px solid %3; }")
                               .arg(theme::accentStrong().name(), theme::accentStrong().darker(115).name(),
                                   theme::text().name()));
    connect(example, &QPushButton::clicked, this, [this] { _guard(createExample()); });
    row->addWidget(example);
    row->addStretch(1);
    column->addLayout(row);
    return panel;
}

QCoro::Task<> MainFramePage::createExample()
{
    std::shared_ptr<WorkflowTask> task;
    // The task is made and stored before the editor is built, so a failure ends here with a
    // message and no editor opens.
    try {
        task = _logic->createExampleTask();
    } catch (const std::exception& error) {
        MessageUtil::showErrorMessage(QString::fromStdString(failureText(error)));
        co_return;
    }
    QPointer<MainFramePage> self(this);
    PageStack* stack = PageStack::instance();
    if (!stack)
        co_return;
    _rebuild();
    auto* editor = new TaskEditorPage(std::move(task));
    // The table that the example fills is in view from the start.
    editor->logic()->setDatasetWindowVisible(true);
    co_await stack->push(editor);
    // The task may have been renamed in the editor, so the cards are drawn again once it closes,
    // provided the page still exists.
    if (self)
        self->_rebuild();
}

QCoro::Task<> MainFramePage::openPromotion()
{
    // Without a page stack there is nowhere to show the screen and the click has no effect.
    // Nothing is redrawn afterwards, as that screen changes no task.
    if (PageStack* stack = PageStack::instance())
        co_await stack->push(new PromotionPage);
}

} // namespace tarnis
