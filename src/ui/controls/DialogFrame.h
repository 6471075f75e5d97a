#pragma once

#include <QDialog>
#include <qcoro/qcorotask.h>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tarnis {

// The frame of every dialog of the program: a title, a body and a row of buttons at the bottom right. It is
// window-modal over its context and awaited without a nested event loop.
class DialogFrame final : public QDialog {
    Q_OBJECT
public:
    // Codes of the buttons the program uses; any other non-negative code may be used too.
    enum Code { cancelled = -1 };

    DialogFrame(QWidget* context, const QString& title);
    ~DialogFrame() override;

    QVBoxLayout* body() const { return _body; }
    QLabel* titleLabel() const { return _title; }
    // A button that closes the dialog with `code`. The primary button is the default one (Enter).
    QPushButton* addButton(const QString& text, int code, bool primary = false);
    // A button that does something else; it is placed first, on the left of the others.
    QPushButton* addLeadingButton(const QString& text);
    // Closes the dialog with `code`.
    void finishWith(int code);

    // Shows the dialog and resolves with the code it closed with: a button's code, or `cancelled` when it was
    // dismissed (Esc) or destroyed with its context. The dialog deletes itself afterwards.
    QCoro::Task<int> run();

Q_SIGNALS:
    void closedWith(int code);

protected:
    void reject() override;

private:
    QLabel* _title;
    QVBoxLayout* _body;
    QHBoxLayout* _buttons;
    bool _reported = false;
};

} // namespace tarnis
