/*
 * Shows one user plugin at a time, as a bar with a chooser and a column of method cards, and turns
 * clicks into coroutines that ask the user, open an editor or change the data. The data sits in
 * the logic object: the page rebuilds its widgets when the logic reports a change, so actions
 * change or refresh the logic and leave the cards alone. Actions that wait for a dialog or an
 * editor hold a guarded pointer to the page and test it on resuming, since the page may be gone.
 * Blank and curl-made methods meet in one last step that takes them back unless they were saved.
 */
#include "forms/PluginMethodListPage.h"

#include "common/Failure.h"
#include "controls/DialogFrame.h"
#include "controls/DropdownMenus.h"
#include "controls/EmptyState.h"
#include "controls/LayoutPieces.h"
#include "controls/MessageUtil.h"
#include "controls/TextInputBox.h"
#include "controls/Theme.h"
#include "forms/PluginMethodListLogic.h"
#include "forms/WebapiMethodEditorPage.h"
#include "forms/WebapiPluginEditorPage.h"
#include "plugin/WorkflowPluginManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnis {

namespace {

constexpr int kTitleWidth = 140;
constexpr int kPluginBarWidth = 300;
constexpr int kExitBarWidth = 120;

QString failureMessage(const std::exception& error)
{
    return QString::fromStdString(failureText(error));
}

// A method card: a click anywhere but on its remove button opens the method.
class MethodCard final : public RoundedContainer {
public:
    // The callback is kept as long as the card lives, so whatever it captures must last that long.
    // The page passes itself, an ancestor of the card, and a copy of the method pointer.
    MethodCard(std::function<void()> onTap, QWidget* parent)
        : RoundedContainer(parent, theme::border())
        , _onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
        // methodCards() finds the cards by this name and the style sheet selector below uses it
        // too, so the three must change together.
        setObjectName("methodCard");
        // The container's border and background are keyed to its object name: keep them under the card's.
        setStyleSheet(styleSheet().replace(QStringLiteral("#roundedContainer"), QStringLiteral("#methodCard")));
    }

protected:
    // Acts on release and only inside the card, so pressing and then dragging off it cancels the
    // click. The position is relative to the card: on one 300 wide, a release at x = 310 does
    // nothing. The remove button takes its own mouse events, so they do not end up here.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
            _onTap();
    }

private:
    std::function<void()> _onTap;
};

} // namespace

PluginMethodListPage::PluginMethodListPage(WorkflowPluginManager& registry, QWidget* parent)
    : FloatingBarsPage(parent)
    , _logic(new PluginMethodListLogic(registry, this))
{
    setObjectName("PluginMethodListPage");
    addLeftBar(new FloatTitleBar(QStringLiteral("插件管理"), this, kTitleWidth));
    // Hands out the row that _refresh() empties and refills, so it must be there before the call
    // at the end. The title and the exit bar stay as they are built here.
    addLeftBar(kPluginBarWidth, &_pluginRow);
    QHBoxLayout* exitRow = nullptr;
    setRightBar(kExitBarWidth, &exitRow);
    auto* exit = barButton(QStringLiteral("保存退出"), std::nullopt, this);
    connect(exit, &QPushButton::clicked, this, [this] { guard(saveAndExit()); });
    exitRow->addWidget(exit, 1);
    // The signal covers later changes only, which is why the first fill is made by hand.
    connect(_logic, &PluginMethodListLogic::changed, this, &PluginMethodListPage::_refresh);
    _refresh();
}

// Without a page stack there is nowhere to show the screen, and the task ends at once.
QCoro::Task<> PluginMethodListPage::open()
{
    PageStack* stack = PageStack::instance();
    if (!stack)
        co_return;
    co_await stack->push(new PluginMethodListPage(WorkflowPluginManager::instance()));
}

QList<QWidget*> PluginMethodListPage::methodCards() const
{
    QList<QWidget*> cards;
    for (auto* card : bodyContent()->findChildren<QWidget*>("methodCard", Qt::FindDirectChildrenOnly)) {
        cards.push_back(card);
    }
    return cards;
}

// Draws the bar and the body from the logic's present state. Without user plugins the body is a
// hint and nothing more; a current plugin without methods gets a hint and the action row;
// otherwise there is a card for each method, followed by the actions if a plugin is current. The
// chooser is made anew each time, so a pointer taken earlier from pluginChooser() must not be kept
// across a call.
void PluginMethodListPage::_refresh()
{
    clearLayout(_pluginRow);
    QWidget* bar = _pluginRow->parentWidget();
    const auto current = _logic->currentPlugin();
    auto* remove = new CircleIconButton(IconKind::bin, 26, theme::subtleText(), QStringLiteral("删除插件"), bar);
    remove->setObjectName("deletePlugin");
    connect(remove, &QAbstractButton::clicked, this, [this] { guard(deletePlugin()); });
    _pluginRow->addWidget(remove);
    std::vector<CustomDropdownMenuEntry> entries;
    for (const auto& plugin : _logic->userPlugins()) {
        const QString name = plugin->name() ? QString::fromStdString(*plugin->name()) : QStringLiteral("未命名");
        // The id is the value and the name just the text, so two plugins of the same name stay
        // separate choices.
        entries.push_back({QString::fromStdString(plugin->id()), name, name});
    }
    _chooser = new RoundedDropdownMenuBox(entries, current ? QVariant(QString::fromStdString(current->id())) : QVariant(),
        190, 240, QStringLiteral("请选择插件"), bar);
    _chooser->setObjectName("pluginChooser");
    // Only passes the id on; redrawing is left to the changed signal.
    _chooser->onSelected = [this](const QVariant& value) { _logic->selectPlugin(value.toString().toStdString()); };
    _pluginRow->addWidget(_chooser, 1);
    auto* edit = new CircleIconButton(IconKind::edit, 26, theme::accentStrong(), QStringLiteral("编辑插件"), bar);
    edit->setObjectName("editPlugin");
    edit->setEnabled(current != nullptr);
    connect(edit, &QAbstractButton::clicked, this, [this] { guard(editPlugin()); });
    _pluginRow->addWidget(edit);
    auto* add = new CircleIconButton(IconKind::add, 26, theme::accentStrong(), QStringLiteral("新增插件"), bar);
    add->setObjectName("addPlugin");
    connect(add, &QAbstractButton::clicked, this, [this] { guard(addPlugin()); });
    _pluginRow->addWidget(add);

    QVBoxLayout* column = bodyColumn();
    clearLayout(column);
    if (_logic->userPlugins().empty()) {
        column->addWidget(makeEmptyState(IconKind::extension, QStringLiteral("还没有 HTTP 插件"),
            QStringLiteral("插件把一个网站的接口变成工作流里的节点：新建插件并填写接口地址，再添加方法，"
                           "或者把浏览器里复制的 curl 命令导入为方法。"),
            {{QStringLiteral("新建插件"), [this] { guard(addPlugin()); }}}, bodyContent()));
        // The stretch takes the spare height and keeps the hint at the top. Returning here also
        // leaves out the action row, which needs a plugin.
        column->addStretch(1);
        return;
    }
    if (current && _logic->methods().empty()) {
        column->addWidget(makeEmptyState(IconKind::function, QStringLiteral("这个插件还没有方法"),
            QStringLiteral("每个方法是一次接口调用：点击“新增方法”填写地址和参数，"
                           "或者用“从curl导入”粘贴浏览器里复制的请求。"),
            {}, bodyContent()));
    }
    for (const auto& method : _logic->methods()) {
        // Captures the method itself and not its position, so the click still means the same
        // method if the list has changed since.
        auto* card = new MethodCard([this, method] { guard(openMethod(method)); }, bodyContent());
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(16, 10, 12, 10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // A missing and an empty name are treated alike, as is the description below: both get the
        // fallback text.
        auto* name = new QLabel(method->name && !method->name->empty() ? QString::fromStdString(*method->name)
                                                                        : QStringLiteral("未命名方法"), card);
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        const bool described = method->description && !method->description->empty();
        auto* description = new QLabel(described ? QString::fromStdString(*method->description)
                                                 : QStringLiteral("没有描述"), card);
        description->setStyleSheet(QStringLiteral("color: %1;").arg(theme::subtleText().name()));
        texts->addWidget(name);
        texts->addWidget(description);
        row->addLayout(texts, 1);
        auto* removeMethod =
            new CircleIconButton(IconKind::remove, 26, theme::danger(), QStringLiteral("删除方法"), card);
        removeMethod->setObjectName("removeMethod");
        // The local button hides the member function of the same name, hence "this->". The same
        // goes for addMethod further down.
        connect(removeMethod, &QAbstractButton::clicked, this, [this, method] { guard(this->removeMethod(method)); });
        row->addWidget(removeMethod);
        column->addWidget(card);
    }
    // Both actions put a method into the current plugin, so they are offered only when there is
    // one.
    if (current) {
        auto* actions = new QWidget(bodyContent());
        auto* row = new QHBoxLayout(actions);
        row->setContentsMargins(0, 4, 0, 0);
        row->addStretch(1);
        auto* fromCurl = barButton(QStringLiteral("从curl导入"), IconKind::source, actions);
        connect(fromCurl, &QPushButton::clicked, this, [this] { guard(importCurl()); });
        auto* addMethod = barButton(QStringLiteral("新增方法"), IconKind::add, actions);
        connect(addMethod, &QPushButton::clicked, this, [this] { guard(this->addMethod()); });
        row->addWidget(fromCurl);
        row->addWidget(addMethod);
        column->addWidget(actions);
    }
    column->addStretch(1);
}

QCoro::Task<> PluginMethodListPage::deletePlugin()
{
    const auto current = _logic->currentPlugin();
    if (!current)
        co_return;
    QPointer<PluginMethodListPage> self(this);
    const QString message = QStringLiteral("确认需要删除") + QString::fromStdString(current->name().value_or(""))
        + QStringLiteral("插件吗?");
    const bool sure = co_await MessageUtil::showConfirmationDialog(this, message);
    // The page is tested before the logic is used: the logic is a child of the page and goes with
    // it.
    if (!self || !sure)
        co_return;
    try {
        co_await _logic->removeCurrentPlugin();
    } catch (const std::exception& error) {
        // Uses nothing of the page, so it needs no test of self after the wait.
        MessageUtil::showErrorMessage(failureMessage(error));
    }
}

QCoro::Task<> PluginMethodListPage::editPlugin()
{
    // The editor needs a plugin: without one the button is disabled and a stray call does nothing.
    const auto current = _logic->currentPlugin();
    if (!current)
        co_return;
    QPointer<PluginMethodListPage> self(this);
    const bool saved = co_await WebapiPluginEditorPage::open(current);
    if (self && saved)
        _logic->refresh();
}

// The editor opens on whatever plugin is current after newPlugin(), so these calls cannot be
// swapped. Unlike editPlugin(), this refreshes the list whatever the editor's result was.
QCoro::Task<> PluginMethodListPage::addPlugin()
{
    _logic->newPlugin();
    QPointer<PluginMethodListPage> self(this);
    co_await WebapiPluginEditorPage::open(_logic->currentPlugin());
    if (self)
        _logic->refresh();
}

// Leaves the page only when the save reports success. A false result or an exception keeps the
// screen open, with the exception's text shown.
QCoro::Task<> PluginMethodListPage::saveAndExit()
{
    QPointer<PluginMethodListPage> self(this);
    try {
        const bool saved = co_await _logic->save();
        if (self && saved)
            finish(true);
    } catch (const std::exception& error) {
        MessageUtil::showErrorMessage(failureMessage(error));
    }
}

// The method is taken by value because a coroutine keeps its parameters in its frame: a reference
// into the card's callback could dangle if a refresh replaced the card during the wait.
QCoro::Task<> PluginMethodListPage::openMethod(WebapiMethodPtr method)
{
    const auto plugin = _logic->currentPlugin();
    if (!plugin)
        co_return;
    QPointer<PluginMethodListPage> self(this);
    const bool saved = co_await WebapiMethodEditorPage::open(method, plugin);
    if (self && saved)
        _logic->refresh();
}

QCoro::Task<> PluginMethodListPage::removeMethod(WebapiMethodPtr method)
{
    QPointer<PluginMethodListPage> self(this);
    const QString message =
        QStringLiteral("确定删除方法:") + QString::fromStdString(method->name.value_or("")) + QStringLiteral("?");
    const auto answer = co_await MessageUtil::showYesNoCancelDialog(this, message, true);
    // The answer can be missing as well as false, and both leave the method in place. The missing
    // case has to be tested before the value is read.
    if (!self || !answer || !*answer)
        co_return;
    try {
        co_await _logic->removeMethod(method);
    } catch (const std::exception& error) {
        MessageUtil::showErrorMessage(failureMessage(error));
    }
    // Runs after a failed removal too, so the cards show what the logic holds after the attempt.
    if (self)
        _logic->refresh();
}

QCoro::Task<> PluginMethodListPage::addMethod()
{
    co_await _editNewMethod(_logic->addNewMethod());
}

QCoro::Task<> PluginMethodListPage::importCurl()
{
    QPointer<PluginMethodListPage> self(this);
    auto* dialog = new DialogFrame(this, QStringLiteral("从curl导入"));
    auto* hint = new QLabel(QStringLiteral("粘贴浏览器或接口文档中复制的 curl 命令"), dialog);
    auto* box = new TextInputBox(QString(), dialog);
    box->setMinimumWidth(560);
    box->editor()->setObjectName("curlText");
    dialog->body()->addWidget(hint);
    dialog->body()->addWidget(box);
    dialog->addButton(QStringLiteral("取消"), DialogFrame::cancelled);
    dialog->addButton(QStringLiteral("导入"), 1, true);
    QString text;
    // Copies the text as the dialog closes, because the box belongs to the dialog and cannot be
    // counted on after run(). The variable sits in the coroutine's frame, so the reference holds
    // during the wait.
    connect(dialog, &DialogFrame::closedWith, box, [box, &text] { text = box->text(); });
    const int code = co_await dialog->run();
    // 1 is the code given to the import button above; any other code ends the import without a
    // method.
    if (!self || code != 1)
        co_return;
    co_await importCurlText(text);
}

// Text that cannot be turned into a method raises an exception: its message is shown and no editor
// opens. Otherwise the user first learns about sensitive values and then gets the method to edit.
QCoro::Task<> PluginMethodListPage::importCurlText(QString commandLine)
{
    WebapiMethodPtr method;
    std::vector<std::string> secrets;
    bool kept = false;
    try {
        method = _logic->addMethodFromCurl(commandLine.toStdString(), &secrets, &kept);
    } catch (const std::exception& error) {
        MessageUtil::showErrorMessage(failureMessage(error));
        co_return;
    }
    // Only names are listed, and "kept" picks the notice: values stored encrypted, or not stored
    // and to be supplied later. With the names token and sid and kept false, the second notice
    // reads "token、sid".
    if (!secrets.empty()) {
        QStringList names;
        for (const auto& name : secrets)
            names << QString::fromStdString(name);
        const QString list = names.join(QStringLiteral("、"));
        if (kept)
            MessageUtil::showToastMessage(QStringLiteral("已加密保存敏感信息: %1（默认值不以明文写入插件文件）").arg(list));
        else
            MessageUtil::showToastMessage(
                QStringLiteral("未保存敏感信息: %1，请在插件授权配置或调用时填写").arg(list));
    }
    co_await _editNewMethod(method);
}

// The common end of addMethod() and importCurlText(). The method is already in the logic when the
// editor opens, so leaving without saving has to undo that. A null method or no current plugin
// ends it quietly.
QCoro::Task<> PluginMethodListPage::_editNewMethod(WebapiMethodPtr method)
{
    const auto plugin = _logic->currentPlugin();
    if (!plugin || !method)
        co_return;
    QPointer<PluginMethodListPage> self(this);
    const bool saved = co_await WebapiMethodEditorPage::open(method, plugin, true);
    if (!self)
        co_return;
    // A new method that the editor did not save is taken back: it would otherwise be written by a later save.
    if (!saved)
        _logic->discardMethod(method);
    // Comes after the discard, so that the cards are not drawn with a method that has just been
    // dropped.
    _logic->refresh();
}

} // namespace tarnis
