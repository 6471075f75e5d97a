/*
 * Wraps a plain text editor in a box whose height the user drags. The grip sets the box's fixed
 * height, the layout stretches the editor to match, and `resizeEvent` puts the grip back in its
 * corner. A change of the text, typed or set from code, reaches `onChanged`.
 */
#include "controls/TextInputBox.h"

#include "controls/Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tarnis {

namespace {

// Three short diagonal strokes; dragging it resizes the box it sits in.
class ResizeGrip final : public QWidget {
public:
    explicit ResizeGrip(TextInputBox* box)
        : QWidget(box)
        , _box(box)
    {
        setFixedSize(14, 14);
        setCursor(Qt::SizeVerCursor);
        setObjectName("resizeGrip");
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(theme::subtleText(), 1.2));
        // The strokes shorten towards the corner: i = 0 runs from (13, 4) to (4, 13), i = 2 from
        // (13, 12) to (12, 13).
        for (int i = 0; i < 3; ++i)
            painter.drawLine(QPointF(13, 4 + i * 4), QPointF(4 + i * 4, 13));
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // Global coordinates, because the grip moves with the box during the drag and local ones
        // would shift under the pointer.
        _startY = event->globalPosition().y();
        _startHeight = _box->height();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!(event->buttons() & Qt::LeftButton))
            return;
        const int height = _startHeight + static_cast<int>(event->globalPosition().y() - _startY);
        // Measured from the press: starting at 200, 60 px down gives 260, while 50 px up gives
        // 150, raised to 200.
        _box->setFixedHeight(std::max(TextInputBox::kMinimumHeight, height));
    }

private:
    TextInputBox* _box;
    double _startY = 0;
    int _startHeight = 0;
};

} // namespace

TextInputBox::TextInputBox(const QString& text, QWidget* parent)
    : QWidget(parent)
    , _editor(new QPlainTextEdit(text, this))
    , _grip(new ResizeGrip(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_editor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kMinimumHeight);
    // Connected after the editor got its first text, so that text is not reported.
    connect(_editor, &QPlainTextEdit::textChanged, this, [this] {
        if (onChanged)
            onChanged(_editor->toPlainText());
    });
}

void TextInputBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The grip stays in the lower right corner, over the editor.
    _grip->move(width() - _grip->width() - 2, height() - _grip->height() - 2);
    _grip->raise();
}

QString TextInputBox::text() const
{
    return _editor->toPlainText();
}

void TextInputBox::setText(const QString& text)
{
    _editor->setPlainText(text);
}

} // namespace tarnis
