#pragma once

#include <QLineEdit>

class QLabel;

#include <functional>
#include <optional>

namespace tarnis {

struct InputBoxOptions {
    int height = 30;
    std::optional<int> width {};
    QString hint {};
    QString value {};
    bool enabled = true;
    bool bordered = false;
};

// One-line text box. Calls `onChanged` on every change, `onCompleted` when editing completes (Enter or leaving
// the box), `onTapOutside` when the user presses the mouse elsewhere while it has focus. With `onFocus` set, a
// click focuses the box only when it returns true. Gaining focus without a selection puts the caret at the end.
class InputBox : public QLineEdit {
    Q_OBJECT
public:
    explicit InputBox(InputBoxOptions options = {}, QWidget* parent = nullptr);
    ~InputBox() override;

    std::function<void(const QString&)> onChanged;
    std::function<void(const QString&)> onCompleted;
    std::function<void()> onTapOutside;
    std::function<bool()> onFocus;
    // Called whenever the box gains the focus, by click, Tab or code: the moment to remember the value it started from.
    std::function<void()> onFocusIn;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool _lostFocusToPress = false;
};

// Marks a box whose text cannot be taken: a red border, and the problem in words in `problem` (shown, or hidden when
// the text is empty). An empty text clears the mark.
void showInputProblem(QLineEdit* box, QLabel* problem, const QString& text);
// A label for `showInputProblem`, in the danger colour and hidden until there is a problem.
QLabel* newProblemLabel(QWidget* parent = nullptr);

} // namespace tarnis
