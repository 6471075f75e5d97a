#include "controls/InputBox.h"

#include "controls/Theme.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

namespace tarnis {

InputBox::InputBox(InputBoxOptions options, QWidget* parent)
    : QLineEdit(options.value, parent)
{
    setFixedHeight(options.height);
    if (options.width)
        setFixedWidth(*options.width);
    setPlaceholderText(options.hint);
    setEnabled(options.enabled);
    setProperty("borderless", !options.bordered);
    setFocusPolicy(Qt::TabFocus);
    // Sees every press of the application, to tell the user pressed outside while it had focus.
    qApp->installEventFilter(this);
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (onChanged)
            onChanged(text);
    });
    connect(this, &QLineEdit::editingFinished, this, [this] {
        if (onCompleted)
            onCompleted(text());
    });
}

InputBox::~InputBox() = default;

void InputBox::mousePressEvent(QMouseEvent* event)
{
    // Focus by click is granted here rather than by the focus policy, so that the check can refuse it.
    if (!hasFocus()) {
        if (onFocus && !onFocus()) {
            event->accept();
            return;
        }
        setFocus(Qt::MouseFocusReason);
    }
    QLineEdit::mousePressEvent(event);
}

void InputBox::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    _lostFocusToPress = false;
    if (onFocusIn)
        onFocusIn();
    // After the click that gave focus has placed the caret.
    QTimer::singleShot(0, this, [this] {
        if (!hasSelectedText())
            end(false);
    });
}

void InputBox::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    _lostFocusToPress = event->reason() == Qt::MouseFocusReason;
}

bool InputBox::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress || !onTapOutside || !watched->isWidgetType())
        return false;
    // A press elsewhere moves the focus before the pressed widget gets the press, so a box that just lost its
    // focus to this press counts as focused.
    if (!hasFocus() && !_lostFocusToPress)
        return false;
    _lostFocusToPress = false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget == this || isAncestorOf(widget))
        return false;
    const QPoint local = mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
    if (!rect().contains(local))
        onTapOutside();
    return false;
}

void showInputProblem(QLineEdit* box, QLabel* problem, const QString& text)
{
    box->setStyleSheet(text.isEmpty() ? QString()
                                      : QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 4px; }")
                                            .arg(theme::danger().name()));
    if (problem) {
        problem->setText(text);
        problem->setVisible(!text.isEmpty());
    }
}

QLabel* newProblemLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName("inputProblem");
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(theme::danger().name()));
    label->hide();
    return label;
}

} // namespace tarnis
