/*
 * Keeps the keywords in `_keywords` and mirrors them as a row of chip widgets. Typed text and
 * clicked suggestions both arrive in `_add`, and the chips' buttons in `_removeAt`; each changes
 * the list, has `_rebuildChips` recreate the row and then reports the new list. The rebuild itself
 * reports nothing, which lets the constructor use it for the first fill. An event filter on the
 * text field closes the suggestion list when the field is pressed or loses focus.
 */
#include "controls/KeywordInputField.h"

#include "controls/FlowLayout.h"
#include "controls/Icons.h"
#include "controls/LayoutPieces.h"
#include "controls/Theme.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarnis {

// `_chipArea` has to be declared before `_flow` and `_field` in the class, because members are
// initialised in that order and both take it as their parent.
KeywordInputField::KeywordInputField(QStringList suggestions, QStringList keywords, QWidget* parent)
    : QWidget(parent)
    , _suggestions(std::move(suggestions))
    , _keywords(std::move(keywords))
    , _chipArea(new QWidget(this))
    , _flow(new FlowLayout(_chipArea, 6))
    , _field(new QLineEdit(_chipArea))
    , _dropDown(new QToolButton(this))
    , _list(new QListWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* row = new QFrame(this);
    row->setObjectName("keywordRow");
    row->setStyleSheet(QStringLiteral("QFrame#keywordRow { background: white; border: 1px solid %1; "
                                      "border-radius: 6px; }")
                           .arg(theme::border().name()));
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(6, 4, 4, 4);
    // Adding it to this layout also makes `row` the parent of `_chipArea`, in place of this
    // widget.
    rowLayout->addWidget(_chipArea, 1);
    _dropDown->setIcon(makeIcon(IconKind::dropDown, theme::subtleText()));
    _dropDown->setProperty("iconButton", true);
    _dropDown->setToolTip(QStringLiteral("候选关键字"));
    // If the button took the focus, the field's focus loss would close the list during the press,
    // and the click would then open it again instead of closing it.
    _dropDown->setFocusPolicy(Qt::NoFocus);
    rowLayout->addWidget(_dropDown, 0, Qt::AlignTop);
    layout->addWidget(row);

    _field->setPlaceholderText(QStringLiteral("输入关键字，按空格分隔"));
    _field->setMaximumWidth(150);
    _field->setMinimumWidth(150);
    _field->setFixedHeight(24);
    _field->setProperty("borderless", true);
    // The hint must fit the 150 wide field whole.
    _field->setStyleSheet(QStringLiteral("font-size: 13px; padding: 0px 1px;"));
    _field->installEventFilter(this);
    connect(_field, &QLineEdit::textChanged, this, &KeywordInputField::_onTextChanged);

    _list->setMaximumHeight(200);
    // Keeps the focus in the field while an item is pressed; otherwise the focus loss would hide
    // the list before the click is complete.
    _list->setFocusPolicy(Qt::NoFocus);
    _list->addItems(_suggestions);
    _list->hide();
    layout->addWidget(_list);
    connect(_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        _add(item->text());
        _setListOpen(false);
    });
    connect(_dropDown, &QToolButton::clicked, this, [this] { _setListOpen(!isSuggestionListOpen()); });
    _rebuildChips();
}

bool KeywordInputField::isSuggestionListOpen() const
{
    // Asks for the explicit hidden state, so the answer is right even while the window itself is
    // not shown, when `isVisible` would be false.
    return !_list->isHidden();
}

// Gives null for an index out of range. The button belongs to the current chips and is dropped at
// the next rebuild, so don't keep the pointer.
QToolButton* KeywordInputField::removeButton(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= _chips.size())
        return nullptr;
    return _chips[static_cast<std::size_t>(index)]->findChild<QToolButton*>();
}

bool KeywordInputField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _field && (event->type() == QEvent::FocusOut || event->type() == QEvent::MouseButtonPress))
        _setListOpen(false);
    // The event is only observed: the field still handles the press or the focus change itself.
    return QWidget::eventFilter(watched, event);
}

void KeywordInputField::_onTextChanged(const QString& text)
{
    if (!text.endsWith(QLatin1Char(' ')))
        return;
    _add(text.trimmed());
    // Clearing emits `textChanged` again with an empty text, which does not end in a space, so the
    // nested call returns at once. The field is cleared even when `_add` refused the text.
    _field->clear();
}

void KeywordInputField::_add(const QString& keyword)
{
    if (keyword.isEmpty() || _keywords.contains(keyword))
        return;
    _keywords.append(keyword);
    // The chips are rebuilt before the callback runs, so a listener already finds the new row.
    _rebuildChips();
    if (onChanged)
        onChanged(_keywords);
}

void KeywordInputField::_removeAt(int index)
{
    // Also catches the -1 that `indexOf` gives when the keyword is no longer in the list.
    if (index < 0 || index >= _keywords.size())
        return;
    _keywords.removeAt(index);
    _rebuildChips();
    if (onChanged)
        onChanged(_keywords);
}

void KeywordInputField::_rebuildChips()
{
    // Taken out of the flow first and added back last, so that it follows the final chip. The
    // widget itself lives on with its text.
    _flow->removeWidget(_field);
    for (QWidget* chip : _chips)
        retireWidget(chip);
    _chips.clear();
    for (int i = 0; i < _keywords.size(); ++i) {
        auto* chip = new QFrame(_chipArea);
        chip->setObjectName("keywordChip");
        chip->setStyleSheet(QStringLiteral("QFrame#keywordChip { background: %1; border-radius: 11px; }")
                                .arg(theme::accentSoft().name()));
        chip->setFixedHeight(24);
        auto* chipLayout = new QHBoxLayout(chip);
        chipLayout->setContentsMargins(10, 0, 4, 0);
        chipLayout->setSpacing(2);
        chipLayout->addWidget(new QLabel(_keywords[i], chip));
        auto* remove = new QToolButton(chip);
        remove->setIcon(makeIcon(IconKind::clear, theme::subtleText(), 12));
        remove->setProperty("iconButton", true);
        remove->setToolTip(QStringLiteral("移除"));
        remove->setFocusPolicy(Qt::NoFocus);
        const QString keyword = _keywords[i];
        // Finds the position by keyword at click time. This handler runs inside the button's own
        // signal while the rebuild discards that button, which is why the chips are retired with a
        // delayed delete.
        connect(remove, &QToolButton::clicked, this, [this, keyword] { _removeAt(_keywords.indexOf(keyword)); });
        chipLayout->addWidget(remove);
        _flow->addWidget(chip);
        _chips.push_back(chip);
    }
    _flow->addWidget(_field);
    // The new row may wrap into a different number of lines, so the outer layout has to ask for
    // the size again.
    _chipArea->updateGeometry();
}

void KeywordInputField::_setListOpen(bool open)
{
    _list->setVisible(open);
}

} // namespace tarnis
