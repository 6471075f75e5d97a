/*
 * Paints and edits grid cells according to the kind of their column: text, choice, check or
 * action. Text and choice cells open an editor; check and action cells have none and act on a
 * mouse release in editorEvent(). While text is typed, _check() asks the model for a refusal,
 * stores it as a property on the editor and shows it in a label. Enter handling and setModelData()
 * read that property back, so a refused text never reaches the model.
 */
#include "controls/GridCellDelegate.h"

#include "controls/GridItemModel.h"
#include "controls/Icons.h"
#include "controls/InputBox.h"
#include "controls/Theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace tarnis {

namespace {

constexpr int kIconSize = 18;
constexpr int kProblemMinWidth = 220;
const char* const kProblemProperty = "gridProblem";

// The kind is known only when the index comes straight from a GridItemModel; under another model,
// a proxy included, the cell is treated as text.
GridCellKind kindOf(const QModelIndex& index)
{
    if (const auto* model = qobject_cast<const GridItemModel*>(index.model()))
        return model->kind(index.column());
    return GridCellKind::text;
}

// The cell's background, selection and focus as the style draws them, without its content.
void paintCellBackground(QPainter* painter, QStyleOptionViewItem option, const QWidget* widget)
{
    // The option is a copy, so the caller's own keeps the features cleared here.
    option.text.clear();
    option.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    option.features &= ~QStyleOptionViewItem::HasDecoration;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &option, painter, widget);
}

QRect centred(const QRect& cell, QSize size)
{
    // A cell from x = 0 and 40 wide has its centre at 19, so an 18-wide icon starts at 19 - 9 =
    // 10.
    return QRect(cell.center() - QPoint(size.width() / 2, size.height() / 2), size);
}

} // namespace

GridCellDelegate::GridCellDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

QWidget* GridCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const GridCellKind kind = kindOf(index);
    if (kind == GridCellKind::choice) {
        auto* box = new QComboBox(parent);
        box->setObjectName("gridChoice");
        if (const auto* model = qobject_cast<const GridItemModel*>(index.model()))
            box->addItems(model->choices(index.column()));
        // createEditor() is const but the delegate's signals are not, hence the cast.
        auto* self = const_cast<GridCellDelegate*>(this);
        // A pick is the whole edit: it is taken and the cell closes.
        connect(box, &QComboBox::activated, self, [self, box] {
            // The commit has to come first, since closing lets the view dispose of the box.
            Q_EMIT self->commitData(box);
            Q_EMIT self->closeEditor(box);
        });
        // The view places and shows the box only after this function returns, so the list opens on
        // the next turn of the event loop. The box as context cancels the call if it is deleted
        // before.
        QTimer::singleShot(0, box, [box] {
            if (box->isVisible())
                box->showPopup();
        });
        return box;
    }
    if (kind != GridCellKind::text)
        return nullptr;
    auto* line = new QLineEdit(parent);
    line->setObjectName("gridEditor");
    line->setFrame(false);
    // A plain index goes stale when rows are inserted or removed during editing. The persistent
    // one follows its cell, or turns invalid with it, which _check() tests for.
    const QPersistentModelIndex cell(index);
    connect(line, &QLineEdit::textEdited, this, [this, line, cell] { _check(line, cell); });
    // The label is a sibling of the editor, not its child, so it would stay on screen after the
    // editor closes.
    connect(line, &QObject::destroyed, this, [this] {
        if (_problem)
            _problem->hide();
    });
    return line;
}

void GridCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
        // A choice cell's edit value is the position in the column's list of choices, not the
        // text; setModelData() writes the same kind of number back.
        box->setCurrentIndex(index.data(Qt::EditRole).toInt());
        return;
    }
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        // The text being typed stays when the model redraws under it.
        if (!line->isModified())
            line->setText(index.data(Qt::EditRole).toString());
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void GridCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
        model->setData(index, box->currentIndex(), Qt::EditRole);
        return;
    }
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        // The modified flag is set by typing and cleared by setText(), so opening and leaving a
        // cell writes nothing.
        if (!line->isModified())
            return;
        // A text that cannot be taken is dropped: the cell keeps its last good value.
        if (!_problemOf(line).isEmpty())
            return;
        model->setData(index, line->text(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

void GridCellDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}

void GridCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const GridCellKind kind = kindOf(index);
    if (kind != GridCellKind::check && kind != GridCellKind::action) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    paintCellBackground(painter, cell, option.widget);
    if (kind == GridCellKind::action) {
        // The painter is shared with the cells drawn next, so the antialiasing hint must not leak
        // out.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        paintIcon(*painter, IconKind::remove, theme::danger(), centred(option.rect, QSize(kIconSize, kIconSize)));
        painter->restore();
        return;
    }
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    QStyleOptionViewItem mark = cell;
    const QSize size(style->pixelMetric(QStyle::PM_IndicatorWidth, &cell, option.widget),
        style->pixelMetric(QStyle::PM_IndicatorHeight, &cell, option.widget));
    mark.rect = centred(option.rect, size);
    // The option may already carry one of these flags; clearing them leaves exactly one state for
    // the style to draw.
    mark.state &= ~(QStyle::State_On | QStyle::State_Off | QStyle::State_NoChange);
    mark.state |= index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &mark, painter, option.widget);
}

bool GridCellDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
    const QModelIndex& index)
{
    const GridCellKind kind = kindOf(index);
    if (kind != GridCellKind::check && kind != GridCellKind::action)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    // Presses and moves are left to the view, so selecting rows still works over these cells.
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->position().toPoint()))
        return false;
    // A release that ends a drag over several rows chooses them; it neither toggles nor removes.
    if (auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        view && view->indexAt(view->viewport()->mapFromGlobal(mouse->globalPosition().toPoint())) != index)
        return false;
    if (kind == GridCellKind::check) {
        const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        // The new state goes through the model and not into the delegate, which keeps no cell
        // state.
        model->setData(index, int(on ? Qt::Unchecked : Qt::Checked), Qt::CheckStateRole);
    } else {
        // Nothing is removed here; the receiver of the signal gets the row and decides.
        Q_EMIT removeClicked(index.row());
    }
    return true;
}

bool GridCellDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* line = qobject_cast<QLineEdit*>(watched);
        // The base filter would commit and close on Enter, so returning true keeps the editor
        // open. Other keys pass: Tab on a refused text still closes the cell, and setModelData()
        // then drops the text.
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter keeps a text that cannot be taken in its cell, with the reason under it, to be mended.
        if (line && (key == Qt::Key_Return || key == Qt::Key_Enter) && !_problemOf(line).isEmpty())
            return true;
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

void GridCellDelegate::_check(QLineEdit* editor, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const GridItemModel*>(index.model());
    // An empty string means the text is acceptable. It is stored too, which clears an earlier
    // refusal.
    const QString problem = model && index.isValid() ? model->refusal(index, editor->text()) : QString();
    editor->setProperty(kProblemProperty, problem);
    QWidget* area = editor->parentWidget();
    // One label is reused while editors share a parent; an editor in another area gets a new one,
    // since a child widget is clipped to its parent.
    if (!_problem || _problem->parentWidget() != area) {
        if (_problem)
            _problem->deleteLater();
        _problem = newProblemLabel(area);
        _problem->setStyleSheet(QStringLiteral("color: %1; background: %2; border: 1px solid %1; border-radius: 4px;"
                                               " padding: 3px 6px;")
                                    .arg(theme::danger().name(), theme::surface().name()));
    }
    showInputProblem(editor, _problem, problem);
    if (problem.isEmpty())
        return;
    // Under the cell, or over it when the cell is the last one in view.
    const QRect cell = editor->geometry();
    const int width = std::max(cell.width(), kProblemMinWidth);
    _problem->setFixedWidth(width);
    _problem->adjustSize();
    // heightForWidth() is negative for a label that does not wrap, and then the adjusted height
    // serves.
    const int height = _problem->heightForWidth(width) > 0 ? _problem->heightForWidth(width) : _problem->height();
    // With a cell from 161 to 190, a label 40 high and an area 200 high, 192 + 40 passes the
    // bottom, so the label goes to 161 - 40 - 2 = 119.
    int top = cell.bottom() + 2;
    if (top + height > area->height())
        top = cell.top() - height - 2;
    // The label shifts left to stay in view: a cell at 200 and 80 wide in an area of 300 gets a
    // label 220 wide, placed at min(200, 80) = 80. In an area narrower than the label it starts no
    // further right than 0.
    _problem->setGeometry(std::min(cell.left(), std::max(0, area->width() - width)), top, width, height);
    _problem->raise();
}

QString GridCellDelegate::_problemOf(QLineEdit* editor) const
{
    return editor->property(kProblemProperty).toString();
}

} // namespace tarnis
