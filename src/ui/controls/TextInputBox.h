#pragma once

#include <QWidget>

#include <functional>

class QPlainTextEdit;

namespace tarnis {

// Multi-line bordered text box across the full width with a resize grip at its lower right corner: dragging the
// grip changes the height, which starts at 200 and never goes below it.
class TextInputBox final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumHeight = 200;

    explicit TextInputBox(const QString& text = {}, QWidget* parent = nullptr);

    QPlainTextEdit* editor() const { return _editor; }
    QWidget* grip() const { return _grip; }
    QString text() const;
    void setText(const QString& text);

    std::function<void(const QString&)> onChanged;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPlainTextEdit* _editor;
    QWidget* _grip;
};

} // namespace tarnis
