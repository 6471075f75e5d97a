/*
 * Draws the plugin form from the controller's copy and decides how the page may be left. Text
 * boxes write into the copy and stay as they are, while a change to the header rows or
 * authorisation choices discards the whole form and draws it again. Both ways of saving, the exit
 * button and the question asked on closing, await validation first and write the plugin only if it
 * passes. The page can disappear during a wait, so the coroutines check a `QPointer` before they
 * use it again.
 */
#include "forms/WebapiPluginEditorPage.h"

#include "common/Failure.h"
#include "controls/DropdownMenus.h"
#include "controls/InputBox.h"
#include "controls/LayoutPieces.h"
#include "controls/MessageUtil.h"
#include "controls/Theme.h"
#include "forms/WebapiPluginEditorLogic.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnis {

namespace {

constexpr int kTitleWidth = 140;
constexpr int kExitBarWidth = 120;
constexpr int kFormWidth = 760;

QLabel* columnTitle(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(theme::subtleText().name()));
    return label;
}

} // namespace

// The controller is a child object of the page and is deleted with it, so the raw `_logic` pointer
// stays valid for the callbacks of the form.
WebapiPluginEditorPage::WebapiPluginEditorPage(WebapiPluginPtr plugin, QWidget* parent)
    : FloatingBarsPage(parent)
    , _logic(new WebapiPluginEditorLogic(std::move(plugin), this))
{
    setObjectName("WebapiPluginEditorPage");
    addLeftBar(new FloatTitleBar(QStringLiteral("插件详情"), this, kTitleWidth));
    QHBoxLayout* exitRow = nullptr;
    setRightBar(kExitBarWidth, &exitRow);
    auto* exit = barButton(QStringLiteral("保存退出"), std::nullopt, this);
    connect(exit, &QPushButton::clicked, this, [this] { guard(saveAndExit()); });
    exitRow->addWidget(exit, 1);
    // `fieldEdited` is left unconnected: a rebuild on each key would replace the box being typed
    // in.
    connect(_logic, &WebapiPluginEditorLogic::headersChanged, this, &WebapiPluginEditorPage::_rebuild);
    connect(_logic, &WebapiPluginEditorLogic::authChanged, this, &WebapiPluginEditorPage::_rebuild);
    _rebuild();
}

QCoro::Task<bool> WebapiPluginEditorPage::open(WebapiPluginPtr plugin)
{
    PageStack* stack = PageStack::instance();
    // Stops before a page is built, because the controller's constructor dereferences the plugin.
    if (!stack || !plugin)
        co_return false;
    const QVariant result = co_await stack->push(new WebapiPluginEditorPage(std::move(plugin)));
    co_return result.isValid() && result.toBool();
}

// Matches the caption inside each `LabelTextField`, so the captions of the drop-down rows, which
// are plain labels, are not considered. Gives null for an unknown label. The result should not be
// kept across `_rebuild`, which creates new fields.
QLineEdit* WebapiPluginEditorPage::field(const QString& label) const
{
    for (auto* widget : bodyContent()->findChildren<LabelTextField*>()) {
        auto* caption = widget->findChild<QLabel*>();
        if (caption && caption->text() == label)
            return widget->field();
    }
    return nullptr;
}

QList<QLineEdit*> WebapiPluginEditorPage::headerBoxes() const
{
    QList<QLineEdit*> boxes;
    // Children are found in the order they were created, key before value, so header `i` has its
    // boxes at 2i and 2i + 1: the second header's are at 2 and 3. The object name keeps out other
    // input boxes.
    for (auto* box : bodyContent()->findChildren<InputBox*>()) {
        if (box->objectName() == QLatin1String("headerBox"))
            boxes.push_back(box);
    }
    return boxes;
}

// Everything shown is read from the copy, so edits survive the redraw, but focus and cursor
// position do not. It can run from inside a click or selection handler of the old form, which is
// why those handlers do nothing more after calling the controller.
void WebapiPluginEditorPage::_rebuild()
{
    QVBoxLayout* column = bodyColumn();
    clearLayout(column);
    QWidget* content = bodyContent();
    const WebapiPluginPtr tmp = _logic->tmpPlugin();
    auto* form = new QWidget(content);
    form->setMaximumWidth(kFormWidth);
    auto* rows = new QVBoxLayout(form);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);

    rows->addWidget(new SectionTitle(QStringLiteral("基本信息"), theme::accentStrong(), form));
    rows->addWidget(new LabelTextField(QStringLiteral("名称"), QString::fromStdString(tmp->name().value_or("")),
        [this](const QString& text) { _logic->setName(text.toStdString()); }, form));
    rows->addWidget(new LabelTextField(QStringLiteral("描述"), QString::fromStdString(tmp->description.value_or("")),
        [this](const QString& text) { _logic->setDescription(text.toStdString()); }, form));
    auto* address = new LabelTextField(QStringLiteral("访问地址"), QString::fromStdString(tmp->url.value_or("")),
        [this](const QString& text) { _logic->setUrl(text.toStdString()); }, form);
    address->field()->setPlaceholderText(QStringLiteral("只需要输入共同部分即可，差异部分将在方法定义中输入"));
    rows->addWidget(address);

    rows->addSpacing(8);
    rows->addWidget(new SectionTitle(QStringLiteral("Header 列表"), theme::accentStrong(), form));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    grid->addWidget(columnTitle(QStringLiteral("KEY"), form), 0, 0);
    grid->addWidget(columnTitle(QStringLiteral("Value"), form), 0, 1);
    grid->addWidget(columnTitle(QStringLiteral("操作"), form), 0, 2, Qt::AlignCenter);
    // The two text columns share the spare width 2 to 3, and the action column keeps its minimum.
    // At a grid width of 760, the 60 pixels and two gaps of 8 leave 684, about 274 for the key and
    // 410 for the value.
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 3);
    grid->setColumnMinimumWidth(2, 60);
    for (std::size_t i = 0; i < tmp->header.size(); ++i) {
        // Grid row 0 holds the column titles, so header 0 goes into row 1.
        const int row = static_cast<int>(i) + 1;
        auto* key = new InputBox({.hint = QStringLiteral("KEY"),
                                     .value = QString::fromStdString(tmp->header[i].key.value_or("")),
                                     .bordered = true},
            form);
        key->setObjectName("headerBox");
        // The index is captured by value and is right only for this build of the form. Adding or
        // removing a header triggers a rebuild, which gives each row its current index.
        key->onChanged = [this, i](const QString& text) { _logic->setHeaderKey(i, text.toStdString()); };
        auto* value = new InputBox({.hint = QStringLiteral("Value"),
                                       .value = QString::fromStdString(tmp->header[i].value.value_or("")),
                                       .bordered = true},
            form);
        value->setObjectName("headerBox");
        value->onChanged = [this, i](const QString& text) { _logic->setHeaderValue(i, text.toStdString()); };
        auto* remove = new CircleIconButton(IconKind::remove, 26, theme::danger(), QStringLiteral("删除"), form);
        remove->setObjectName("removeHeader");
        connect(remove, &QAbstractButton::clicked, this, [this, i] { _logic->removeHeader(i); });
        grid->addWidget(key, row, 0);
        grid->addWidget(value, row, 1);
        grid->addWidget(remove, row, 2, Qt::AlignCenter);
    }
    rows->addLayout(grid);
    auto* addRow = new QHBoxLayout;
    addRow->addStretch(1);
    auto* add = new CircleIconButton(IconKind::add, 26, theme::accentStrong(), QStringLiteral("添加Header"), form);
    add->setObjectName("addHeader");
    connect(add, &QAbstractButton::clicked, this, [this] { _logic->addHeader(); });
    addRow->addWidget(add);
    // Puts the add button under the remove buttons: a 26-pixel button centred in the 60-pixel
    // action column has (60 - 26) / 2 = 17 pixels to its right.
    addRow->addSpacing(17);
    rows->addLayout(addRow);

    rows->addWidget(new SectionTitle(QStringLiteral("授权配置"), theme::accentStrong(), form));
    auto dropdownRow = [&](const QString& label, RoundedDropdownMenuBox* box) {
        auto* line = new QHBoxLayout;
        auto* caption = new QLabel(label, form);
        // One caption width for both rows, so their boxes start at the same position.
        caption->setFixedWidth(110);
        line->addWidget(caption);
        line->addWidget(box);
        line->addStretch(1);
        rows->addLayout(line);
    };
    const char* authLabel = WebapiAuthTypes::label(WebapiAuthType::token);
    // Token is the single entry, so it is the only type that can be chosen here, whatever type the
    // copy holds at first.
    auto* authType = new RoundedDropdownMenuBox(
        {{static_cast<int>(WebapiAuthType::token), QString::fromUtf8(authLabel), QString::fromUtf8(authLabel)}},
        static_cast<int>(tmp->authType), 220, 220, QStringLiteral("选择授权类型"), form);
    authType->setObjectName("authType");
    // Choosing an entry makes the controller emit `authChanged`, so this box is itself replaced by
    // the rebuild.
    authType->onSelected = [this](const QVariant& value) {
        _logic->setAuthType(static_cast<WebapiAuthType>(value.toInt()));
    };
    dropdownRow(QStringLiteral("授权类型"), authType);
    std::vector<CustomDropdownMenuEntry> locations;
    for (auto location : {WebParamLocation::header, WebParamLocation::body, WebParamLocation::query}) {
        const QString text = QString::fromUtf8(WebParamLocations::label(location));
        locations.push_back({static_cast<int>(location), text, text});
    }
    auto* authLocation = new RoundedDropdownMenuBox(locations, static_cast<int>(tmp->authParamLocation), 220, 220,
        QStringLiteral("选择授权参数位置"), form);
    authLocation->setObjectName("authLocation");
    authLocation->onSelected = [this](const QVariant& value) {
        _logic->setAuthParamLocation(static_cast<WebParamLocation>(value.toInt()));
    };
    dropdownRow(QStringLiteral("授权参数位置"), authLocation);
    rows->addWidget(new LabelTextField(QStringLiteral("参数名"), QString::fromStdString(tmp->authParamName.value_or("")),
        [this](const QString& text) { _logic->setAuthParamName(text.toStdString()); }, form));
    auto* token = new LabelTextField(QStringLiteral("API key/token"),
        QString::fromStdString(tmp->authParamValue().value_or("")),
        [this](const QString& text) { _logic->setAuthParamValue(text.toStdString()); }, form);
    token->field()->setEchoMode(QLineEdit::Password);
    // The placeholder is visible only while the field is empty and gives way as soon as a new
    // token is typed.
    if (tmp->authParamValueUnreadable())
        token->field()->setPlaceholderText(QStringLiteral("已保存的密钥无法在本机读取，输入新值将替换它"));
    rows->addWidget(token);

    column->addWidget(form, 0, Qt::AlignHCenter);
    // Takes the spare height, so a short form stays at the top of the page.
    column->addStretch(1);
}

bool WebapiPluginEditorPage::hasUnsavedEdits() const
{
    return _logic->hasChanges();
}

// Returns whether the page may close and leaves the closing to the caller. No answer keeps it
// open, "no" lets it close without saving, and "yes" lets it close only after the checks pass and
// the save reports success.
QCoro::Task<bool> WebapiPluginEditorPage::mayClose()
{
    QPointer<WebapiPluginEditorPage> self(this);
    const auto answer = co_await MessageUtil::showYesNoCancelDialog(this, QStringLiteral("插件有未保存的修改，保存后关闭吗？"));
    // An empty `answer` is the cancel button, which differs from a stored false. `self` is tested
    // first because the page may have gone while the dialog was open.
    if (!self || !answer)
        co_return false;
    if (!*answer)
        co_return true;
    // Saving before closing takes the same checks as "保存退出"; a plugin that fails them keeps the window open.
    const auto failure = co_await _logic->validate();
    if (!self)
        co_return false;
    if (failure) {
        MessageUtil::showErrorMessage(QStringLiteral("有错误：") + QString::fromStdString(*failure));
        co_return false;
    }
    try {
        // No `self` check follows this wait, since neither the result nor the error message uses
        // the page.
        co_return co_await _logic->save();
    } catch (const std::exception& error) {
        MessageUtil::showErrorMessage(QString::fromStdString(failureText(error)));
        co_return false;
    }
}

QCoro::Task<> WebapiPluginEditorPage::saveAndExit()
{
    QPointer<WebapiPluginEditorPage> self(this);
    const auto failure = co_await _logic->validate();
    if (!self)
        co_return;
    if (failure) {
        const QString message = QStringLiteral("有错误：") + QString::fromStdString(*failure)
            + QStringLiteral("。\n丢弃数据点【是】，继续完善点【否】");
        // Confirming here means discarding. `save` has not run, so the plugin keeps its old
        // settings and `finish(false)` reports that nothing was saved; declining returns to the
        // form with the edits intact.
        const bool discard = co_await MessageUtil::showConfirmationDialog(this, message);
        if (self && discard)
            finish(false);
        co_return;
    }
    try {
        const bool saved = co_await _logic->save();
        // The page finishes only when the save reports success; a false result or an exception
        // leaves it open with the form still filled in.
        if (self && saved)
            finish(true);
    } catch (const std::exception& error) {
        MessageUtil::showErrorMessage(QString::fromStdString(failureText(error)));
    }
}

} // namespace tarnis
