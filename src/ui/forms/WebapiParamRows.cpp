/*
 * Lays out the title rows and parameter rows of the method editor so that separate widgets line up
 * as one table. A title row and its parameter rows use the same widths, gap and stretching column,
 * so a change of column has to be made in both. A parameter row reads its parameter once, while it
 * is built, and from then on passes edits to `WebapiMethodEditorLogic`; whatever depends on
 * another field is settled only by building a new row. The callbacks hold the controller as a
 * plain pointer, which must outlive the rows.
 */
#include "forms/WebapiParamRows.h"

#include "controls/DropdownMenus.h"
#include "controls/InputBox.h"
#include "controls/LayoutPieces.h"
#include "controls/Theme.h"
#include "forms/WebapiMethodEditorLogic.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>

namespace tarnis {

using namespace webapi_rows;

namespace {

// A fixed blank: a layout adds no spacing after a spacer item, so spacers would shift the columns.
QWidget* blank(int width, QWidget* parent)
{
    auto* widget = new QWidget(parent);
    // One pixel high, so that the other cells decide the height of the row.
    widget->setFixedSize(width, 1);
    return widget;
}

// Zero margins let the first column begin at the row's edge. The output row reads the spacing back
// from this layout to work out its indent, so the two stay in step if the gap changes.
QHBoxLayout* rowLayout(QWidget* row)
{
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    return layout;
}

// A width of 0 leaves the label at its natural size, for the stretching column; there the caller
// centres it through the layout, while a fixed-width title centres its own text.
QLabel* title(const QString& text, QWidget* parent, int width = 0)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(theme::subtleText().name()));
    if (width > 0) {
        label->setFixedWidth(width);
        label->setAlignment(Qt::AlignCenter);
    }
    return label;
}

InputBox* textBox(const QString& value, const QString& hint, std::function<void(const QString&)> onChanged,
    QWidget* parent, int width = 0)
{
    InputBoxOptions options {.hint = hint, .value = value, .bordered = true};
    if (width > 0)
        options.width = width;
    auto* box = new InputBox(options, parent);
    // Attached after the box holds its starting value, so filling the box is not reported as an
    // edit.
    box->onChanged = std::move(onChanged);
    return box;
}

RoundedDropdownMenuBox* typeBox(DataType type, std::function<void(DataType)> onChosen, QWidget* parent)
{
    std::vector<CustomDropdownMenuEntry> entries;
    std::size_t count = 0;
    const DataType* all = DataTypes::all(&count);
    for (std::size_t i = 0; i < count; ++i) {
        const QString label = QString::fromUtf8(DataTypes::label(all[i]));
        // The enum's own integer identifies the entry, which lets `onSelected` cast the chosen
        // value straight back without a lookup.
        entries.push_back({static_cast<int>(all[i]), label, label});
    }
    auto* box = new RoundedDropdownMenuBox(entries, static_cast<int>(type), kTypeWidth, 160, {}, parent);
    box->setObjectName("dataType");
    box->onSelected = [onChosen = std::move(onChosen)](const QVariant& value) {
        onChosen(static_cast<DataType>(value.toInt()));
    };
    return box;
}

// The fixed-width cell gives the small check box a full column to be centred in. The object name
// goes to the check box itself, not to the cell that is returned.
QWidget* checkCell(bool checked, std::function<void(bool)> onToggled, const QString& name, QWidget* parent)
{
    auto* cell = new QWidget(parent);
    cell->setFixedWidth(kCheckWidth);
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* box = new QCheckBox(cell);
    box->setObjectName(name);
    // Set before the signal is connected; the other way round, building a row for a ticked
    // parameter would call the controller as if the user had ticked it.
    box->setChecked(checked);
    QObject::connect(box, &QCheckBox::toggled, cell, [onToggled = std::move(onToggled)](bool on) { onToggled(on); });
    layout->addWidget(box, 0, Qt::AlignCenter);
    return cell;
}

} // namespace

// Order and widths must match the cells of `WebapiInputParamItem`. The fixed columns take 796
// pixels and the eight gaps 64, so in a row 1000 wide the description column gets the remaining
// 140.
WebapiInputParamHeader::WebapiInputParamHeader(QWidget* parent)
    : QWidget(parent)
{
    auto* row = rowLayout(this);
    row->addWidget(title(QStringLiteral("参数名"), this, kNameWidth));
    row->addWidget(title(QStringLiteral("参数描述"), this), 1, Qt::AlignCenter);
    row->addWidget(title(QStringLiteral("数据类型"), this, kTypeWidth));
    row->addWidget(title(QStringLiteral("传入位置"), this, kLocationWidth));
    row->addWidget(title(QStringLiteral("必填"), this, kCheckWidth));
    row->addWidget(title(QStringLiteral("默认值"), this, kDefaultWidth));
    row->addWidget(title(QStringLiteral("保密"), this, kCheckWidth));
    row->addWidget(title(QStringLiteral("开启"), this, kCheckWidth));
    row->addWidget(title(QStringLiteral("操作"), this, kActionWidth));
}

WebapiInputParamItem::WebapiInputParamItem(WebapiMethodParamPtr param, WebapiMethodEditorLogic* logic, QWidget* parent)
    : QWidget(parent)
    , _param(std::move(param))
{
    setObjectName("inputParamItem");
    // The callbacks below capture this copy because `param` has already been moved from. Each of
    // them names the parameter by pointer and not by position, so adding or removing other rows
    // cannot redirect an edit.
    const WebapiMethodParamPtr p = _param;
    auto* row = rowLayout(this);
    auto* name = textBox(QString::fromStdString(p->name), QStringLiteral("参数名"),
        [logic, p](const QString& text) { logic->setParamName(p, text.toStdString()); }, this, kNameWidth);
    name->setObjectName("paramName");
    row->addWidget(name);
    row->addWidget(textBox(QString::fromStdString(p->description), QStringLiteral("参数描述"),
                       [logic, p](const QString& text) { logic->setParamDescription(p, text.toStdString()); }, this),
        1);
    row->addWidget(typeBox(p->valueType, [logic, p](DataType type) { logic->setDataType(p, type); }, this));
    std::vector<CustomDropdownMenuEntry> locations;
    for (auto location : {WebParamLocation::header, WebParamLocation::body, WebParamLocation::query}) {
        const QString text = QString::fromUtf8(WebParamLocations::label(location));
        // As in `typeBox`, the integer is the enum value and is cast back when an entry is chosen.
        locations.push_back({static_cast<int>(location), text, text});
    }
    auto* location = new RoundedDropdownMenuBox(locations, static_cast<int>(p->location), kLocationWidth, 120, {}, this);
    location->setObjectName("location");
    location->onSelected = [logic, p](const QVariant& value) {
        logic->setLocation(p, static_cast<WebParamLocation>(value.toInt()));
    };
    row->addWidget(location);
    row->addWidget(checkCell(p->must, [logic, p](bool on) { logic->setMust(p, on); }, "must", this));
    // A missing default and an empty one look the same here. A missing one stays missing until the
    // user types, since only an edit reaches `setDefaultValue`; typing and then clearing the box
    // passes an empty string.
    auto* defaultValue = textBox(QString::fromStdString(p->defaultValue.value_or("")), QStringLiteral("默认值"),
        [logic, p](const QString& text) { logic->setDefaultValue(p, text.toStdString()); },
        this, kDefaultWidth);
    defaultValue->setObjectName("defaultValue");
    // Tested only while the row is built, so ticking the secret box masks this field once a new
    // row replaces this one.
    if (p->secret) {
        // A credential is never shown: typing replaces it, and it is written to the plugin file protected.
        defaultValue->setEchoMode(QLineEdit::Password);
        // Replaces the hint given to `textBox`. A placeholder shows only while the box is empty,
        // so it tells an unreadable stored value apart from one that can be read or was not given.
        defaultValue->setPlaceholderText(
            p->secretUnreadable() ? QStringLiteral("无法解密，请重新填写") : QStringLiteral("敏感值"));
        defaultValue->setToolTip(QStringLiteral("敏感值：加密保存，不在界面和日志中显示"));
    }
    row->addWidget(defaultValue);
    auto* secret = checkCell(p->secret, [logic, p](bool on) { logic->setSecret(p, on); }, "secret", this);
    // Placed on the cell, so it appears over the whole column width and, as the check box has no
    // tool tip of its own, over the box too.
    secret->setToolTip(QStringLiteral("保密：默认值加密保存，不在界面和日志中显示"));
    row->addWidget(secret);
    row->addWidget(checkCell(p->open, [logic, p](bool on) { logic->setOpen(p, on); }, "open", this));
    auto* actions = new QWidget(this);
    actions->setFixedWidth(kActionWidth);
    auto* actionRow = rowLayout(actions);
    auto* remove = new CircleIconButton(IconKind::remove, 26, theme::danger(), QStringLiteral("删除参数"), actions);
    remove->setObjectName("removeParam");
    connect(remove, &QAbstractButton::clicked, this, [logic, p] { logic->removeInputParam(p); });
    actionRow->addWidget(remove, 0, Qt::AlignCenter);
    row->addWidget(actions);
}

// The leading blank stands above the expand arrows. Indents have no counterpart here: the name
// column stretches and absorbs them, so the columns to its right keep their places at any depth.
WebapiOutputParamHeader::WebapiOutputParamHeader(QWidget* parent)
    : QWidget(parent)
{
    auto* row = rowLayout(this);
    row->addWidget(blank(kArrowWidth, this));
    row->addWidget(title(QStringLiteral("参数名"), this), 1, Qt::AlignCenter);
    row->addWidget(title(QStringLiteral("参数描述"), this, kDescriptionWidth));
    row->addWidget(title(QStringLiteral("数据类型"), this, kTypeWidth));
    row->addWidget(title(QStringLiteral("开启"), this, kCheckWidth));
    row->addWidget(title(QStringLiteral("操作"), this, kActionWidth));
}

WebapiOutputParamItem::WebapiOutputParamItem(
    WorkflowParamPtr param, WorkflowParamPtr parent, int deep, WebapiMethodEditorLogic* logic, QWidget* parent_)
    : QWidget(parent_)
    , _param(std::move(param))
    , _deep(deep)
{
    setObjectName("outputParamItem");
    const WorkflowParamPtr p = _param;
    auto* row = rowLayout(this);
    // The layout adds its own gap after the blank, so that gap is taken off first: depth 1 gives
    // 16 - 8 = 8 plus the gap of 8, 16 in all, and depth 2 gives 24 + 8 = 32. Depth 0 is left out
    // because its width would be -8. `kIndent` must stay larger than the spacing.
    if (deep > 0)
        row->addWidget(blank(kIndent * deep - row->spacing(), this));
    // Decides both the expand arrow and the add-child button. Where either is absent, a blank of
    // equal width takes its place.
    const bool container = DataTypes::canHoldSubParams(p->valueType);
    if (container) {
        auto* arrow = new CircleIconButton(p->expanded ? IconKind::collapse : IconKind::dropDown, kArrowWidth - 4,
            theme::subtleText(), p->expanded ? QStringLiteral("收起") : QStringLiteral("展开"), this);
        arrow->setObjectName("expandArrow");
        // Matches the blank of the other branch, so names at one depth start at the same position
        // with or without an arrow.
        arrow->setFixedWidth(kArrowWidth);
        connect(arrow, &QAbstractButton::clicked, this, [logic, p] { logic->toggleExpanded(p); });
        row->addWidget(arrow);
    } else {
        row->addWidget(blank(kArrowWidth, this));
    }
    // Typing a name only writes: a redraw per key would take the focus out of the box being typed in.
    auto* name = textBox(QString::fromStdString(p->name), QStringLiteral("参数名"),
        [logic, p](const QString& text) { logic->setParamName(p, text.toStdString()); }, this);
    name->setObjectName("paramName");
    // The only stretching cell, so the indent comes out of its width: at depth 2 the name box is
    // 32 pixels narrower than at the root.
    row->addWidget(name, 1);
    row->addWidget(textBox(QString::fromStdString(p->description), QStringLiteral("参数描述"),
        [logic, p](const QString& text) { logic->setParamDescription(p, text.toStdString()); }, this, kDescriptionWidth));
    row->addWidget(typeBox(p->valueType, [logic, p](DataType type) { logic->setDataType(p, type); }, this));
    row->addWidget(checkCell(p->open, [logic, p](bool on) { logic->setOpen(p, on); }, "open", this));
    auto* actions = new QWidget(this);
    actions->setFixedWidth(kActionWidth);
    auto* actionRow = rowLayout(actions);
    // Two 26-pixel places and this gap need 56 of the 64 pixels in the action column.
    actionRow->setSpacing(4);
    if (container) {
        auto* add = new CircleIconButton(IconKind::branch, 26, theme::accentStrong(), QStringLiteral("添加下级参数"), actions);
        add->setObjectName("addChild");
        connect(add, &QAbstractButton::clicked, this, [logic, p] { logic->addOutputSubParam(p); });
        actionRow->addWidget(add);
    } else {
        // Keeps the remove button in the same position as in rows that have an add button.
        actionRow->addWidget(blank(26, actions));
    }
    auto* remove = new CircleIconButton(IconKind::remove, 26, theme::danger(), QStringLiteral("删除参数"), actions);
    remove->setObjectName("removeParam");
    // The parent is not stored in the row; this callback alone keeps it, to tell the controller
    // which level the parameter is removed from.
    connect(remove, &QAbstractButton::clicked, this, [logic, p, parent] { logic->removeOutputParam(p, parent); });
    actionRow->addWidget(remove);
    row->addWidget(actions);
}

} // namespace tarnis
