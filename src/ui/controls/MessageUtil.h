#pragma once

#include "common/GlobalContext.h"

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>
#include <vector>

class QObject;
class QWidget;

namespace tarnis {

// The notices, questions and small dialogs that every screen uses. Notices show over the overlay host (the
// window's content); dialogs are window-modal over the given context widget.
class MessageUtil final {
public:
    // The widget that notices and the busy indicator cover; the main window sets it.
    static void setOverlayHost(QWidget* host);
    static QWidget* overlayHost();

    // A transient notice that does not block the screen.
    static void showToastMessage(const QString& text);
    // Takes the notice with that text away at once, if it still shows (a hint whose moment has passed).
    static void hideToastMessage(const QString& text);
    // The notice of a failure: it stands out, stays while the pointer is on it and long enough to be read, and a
    // click closes it.
    static void showErrorMessage(const QString& text);
    // Starts the task of a user's action (a click, a key, a menu entry). A failure that escapes it shows as a
    // notice carrying its text instead of vanishing with the task.
    static void startReportingFailures(QObject* context, QCoro::Task<> task);
    // A modal busy indicator over the whole window. Resolves when `hideBusy` dismisses it or after 30 seconds,
    // whichever comes first.
    static QCoro::Task<> showBusy();
    static void hideBusy();
    static bool isBusy();
    // A bar with the text at the bottom of the window, for a few seconds.
    static void showSnackbarMessage(const QString& text);

    // One text field, focused and holding the initial value: its text on "确定" (the empty text included),
    // nothing on "取消". With `selectAll` the initial text starts selected, so that typing replaces it.
    static QCoro::Task<std::optional<QString>> textInputDialog(QWidget* context, QString title,
        std::optional<QString> initialValue = std::nullopt, QString hint = {}, bool selectAll = false);
    // "确认": true on "是", false on "否" (and when dismissed).
    static QCoro::Task<bool> showConfirmationDialog(QWidget* context, QString message);
    // "确认": true on "是", false on "否", nothing on "取消". Enter answers "是" unless "是" destroys something
    // (`destructive`): then Enter cancels and "是" is drawn as a destructive button.
    static QCoro::Task<std::optional<bool>> showYesNoCancelDialog(
        QWidget* context, QString message, bool destructive = false);
    // A question with a few answers, one button each from left to right: the code of the chosen one, nothing on
    // Esc. `primary` is the answer Enter gives, focused; make it a safe one.
    static QCoro::Task<std::optional<int>> showChoiceDialog(QWidget* context, QString title, QString message,
        std::vector<std::pair<int, QString>> answers, int primary);
    // "选择模板类型": the key of the chosen label, nothing on "取消".
    static QCoro::Task<std::optional<int>> showDialogMenu(
        QWidget* context, std::vector<std::pair<int, QString>> entries);
};

// The questions a running workflow asks (the input node), answered by the program's own dialogs over a screen.
class UiDialogHost final : public DialogHost {
public:
    explicit UiDialogHost(QWidget* context);

    QCoro::Task<std::optional<std::string>> textInputDialog(
        std::string title, std::optional<std::string> initialValue = std::nullopt) override;

private:
    QPointer<QWidget> _context;
};

} // namespace tarnis
