/*
 * Shows a floating list of entries that narrows as the user types and hands the picked entry's
 * value to a waiting coroutine. `choose` builds the popup, places it and waits on a relay; typing
 * rebuilds the rows through `_filter`, while clicks and Enter end in `_choose`. Each row carries
 * its entry's index in `_entries`, which is how a filtered row finds its value again. `_done`
 * keeps `finished` to one emission per popup, whether a choice or hiding comes first.
 */
#include "controls/SearchPopup.h"

#include "controls/ResultRelay.h"
#include "controls/Theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

namespace tarnis {

namespace {

constexpr int kDetailRole = Qt::UserRole + 1;
constexpr int kIndexRole = Qt::UserRole + 2;

// The entry's text, then its detail in a lighter tone, both on one line.
class EntryDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        const QString detail = index.data(kDetailRole).toString();
        // The style draws the row, its selection and icon; the texts are drawn here, the detail lighter.
        plain.text.clear();
        const QWidget* view = plain.widget;
        QStyle* style = view ? view->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &plain, painter, view);
        // Leaves room for the icon: with the 16 px icons set on the list, the text starts 16 + 14
        // = 30 px into the row and stops 8 px before its end.
        QRect room = option.rect.adjusted(option.decorationSize.width() + 14, 0, -8, 0);
        const QFontMetrics metrics(option.font);
        const QString text = index.data(Qt::DisplayRole).toString();
        painter->save();
        painter->setPen(option.state & QStyle::State_Selected ? theme::onAccent() : theme::text());
        const QString shownText = metrics.elidedText(text, Qt::ElideRight, room.width());
        painter->drawText(room, Qt::AlignVCenter | Qt::AlignLeft, shownText);
        // The detail gets what the text leaves, after a gap of 10 px; when a long text leaves 20
        // px or less, the detail is dropped.
        room.setLeft(room.left() + metrics.horizontalAdvance(shownText) + 10);
        if (!detail.isEmpty() && room.width() > 20) {
            painter->setPen(option.state & QStyle::State_Selected ? theme::onAccent() : theme::subtleText());
            painter->drawText(room, Qt::AlignVCenter | Qt::AlignLeft,
                metrics.elidedText(detail, Qt::ElideRight, room.width()));
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The list height set in the constructor is counted in rows of 30 px, so the two must
        // change together.
        return {QStyledItemDelegate::sizeHint(option, index).width(), 30};
    }
};

bool matches(const SearchEntry& entry, const QStringList& words)
{
    // One word may sit in the text and another in the detail; with no words at all, as for an
    // empty box, the entry passes.
    for (const QString& word : words) {
        if (!entry.text.contains(word, Qt::CaseInsensitive) && !entry.detail.contains(word, Qt::CaseInsensitive))
            return false;
    }
    return true;
}

} // namespace

SearchPopup::SearchPopup(std::vector<SearchEntry> entries, const QString& placeholder, QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , _entries(std::move(entries))
{
    setObjectName("searchPopup");
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(360);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);
    _search = new QLineEdit(this);
    _search->setPlaceholderText(placeholder);
    _search->setClearButtonEnabled(true);
    _search->installEventFilter(this);
    column->addWidget(_search);
    _list = new QListWidget(this);
    _list->setItemDelegate(new EntryDelegate(_list));
    _list->setIconSize(QSize(16, 16));
    _list->setUniformItemSizes(true);
    _list->setFocusPolicy(Qt::NoFocus); // typing stays in the search box
    _list->setFixedHeight(30 * 10 + 4);
    column->addWidget(_list);
    connect(_search, &QLineEdit::textChanged, this, &SearchPopup::_filter);
    connect(_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        _list->setCurrentItem(item);
        _choose();
    });
    // The box has not emitted textChanged yet, so the first fill is asked for here.
    _filter(QString());
    _search->setFocus();
}

QStringList SearchPopup::shownTexts() const
{
    QStringList shown;
    for (int row = 0; row < _list->count(); ++row)
        shown << _list->item(row)->text();
    return shown;
}

void SearchPopup::_filter(const QString& typed)
{
    const QStringList words = typed.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    _list->clear();
    for (std::size_t index = 0; index < _entries.size(); ++index) {
        const SearchEntry& entry = _entries[index];
        if (!matches(entry, words))
            continue;
        auto* item = new QListWidgetItem(makeIcon(entry.icon, theme::accentStrong()), entry.text, _list);
        item->setData(kDetailRole, entry.detail);
        // Rows and entries stop lining up once something is filtered out: if only entries 1 and 4
        // match, row 1 holds index 4.
        item->setData(kIndexRole, static_cast<int>(index));
        item->setToolTip(entry.detail.isEmpty() ? entry.text : entry.text + QStringLiteral(" · ") + entry.detail);
    }
    // Enter then takes the first match without an arrow key. With no match there is no current
    // item and `_choose` does nothing.
    if (_list->count() > 0)
        _list->setCurrentRow(0);
}

bool SearchPopup::chooseValue(const QVariant& value)
{
    for (int row = 0; row < _list->count(); ++row) {
        const auto index = static_cast<std::size_t>(_list->item(row)->data(kIndexRole).toInt());
        // Of several shown entries with an equal value, the first one wins.
        if (_entries[index].value == value) {
            _list->setCurrentRow(row);
            _choose();
            return true;
        }
    }
    return false;
}

void SearchPopup::_choose()
{
    QListWidgetItem* item = _list->currentItem();
    if (!item || _done)
        return;
    // Set before `close`, whose hideEvent would otherwise report an invalid value as a second
    // result.
    _done = true;
    emit finished(_entries[static_cast<std::size_t>(item->data(kIndexRole).toInt())].value);
    close();
}

bool SearchPopup::eventFilter(QObject* watched, QEvent* event)
{
    // The list takes no focus, so the keys that steer it are caught on their way to the search
    // box. Returning true keeps them from the box; other keys go on to it as typing.
    if (watched == _search && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int rows = _list->count();
        switch (key->key()) {
        case Qt::Key_Down:
        case Qt::Key_Up:
            if (rows > 0) {
                const int step = key->key() == Qt::Key_Down ? 1 : -1;
                // Wraps at both ends. Adding `rows` keeps the left side of % from going negative:
                // Up from row 0 of 5 gives (0 - 1 + 5) % 5 = 4.
                _list->setCurrentRow((_list->currentRow() + step + rows) % rows);
            }
            return true;
        case Qt::Key_PageDown:
        case Qt::Key_PageUp:
            if (rows > 0) {
                const int step = key->key() == Qt::Key_PageDown ? 9 : -9;
                // Stops at the ends instead of wrapping: Page Down from row 5 of 12 gives 14, cut
                // to 11.
                _list->setCurrentRow(std::clamp(_list->currentRow() + step, 0, rows - 1));
            }
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            _choose();
            return true;
        case Qt::Key_Escape:
            close();
            return true;
        default:
            break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void SearchPopup::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    // Esc, a click outside and the close after a choice all come through here; without a choice
    // the invalid value is sent, so the waiting coroutine resumes in that case too.
    if (!_done) {
        _done = true;
        emit finished(QVariant());
    }
}

QCoro::Task<QVariant> SearchPopup::choose(QWidget* parent, std::vector<SearchEntry> entries, const QString& placeholder,
    QPoint globalPosition, std::function<void(SearchPopup*)> shown)
{
    ResultRelay relay;
    auto* popup = new SearchPopup(std::move(entries), placeholder, parent);
    // Queued: the popup closes and deletes itself right after it tells.
    QObject::connect(popup, &SearchPopup::finished, &relay, &ResultRelay::delivered, Qt::QueuedConnection);
    popup->adjustSize();
    QPoint at = globalPosition;
    if (QWidget* window = parent ? parent->window() : nullptr) {
        const QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
        // std::clamp needs an upper bound not below the lower one, hence the max: a window
        // narrower than the popup pins it to the left edge. A window at x 100 and 800 wide has
        // right() 899, so a popup 360 wide asked for at 700 moves to 539.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - popup->width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - popup->height())));
    }
    popup->move(at);
    popup->show();
    popup->activateWindow();
    popup->searchBox()->setFocus();
    // The callback may choose at once: the queued connection holds the value until the event loop
    // runs, and by then the coroutine waits below.
    if (shown)
        shown(popup);
    const QVariant chosen = co_await qCoro(&relay, &ResultRelay::delivered);
    co_return chosen;
}

} // namespace tarnis
