/*
 * Runs a dialog as an awaitable that yields one integer code. Buttons and dismissal meet in
 * finishWith(), while destruction reports from the destructor; _reported makes sure that
 * closedWith goes out once. run() listens through a relay of its own, so the answer arrives even
 * when the dialog is being destroyed.
 */
#include "controls/DialogFrame.h"

#include "controls/ResultRelay.h"
#include "controls/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

namespace tarnis {

DialogFrame::DialogFrame(QWidget* context, const QString& title)
    : QDialog(context ? context->window() : nullptr)
    , _title(new QLabel(title, this))
    , _body(new QVBoxLayout)
    , _buttons(new QHBoxLayout)
{
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(360);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(16);
    _title->setProperty("role", "title");
    _title->setWordWrap(true);
    layout->addWidget(_title);
    _body->setSpacing(theme::kSpacing);
    layout->addLayout(_body, 1);
    _buttons->setSpacing(theme::kSpacing);
    // The stretch comes first and pushes later buttons right; addLeadingButton() inserts before
    // it, which keeps its button at the left.
    _buttons->addStretch(1);
    layout->addLayout(_buttons);
}

DialogFrame::~DialogFrame()
{
    // Destroyed with its context before anyone answered: whoever awaits it is told it was dismissed.
    if (!_reported) {
        _reported = true;
        Q_EMIT closedWith(cancelled);
    }
}

QPushButton* DialogFrame::addButton(const QString& text, int code, bool primary)
{
    auto* button = new QPushButton(text, this);
    button->setMinimumWidth(72);
    // Buttons in a QDialog are auto-default, so Enter could press one that merely has focus; here
    // it goes to the primary button.
    button->setAutoDefault(false);
    if (primary)
        button->setDefault(true);
    connect(button, &QPushButton::clicked, this, [this, code] { finishWith(code); });
    _buttons->addWidget(button);
    return button;
}

QPushButton* DialogFrame::addLeadingButton(const QString& text)
{
    auto* button = new QPushButton(text, this);
    button->setAutoDefault(false);
    _buttons->insertWidget(0, button);
    return button;
}

void DialogFrame::finishWith(int code)
{
    if (_reported)
        return;
    _reported = true;
    hide();
    Q_EMIT closedWith(code);
    // Deletion waits for the event loop because this often runs inside the clicked signal of one
    // of the dialog's own buttons.
    deleteLater();
}

void DialogFrame::reject()
{
    finishWith(cancelled);
}

QCoro::Task<int> DialogFrame::run()
{
    ResultRelay relay;
    connect(this, &DialogFrame::closedWith, &relay, [&relay](int code) { Q_EMIT relay.delivered(code); });
    adjustSize();
    open();
    // The relay lives in the coroutine's frame and outlasts the dialog. Nothing after this wait
    // may touch a member, since the dialog may be gone.
    const QVariant code = co_await qCoro(&relay, &ResultRelay::delivered);
    co_return code.toInt();
}

} // namespace tarnis
