/*
 * Puts notices, a busy cover and small dialogs on top of the running window. Notices and the cover
 * are child widgets of a host looked up afresh when they are shown; they place themselves, follow
 * the host's resizes and are found again by object name or through a guarded static pointer.
 * Dialogs are built per call around a DialogFrame, whose run() yields the code of the answer,
 * which the calling method turns into its own result. Waiting is done in coroutines, so the event
 * loop keeps running meanwhile.
 */
#include "controls/MessageUtil.h"

#include "common/Failure.h"
#include "controls/DialogFrame.h"
#include "controls/LayoutPieces.h"
#include "controls/ResultRelay.h"
#include "controls/Theme.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include <algorithm>

namespace tarnis {

namespace {

// The guarded pointer turns null by itself when the host widget is destroyed, so resolvedHost()
// then falls back to another window instead of using a dead one.
QPointer<QWidget>& host()
{
    static QPointer<QWidget> widget;
    return widget;
}

// Tries the widget that was set, then the active window, then the first visible top-level widget
// that is not a dialog. The result is null when none of these exists, and callers then show
// nothing.
QWidget* resolvedHost()
{
    if (host())
        return host();
    if (QWidget* active = QApplication::activeWindow())
        return active;
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window->isVisible() && !qobject_cast<QDialog*>(window))
            return window;
    }
    return nullptr;
}

// Keeps an overlay child laid over its host as the host is resized.
class OverlayFollower final : public QObject {
public:
    // The follower is a child of the overlay and so goes away with it, which also removes the
    // event filter. The overlay must already have a parent, and because the callback runs right
    // here, whatever it reads must be set up before the follower is created.
    OverlayFollower(QWidget* overlay, std::function<void()> place)
        : QObject(overlay)
        , _place(std::move(place))
    {
        overlay->parentWidget()->installEventFilter(this);
        _place();
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            _place();
        // The event is only observed; returning true would keep the host from handling its own
        // resize.
        return false;
    }

private:
    std::function<void()> _place;
};

// A rounded label near the bottom of the host: a notice goes by itself, a failure when it has been read.
class Toast final : public QLabel {
public:
    Toast(QWidget* parent, const QString& text, bool failure = false)
        : QLabel(text, parent)
        , _failure(failure)
    {
        // The name serves twice: the style sheet selects by it, and showNotice() and
        // hideToastMessage() find the label by it.
        setObjectName("toast");
        // Set before the style sheet, whose failure rule matches on this property; changing it
        // later would not restyle the label by itself.
        setProperty("failure", failure);
        setWordWrap(true);
        setAlignment(Qt::AlignCenter);
        setStyleSheet(QStringLiteral("QLabel#toast { background: rgba(31, 41, 51, 220); color: white; "
                                     "border-radius: 8px; padding: 10px 18px; }"
                                     "QLabel#toast[failure=\"true\"] { background: %1; padding-right: 40px; }")
                          .arg(theme::danger().darker(115).name()));
        // Comes after the text, style and _failure are in place, since _place() measures with all
        // three.
        new OverlayFollower(this, [this] { _place(); });
        show();
        raise();
        if (!failure) {
            // Clicks pass through to the screen below, so an ordinary notice never gets in the way
            // of the controls it covers.
            setAttribute(Qt::WA_TransparentForMouseEvents);
            // With the label as context, the timer call is dropped if the label is deleted earlier
            // because a newer notice replaced it.
            QTimer::singleShot(2500, this, &QObject::deleteLater);
            return;
        }
        // A failure is read, perhaps copied, before it goes: it stays while the pointer is on it, a click closes it,
        // and otherwise it leaves after the time it takes to read.
        setToolTip(QStringLiteral("单击关闭"));
        setCursor(Qt::PointingHandCursor);
        setTextInteractionFlags(Qt::NoTextInteraction);
        _lifetime = new QTimer(this);
        _lifetime->setSingleShot(true);
        // While the pointer rests on the label, it looks again every second, so the label goes
        // within about a second of the pointer leaving.
        connect(_lifetime, &QTimer::timeout, this, [this] {
            if (underMouse())
                _lifetime->start(1000);
            else
                deleteLater();
        });
        // Adds 80 ms for each character to a base of 6 s, with a ceiling of 20 s: 50 characters
        // give 10 s, and from 175 characters on the ceiling holds.
        _lifetime->start(std::clamp(6000 + 80 * static_cast<int>(text.size()), 6000, 20000));
    }

protected:
    // Reached by failures alone, as ordinary notices let the mouse through. The label is inside
    // its own event handler here, so it must not be deleted directly.
    void mousePressEvent(QMouseEvent*) override { retireWidget(this); }
    void paintEvent(QPaintEvent* event) override
    {
        QLabel::paintEvent(event);
        if (!_failure)
            return;
        QPainter painter(this);
        painter.setPen(Qt::white);
        // The cross is just drawn, not a button; a press anywhere on the label closes it. Its
        // strip runs from 34 to 10 short of the right edge, within the 40 of right padding that
        // the failure style keeps free of text.
        painter.drawText(QRect(width() - 34, 0, 24, height()), Qt::AlignCenter, QStringLiteral("✕"));
    }

private:
    void _place()
    {
        // The style's padding counts only once the style is applied, which may be before the notice first shows.
        ensurePolished();
        // A wrapping label sizes itself narrow; a short notice gets the width of its one line, a long one wraps at
        // the maximum width.
        const int natural = fontMetrics().horizontalAdvance(text()) + kHorizontalPadding + (_failure ? 22 : 0);
        // A text 100 wide gives a label of 140, or 162 for a failure, whose right padding is 40
        // instead of 18. A text 600 wide is cut to 520 and wraps. The width must be fixed before
        // the height, which is computed from it.
        setFixedWidth(std::min(kMaximumWidth, natural));
        setFixedHeight(heightForWidth(width()));
        const QWidget* owner = parentWidget();
        move((owner->width() - width()) / 2, owner->height() - height() - 48);
    }

    static constexpr int kMaximumWidth = 520;
    static constexpr int kHorizontalPadding = 2 * 18 + 4; // the style's padding, and room for rounding
    bool _failure;
    QTimer* _lifetime = nullptr;
};

// A wider bar with an accent stripe at its left. It has its own object name, so it and a toast can
// show at the same time without replacing each other.
class Snackbar final : public QLabel {
public:
    Snackbar(QWidget* parent, const QString& text)
        : QLabel(text, parent)
    {
        setObjectName("snackbar");
        setWordWrap(true);
        setStyleSheet(QStringLiteral("QLabel#snackbar { background: #323A42; color: white; border-radius: 6px; "
                                     "padding: 12px 20px; border-left: 4px solid %1; }")
                          .arg(theme::accent().name()));
        new OverlayFollower(this, [this] { _place(); });
        show();
        raise();
        QTimer::singleShot(4000, this, &QObject::deleteLater);
    }

private:
    void _place()
    {
        const QWidget* owner = parentWidget();
        // Leaves 24 free on either side, up to a width of 640: a host 600 wide gives 552, one 1000
        // wide gives 640.
        const int width = std::min(owner->width() - 48, 640);
        setFixedWidth(width);
        // The width is fixed by now, so this fits the height to the wrapped text, which the move
        // below relies on.
        adjustSize();
        move((owner->width() - width) / 2, owner->height() - height() - 16);
    }
};

// Covers the host, swallows input and shows a turning arc until dismissed.
class BusyOverlay final : public QWidget {
public:
    explicit BusyOverlay(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName("busyOverlay");
        // The overlay must accept focus, or setFocus() below would have no effect and keys would
        // still go to the widget that had it.
        setFocusPolicy(Qt::StrongFocus);
        new OverlayFollower(this, [this] { setGeometry(parentWidget()->rect()); });
        connect(&_spin, &QTimer::timeout, this, [this] {
            // Twelve steps of 30 degrees every 80 ms make a full turn in just under a second.
            _angle = (_angle + 30) % 360;
            update();
        });
        _spin.start(80);
        show();
        raise();
        setFocus();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), QColor(255, 255, 255, 150));
        const QRectF box(width() / 2.0 - 36, height() / 2.0 - 36, 72, 72);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::surface());
        painter.drawRoundedRect(box, theme::kRadius, theme::kRadius);
        QPen pen(theme::accent(), 4, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        // Angles are in sixteenths of a degree and grow counter-clockwise, so the negated start
        // makes the arc turn clockwise. It spans 270 degrees, which leaves a quarter open so that
        // the turning can be seen.
        painter.drawArc(box.adjusted(20, 20, -20, -20), -_angle * 16, 270 * 16);
    }
    // Modal: nothing reaches the screen below.
    void keyPressEvent(QKeyEvent* event) override { event->accept(); }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }

private:
    QTimer _spin;
    int _angle = 0;
};

// Becomes null as well when the overlay is destroyed together with its host, so isBusy() cannot
// stay true after the window has gone.
QPointer<BusyOverlay>& busy()
{
    static QPointer<BusyOverlay> overlay;
    return overlay;
}

} // namespace

void MessageUtil::setOverlayHost(QWidget* widget)
{
    host() = widget;
}

QWidget* MessageUtil::overlayHost()
{
    return resolvedHost();
}

namespace {

// Takes the task by value, so that this coroutine's frame owns it until it ends. Exceptions are
// caught around the co_await, where a failure of the awaited task is thrown again.
QCoro::Task<> reportingFailures(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        MessageUtil::showErrorMessage(QString::fromStdString(failureText(error)));
    } catch (...) {
        MessageUtil::showErrorMessage(QStringLiteral("操作失败"));
    }
}

} // namespace

void MessageUtil::startReportingFailures(QObject* context, QCoro::Task<> task)
{
    // The callback has nothing to do, because failures are already handled inside the wrapper.
    QCoro::connect(reportingFailures(std::move(task)), context, [] {});
}

namespace {

// Failures and ordinary notices share one object name, so either kind replaces the other, even a
// failure that has not been read yet.
void showNotice(const QString& text, bool failure)
{
    if (QWidget* owner = resolvedHost()) {
        // One notice at a time: a newer one replaces the one still showing.
        for (auto* old : owner->findChildren<QLabel*>("toast", Qt::FindDirectChildrenOnly))
            retireWidget(old);
        // No pointer is kept: the host owns the label as its parent, and the label deletes itself
        // when its time is up.
        new Toast(owner, text, failure);
    }
}

} // namespace

void MessageUtil::showToastMessage(const QString& text)
{
    showNotice(text, false);
}

void MessageUtil::hideToastMessage(const QString& text)
{
    if (QWidget* owner = resolvedHost()) {
        for (auto* shown : owner->findChildren<QLabel*>("toast", Qt::FindDirectChildrenOnly)) {
            // The text must match exactly, so a newer notice that has taken the place of the hint
            // stays. A failure with the same text would be taken away too.
            if (shown->text() == text)
                retireWidget(shown);
        }
    }
}

void MessageUtil::showErrorMessage(const QString& text)
{
    showNotice(text, true);
}

QCoro::Task<> MessageUtil::showBusy()
{
    QWidget* owner = resolvedHost();
    // With nothing to cover, the task completes at once and isBusy() stays false.
    if (!owner)
        co_return;
    // A second call while busy shares the overlay. Each call has its own relay and limit, so the
    // earliest limit dismisses the overlay for all who wait.
    if (!busy())
        busy() = new BusyOverlay(owner);
    BusyOverlay* overlay = busy();
    ResultRelay relay;
    // The wait ends on the overlay's destruction, so hideBusy(), the time limit and the closing of
    // the host all lead out the same way. Relay and timer live in the coroutine's frame and are
    // disconnected when it is freed.
    QObject::connect(overlay, &QObject::destroyed, &relay, [&relay] { Q_EMIT relay.delivered({}); });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, overlay, [] { MessageUtil::hideBusy(); });
    limit.start(30000);
    co_await qCoro(&relay, &ResultRelay::delivered);
}

void MessageUtil::hideBusy()
{
    if (BusyOverlay* overlay = busy()) {
        // Hidden at once, so that the screen below takes input again before anything else runs.
        overlay->hide();
        overlay->deleteLater();
        // Cleared now rather than when the deferred deletion runs, so isBusy() is false at once
        // and a showBusy() in between builds a new overlay. Tasks awaiting showBusy() resume
        // later, when the old overlay is really destroyed.
        busy() = nullptr;
    }
}

bool MessageUtil::isBusy()
{
    return !busy().isNull();
}

void MessageUtil::showSnackbarMessage(const QString& text)
{
    if (QWidget* owner = resolvedHost()) {
        for (auto* old : owner->findChildren<QLabel*>("snackbar", Qt::FindDirectChildrenOnly))
            retireWidget(old);
        new Snackbar(owner, text);
    }
}

QCoro::Task<std::optional<QString>> MessageUtil::textInputDialog(
    QWidget* context, QString title, std::optional<QString> initialValue, QString hint, bool selectAll)
{
    auto* dialog = new DialogFrame(context, title);
    auto* field = new QLineEdit(initialValue.value_or(QString()), dialog);
    field->setPlaceholderText(hint);
    field->setObjectName("textInputField");
    field->setMinimumWidth(320);
    field->setFixedHeight(theme::kControlHeight + 4);
    dialog->body()->addWidget(field);
    dialog->addButton(QStringLiteral("取消"), DialogFrame::cancelled);
    dialog->addButton(QStringLiteral("确定"), 1, true);
    QObject::connect(field, &QLineEdit::returnPressed, dialog, [dialog] { dialog->finishWith(1); });
    // Runs on the next turn of the event loop, after run() below has been started, so that the
    // focus set here is not lost while the dialog opens. With the field as context, nothing
    // happens if it is gone by then.
    QTimer::singleShot(0, field, [field, selectAll] {
        field->setFocus();
        if (selectAll)
            field->selectAll();
        else
            field->end(false);
    });
    QString text;
    // The text is read when the dialog closes, before it is deleted.
    QObject::connect(dialog, &DialogFrame::closedWith, field, [field, &text] { text = field->text(); });
    const int code = co_await dialog->run();
    // Enter in the field and the confirming button both finish with 1; any other code counts as
    // cancelled. An empty text is still a value, distinct from nullopt.
    if (code != 1)
        co_return std::nullopt;
    co_return text;
}

QCoro::Task<bool> MessageUtil::showConfirmationDialog(QWidget* context, QString message)
{
    auto* dialog = new DialogFrame(context, QStringLiteral("确认"));
    auto* label = new QLabel(message, dialog);
    label->setWordWrap(true);
    dialog->body()->addWidget(label);
    // Every confirmation guards a deletion or a discard: Enter must not destroy work, so "否" is the default.
    QPushButton* no = dialog->addButton(QStringLiteral("否"), 0, true);
    dialog->addButton(QStringLiteral("是"), 1)->setProperty("role", QStringLiteral("destructive"));
    no->setFocus();
    // Comparing with 1 makes a dismissed dialog count as a refusal.
    co_return co_await dialog->run() == 1;
}

QCoro::Task<std::optional<bool>> MessageUtil::showYesNoCancelDialog(
    QWidget* context, QString message, bool destructive)
{
    auto* dialog = new DialogFrame(context, QStringLiteral("确认"));
    auto* label = new QLabel(message, dialog);
    label->setWordWrap(true);
    dialog->body()->addWidget(label);
    // The default button and the focus move together: to cancel when the action is destructive,
    // otherwise to yes. They should stay paired, since a focused button can take Enter as well.
    QPushButton* cancel = dialog->addButton(QStringLiteral("取消"), DialogFrame::cancelled, destructive);
    dialog->addButton(QStringLiteral("否"), 0);
    QPushButton* yes = dialog->addButton(QStringLiteral("是"), 1, !destructive);
    if (destructive) {
        yes->setProperty("role", QStringLiteral("destructive"));
        cancel->setFocus();
    } else {
        yes->setFocus();
    }
    const int code = co_await dialog->run();
    // Checked first, so that closing the dialog is not mistaken for the answer no, which has code
    // 0.
    if (code == DialogFrame::cancelled)
        co_return std::nullopt;
    co_return code == 1;
}

QCoro::Task<std::optional<int>> MessageUtil::showChoiceDialog(QWidget* context, QString title, QString message,
    std::vector<std::pair<int, QString>> answers, int primary)
{
    auto* dialog = new DialogFrame(context, title);
    auto* label = new QLabel(message, dialog);
    label->setWordWrap(true);
    dialog->body()->addWidget(label);
    // The codes must differ from DialogFrame::cancelled, or choosing that answer would come back
    // as nothing. If no code equals primary, no button is made the default or focused here.
    for (const auto& [code, text] : answers) {
        QPushButton* button = dialog->addButton(text, code, code == primary);
        if (code == primary)
            button->setFocus();
    }
    const int code = co_await dialog->run();
    if (code == DialogFrame::cancelled)
        co_return std::nullopt;
    co_return code;
}

QCoro::Task<std::optional<int>> MessageUtil::showDialogMenu(
    QWidget* context, std::vector<std::pair<int, QString>> entries)
{
    auto* dialog = new DialogFrame(context, QStringLiteral("选择模板类型"));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto* row = new QPushButton(entries[i].second, dialog);
        row->setObjectName("menuEntry");
        row->setFixedHeight(theme::kMenuRowHeight);
        row->setStyleSheet(QStringLiteral("text-align: left; padding-left: 12px;"));
        row->setAutoDefault(false);
        // The dialog finishes with the row's position rather than its key, so keys may have any
        // value. With entries {7, A} and {3, B}, clicking B finishes with 1 and returns 3.
        const int code = static_cast<int>(i);
        QObject::connect(row, &QPushButton::clicked, dialog, [dialog, code] { dialog->finishWith(code); });
        dialog->body()->addWidget(row);
    }
    dialog->addButton(QStringLiteral("取消"), DialogFrame::cancelled);
    const int code = co_await dialog->run();
    // A code that is not a valid position counts as no choice, which also keeps the lookup below
    // within the list.
    if (code < 0 || static_cast<std::size_t>(code) >= entries.size())
        co_return std::nullopt;
    co_return entries[static_cast<std::size_t>(code)].first;
}

UiDialogHost::UiDialogHost(QWidget* context)
    : _context(context)
{
}

// Converts between the workflow's UTF-8 strings and QString. A missing initial value stays
// missing, and a cancelled dialog gives nullopt, while an empty answer comes back as an empty
// string.
QCoro::Task<std::optional<std::string>> UiDialogHost::textInputDialog(
    std::string title, std::optional<std::string> initialValue)
{
    std::optional<QString> initial;
    if (initialValue)
        initial = QString::fromStdString(*initialValue);
    const auto answer = co_await MessageUtil::textInputDialog(_context, QString::fromStdString(title), initial);
    if (!answer)
        co_return std::nullopt;
    co_return answer->toStdString();
}

} // namespace tarnis
