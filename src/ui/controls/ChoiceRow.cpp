/*
 * Makes a focusable frame act like a button: a left release inside it, or Enter or Space while it
 * has focus, emits clicked(). The labels are laid out once in the constructor, and optional ones
 * are not created when their text or icon is absent, so they take no spacing.
 */
#include "controls/ChoiceRow.h"

#include "controls/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace tarnis {

ChoiceRow::ChoiceRow(const QString& title, const QString& subtitle, const QString& trailing,
    std::optional<IconKind> icon, QWidget* parent)
    : QFrame(parent)
    , _title(new QLabel(title, this))
{
    setObjectName("choiceRow");
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(theme::kMenuRowHeight);
    // The selector names the object because QLabel is itself a QFrame: a bare QFrame rule would
    // also colour the labels inside the row.
    setStyleSheet(QStringLiteral("QFrame#choiceRow { border-radius: 6px; background: transparent; }"
                                 "QFrame#choiceRow:hover, QFrame#choiceRow:focus { background: %1; }")
                      .arg(theme::accentSoft().name()));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(10);
    if (icon) {
        auto* mark = new QLabel(this);
        mark->setPixmap(makeIcon(*icon, theme::accentStrong(), 18).pixmap(18, 18));
        layout->addWidget(mark);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(_title);
    if (!subtitle.isEmpty()) {
        auto* sub = new QLabel(subtitle, this);
        sub->setProperty("role", "hint");
        sub->setWordWrap(true);
        texts->addWidget(sub);
    }
    layout->addLayout(texts, 1);
    if (!trailing.isEmpty()) {
        auto* right = new QLabel(trailing, this);
        right->setProperty("role", "hint");
        layout->addWidget(right);
    }
}

QString ChoiceRow::title() const
{
    return _title->text();
}

void ChoiceRow::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt sends the release to where the press began, even if the pointer has left. Testing the
    // position lets the user call a click off by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

void ChoiceRow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        Q_EMIT clicked();
        return;
    }
    // Other keys go to the base class, which ignores them, so a parent can still act on Esc, for
    // instance.
    QFrame::keyPressEvent(event);
}

} // namespace tarnis
