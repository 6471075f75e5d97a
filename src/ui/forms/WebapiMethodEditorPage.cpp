/*
 * Builds the form for one web API method and runs the dialogs around it. The widgets are drawn
 * from the controller's working copy and send their edits back to it. A structural edit makes the
 * controller signal a change, which redraws the whole body, whereas typing in a text field does
 * not. Editing the plugin, trial calls and saving are coroutines that can outlast the page, so
 * they check a QPointer before using the page again. Closing the page asks about saving, and a
 * failed save keeps it open.
 */
#include "forms/WebapiMethodEditorPage.h"

#include "common/Failure.h"
#include "controls/DropdownMenus.h"
#include "controls/LayoutPieces.h"
#include "controls/MessageUtil.h"
#include "controls/Theme.h"
#include "forms/UserInputParamsPage.h"
#include "forms/WebapiMethodEditorLogic.h"
#include "forms/WebapiParamRows.h"
#include "forms/WebapiPluginEditorPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnis {

namespace {

constexpr int kTitleWidth = 160;
constexpr int kPluginBarWidth = 260;
constexpr int kExitBarWidth = 120;

QString failureMessage(const std::exception& error)
{
    return QString::fromStdString(failureText(error));
}

// The box arrives without a parent; the new cell takes ownership of it.
QWidget* labelledDropdown(const QString& label, RoundedDropdownMenuBox* box, QWidget* parent)
{
    auto* cell = new QWidget(parent);
    auto* column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(new QLabel(label, cell));
    box->setParent(cell);
    column->addWidget(box);
    return cell;
}

// The stretch in front takes up the free width and pushes the widgets to the right edge.
QHBoxLayout* rightAligned(std::initializer_list<QWidget*> widgets)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (QWidget* widget : widgets)
        row->addWidget(widget);
    return row;
}

} // namespace

WebapiMethodEditorPage::WebapiMethodEditorPage(
    WebapiMethodPtr method, WebapiPluginPtr plugin, bool isNew, QWidget* parent)
    : FloatingBarsPage(parent)
    , _logic(new WebapiMethodEditorLogic(std::move(method), std::move(plugin), isNew, this))
{
    setObjectName("WebapiMethodEditorPage");
    addLeftBar(new FloatTitleBar(QStringLiteral("插件功能详情"), this, kTitleWidth));
    // addLeftBar() hands its row layout back through the pointer; the label and button are then
    // parented to the widget that carries the layout.
    QHBoxLayout* pluginRow = nullptr;
    addLeftBar(kPluginBarWidth, &pluginRow);
    _pluginName = new QLabel(pluginRow->parentWidget());
    _pluginName->setObjectName("pluginName");
    pluginRow->addWidget(_pluginName, 1);
    auto* edit = new CircleIconButton(IconKind::edit, 26, theme::accentStrong(), QStringLiteral("编辑插件"),
        pluginRow->parentWidget());
    edit->setObjectName("editPlugin");
    // A plain slot cannot await, so the coroutine's task is handed to guard().
    connect(edit, &QAbstractButton::clicked, this, [this] { guard(editPlugin()); });
    pluginRow->addWidget(edit);
    QHBoxLayout* exitRow = nullptr;
    setRightBar(kExitBarWidth, &exitRow);
    auto* exit = barButton(QStringLiteral("保存退出"), std::nullopt, this);
    connect(exit, &QPushButton::clicked, this, [this] { guard(saveAndExit()); });
    exitRow->addWidget(exit, 1);
    // Only changed() is connected. Redrawing on fieldEdited() as well would replace the box the
    // user is typing in after each keystroke.
    connect(_logic, &WebapiMethodEditorLogic::changed, this, &WebapiMethodEditorPage::_rebuild);
    // _rebuild() writes to _pluginName, so it must not run before the label exists.
    _rebuild();
}

// Without a page stack, a method or a plugin, nothing is pushed and the answer is false.
QCoro::Task<bool> WebapiMethodEditorPage::open(WebapiMethodPtr method, WebapiPluginPtr plugin, bool isNew)
{
    PageStack* stack = PageStack::instance();
    if (!stack || !method || !plugin)
        co_return false;
    const QVariant result = co_await stack->push(new WebapiMethodEditorPage(std::move(method), std::move(plugin), isNew));
    // A page left without a result yields an invalid QVariant, which counts as not written.
    co_return result.isValid() && result.toBool();
}

// Finds a text box by its visible caption, or returns null if there is none. The path is looked up
// by object name because its caption and box are separate widgets, not a LabelTextField. If
// captions repeat, the first match wins.
QLineEdit* WebapiMethodEditorPage::field(const QString& label) const
{
    if (label == QStringLiteral("路径"))
        return bodyContent()->findChild<QLineEdit*>("pathField");
    for (auto* widget : bodyContent()->findChildren<LabelTextField*>()) {
        auto* caption = widget->findChild<QLabel*>();
        if (caption && caption->text() == label)
            return widget->field();
    }
    return nullptr;
}

// The rows are copied one by one because a list of derived pointers does not convert to a QList of
// QWidget pointers. Fetch the list again after a change, since a redraw creates new rows.
QList<QWidget*> WebapiMethodEditorPage::inputRows() const
{
    QList<QWidget*> rows;
    for (auto* row : bodyContent()->findChildren<WebapiInputParamItem*>()) {
        rows.push_back(row);
    }
    return rows;
}

QList<QWidget*> WebapiMethodEditorPage::outputRows() const
{
    QList<QWidget*> rows;
    for (auto* row : bodyContent()->findChildren<WebapiOutputParamItem*>()) {
        rows.push_back(row);
    }
    return rows;
}

// Draws everything from the plugin and the working copy, so it can run at any time without losing
// edits: the setters have already stored them. Nothing that exists only in a widget survives it.
void WebapiMethodEditorPage::_rebuild()
{
    const WebapiPluginPtr plugin = _logic->plugin();
    const WebapiMethodPtr tmp = _logic->tmpMethod();
    const QString pluginName = QString::fromStdString(plugin->name().value_or(""));
    _pluginName->setText(pluginName.isEmpty() ? QStringLiteral("未命名") : pluginName);
    _pluginName->setToolTip(_pluginName->text());

    QVBoxLayout* column = bodyColumn();
    clearLayout(column);
    QWidget* content = bodyContent();
    column->addWidget(new SectionTitle(QStringLiteral("基本信息"), theme::accentStrong(), content));
    column->addWidget(new LabelTextField(QStringLiteral("名称"), QString::fromStdString(tmp->name.value_or("")),
        [this](const QString& text) { _logic->setName(text.toStdString()); }, content));
    column->addWidget(new LabelTextField(QStringLiteral("描述"),
        QString::fromStdString(tmp->description.value_or("")),
        [this](const QString& text) { _logic->setDescription(text.toStdString()); }, content));

    auto* pathCaption = new QLabel(QStringLiteral("路径"), content);
    column->addWidget(pathCaption);
    auto* pathRow = new QHBoxLayout;
    pathRow->setSpacing(2);
    // The plugin's common address is a plain label, so only the method's own part can be edited
    // here.
    auto* base = new QLabel(QString::fromStdString(plugin->url.value_or("")), content);
    base->setObjectName("baseAddress");
    base->setStyleSheet(QStringLiteral("color: %1;").arg(theme::subtleText().name()));
    pathRow->addWidget(base);
    auto* path = new RoundedTextField(QStringLiteral("/path"), QString::fromStdString(tmp->url.value_or("")), content);
    path->setObjectName("pathField");
    pathCaption->setBuddy(path);
    // The initial text is set in the constructor, before this connection, so drawing the form does
    // not write the path back. An unset path therefore stays unset until the user types.
    connect(path, &QLineEdit::textChanged, this, [this](const QString& text) { _logic->setPath(text.toStdString()); });
    pathRow->addWidget(path, 1);
    column->addLayout(pathRow);

    auto* choices = new QHBoxLayout;
    choices->setSpacing(24);
    std::vector<CustomDropdownMenuEntry> methods;
    for (auto method : {ApiRequestMethod::post, ApiRequestMethod::get}) {
        const QString label = QString::fromUtf8(ApiRequestMethods::label(method));
        // The enum's number serves as the entry's value, and onSelected casts it back to the enum.
        methods.push_back({static_cast<int>(method), label, label});
    }
    // An unset request method is passed as an invalid QVariant instead of a number, so it is not
    // mistaken for one of the entries.
    const QVariant currentMethod = tmp->requestMethod ? QVariant(static_cast<int>(*tmp->requestMethod)) : QVariant();
    auto* requestMethod = new RoundedDropdownMenuBox(methods, currentMethod, 160, 160, QStringLiteral("选择请求方法"));
    requestMethod->setObjectName("requestMethod");
    requestMethod->onSelected = [this](const QVariant& value) {
        _logic->setRequestMethod(static_cast<ApiRequestMethod>(value.toInt()));
    };
    choices->addWidget(labelledDropdown(QStringLiteral("请求方法"), requestMethod, content));
    std::vector<CustomDropdownMenuEntry> formats;
    for (auto format : {HttpRequestContentType::formData, HttpRequestContentType::json,
             HttpRequestContentType::formUrlencoded}) {
        const QString label = QString::fromUtf8(HttpRequestContentTypes::label(format));
        formats.push_back({static_cast<int>(format), label, label});
    }
    auto* contentType = new RoundedDropdownMenuBox(
        formats, static_cast<int>(tmp->contentType), 280, 280, QStringLiteral("选择数据格式"));
    contentType->setObjectName("contentType");
    contentType->onSelected = [this](const QVariant& value) {
        _logic->setContentType(static_cast<HttpRequestContentType>(value.toInt()));
    };
    choices->addWidget(labelledDropdown(QStringLiteral("内容格式"), contentType, content));
    choices->addStretch(1);
    column->addLayout(choices);

    column->addSpacing(8);
    column->addWidget(new SectionTitle(QStringLiteral("输入参数"), theme::accentStrong(), content));
    column->addWidget(new WebapiInputParamHeader(content));
    for (const auto& input : tmp->inputs()) {
        // An input that is not a WebapiMethodParam gets no row, since the row edits fields of that
        // type such as location and must.
        if (auto param = std::dynamic_pointer_cast<WebapiMethodParam>(input))
            column->addWidget(new WebapiInputParamItem(param, _logic, content));
    }
    auto* addInput = barButton(QStringLiteral("新增参数"), IconKind::add, content);
    addInput->setObjectName("addInputParam");
    connect(addInput, &QPushButton::clicked, this, [this] { _logic->addInputParam(); });
    column->addLayout(rightAligned({addInput}));

    column->addWidget(new SectionTitle(QStringLiteral("输出参数"), theme::accentStrong(), content));
    column->addWidget(new WebapiOutputParamHeader(content));
    // Top-level outputs start with a null parent, the form in which removeOutputParam() takes the
    // output root.
    for (const auto& output : tmp->outputs())
        _addOutputRows(output, nullptr, 0);
    auto* trial = barButton(QStringLiteral("自动解析"), IconKind::play, content);
    trial->setObjectName("trialCall");
    trial->setToolTip(QStringLiteral("试调用方法，从返回的数据生成输出参数"));
    connect(trial, &QPushButton::clicked, this, [this] { guard(trialCall()); });
    auto* addOutput = barButton(QStringLiteral("新增参数"), IconKind::add, content);
    addOutput->setObjectName("addOutputParam");
    connect(addOutput, &QPushButton::clicked, this, [this] { _logic->addOutputParam(); });
    column->addLayout(rightAligned({trial, addOutput}));
    column->addStretch(1);
}

// Adds the row of a parameter and then, depth first, those of its children, so each child appears
// below its parent. For an expanded A holding B, A is drawn with deep 0 and B with parent A and
// deep 1.
void WebapiMethodEditorPage::_addOutputRows(const WorkflowParamPtr& param, const WorkflowParamPtr& parent, int deep)
{
    bodyColumn()->addWidget(new WebapiOutputParamItem(param, parent, deep, _logic, bodyContent()));
    // A folded parameter hides its whole subtree, including children that are themselves expanded.
    // They stay in the data and return when it is unfolded.
    if (!param->expanded)
        return;
    for (const auto& child : param->subParams())
        _addOutputRows(child, param, deep + 1);
}

QCoro::Task<> WebapiMethodEditorPage::editPlugin()
{
    QPointer<WebapiMethodEditorPage> self(this);
    const bool saved = co_await WebapiPluginEditorPage::open(_logic->plugin());
    // The plugin's name and common address are shown here, but editing the plugin does not make
    // this controller emit changed(), so the redraw is done by hand.
    if (self && saved)
        _rebuild();
}

// Asks for the input values, runs the call and reports a failure. The entry screen is given the
// parameters of the trial duplicate, so it does not work on those of the edited method.
QCoro::Task<> WebapiMethodEditorPage::trialCall()
{
    QPointer<WebapiMethodEditorPage> self(this);
    WebapiMethodPtr trial = _logic->prepareTrial();
    const bool confirmed = co_await UserInputParamsPage::ask(trial->inputs());
    // The page may have been destroyed while the entry screen was open, so self is tested before
    // _logic is used.
    if (!self || !confirmed)
        co_return;
    // The task is started here but awaited only after hideBusy(); awaiting it now would hold up
    // the call until the indicator closed.
    QCoro::Task<> busy = MessageUtil::showBusy();
    // C++ does not allow co_await inside a catch block, so the message is kept until the indicator
    // has been taken down, which has to happen on success and failure alike.
    std::optional<QString> failure;
    try {
        co_await _logic->runTrial(trial);
    } catch (const std::exception& error) {
        failure = failureMessage(error);
    }
    MessageUtil::hideBusy();
    // From here on only locals and static functions are used, because the page may be gone after
    // the call.
    co_await std::move(busy);
    if (failure)
        MessageUtil::showErrorMessage(*failure);
}

bool WebapiMethodEditorPage::hasUnsavedEdits() const
{
    return _logic->hasChanges();
}

// Decides whether the page may close. Cancel gives an empty optional and keeps it open, "no"
// closes it and drops the edits, and "yes" closes it only if the save succeeds.
QCoro::Task<bool> WebapiMethodEditorPage::mayClose()
{
    QPointer<WebapiMethodEditorPage> self(this);
    const auto answer = co_await MessageUtil::showYesNoCancelDialog(this, QStringLiteral("方法有未保存的修改，保存后关闭吗？"));
    if (!self || !answer)
        co_return false;
    // The optional is known to hold a value here, so this tests the answer itself: false means
    // "no".
    if (!*answer)
        co_return true;
    try {
        co_await _logic->save();
        co_return true;
    } catch (const std::exception& error) {
        MessageUtil::showErrorMessage(failureMessage(error));
        co_return false;
    }
}

// Leaves without a question. If nothing had to be written, the page still finishes, with false as
// its result; if the save throws, finish() is not reached and the page stays open with its edits.
QCoro::Task<> WebapiMethodEditorPage::saveAndExit()
{
    QPointer<WebapiMethodEditorPage> self(this);
    try {
        const bool saved = co_await _logic->save();
        if (self)
            finish(saved);
    } catch (const std::exception& error) {
        MessageUtil::showErrorMessage(failureMessage(error));
    }
}

} // namespace tarnis
