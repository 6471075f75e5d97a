/*
 * Supplies the small building blocks that panels and bars are put together from: styled buttons,
 * labels, fields, containers and the helpers that empty a layout. Plain controls get their look
 * from style sheets filled with theme colours, while the grip, the round button, the gradient
 * header and the brace paint themselves from their current size and state. The bars form a chain
 * of subclasses in which each constructor adds one decision, from border and shadow to height,
 * width and title. Widgets are discarded through `retireWidget`, which delays the deletion until
 * the event loop runs.
 */
#include "controls/LayoutPieces.h"

#include "controls/Theme.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QStyle>
#include <QVBoxLayout>

namespace tarnis {

// Takes the widget off the screen and out of its parent at once but deletes it later, because the
// caller may be running inside one of its signals, such as the click on a chip's remove button.
// The pointer must not be used after the event loop has run.
void retireWidget(QWidget* widget)
{
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

QPushButton* flatTextButton(const QString& text, std::optional<IconKind> icon, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    if (icon)
        button->setIcon(makeIcon(*icon, theme::accentStrong()));
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(theme::kControlHeight);
    button->setFlat(true);
    // The focus border takes 2 pixels that the padding gives back, 2 + 6 = 8, so the text does not
    // move when the button gains focus.
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; border-radius: 6px; padding: 0 8px; }"
                                         "QPushButton:hover { background: %2; }"
                                         "QPushButton:focus { border: 2px solid %1; padding: 0 6px; }"
                                         "QPushButton[active=\"true\"] { background: %2; font-weight: bold; }")
                              .arg(theme::accentStrong().name(), theme::accentSoft().name()));
    return button;
}

void setFlatButtonActive(QPushButton* button, bool active)
{
    button->setProperty("active", active);
    // A style sheet rule that depends on a property is not checked again when the property
    // changes; polishing anew applies it.
    button->style()->unpolish(button);
    button->style()->polish(button);
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent)
    : QLabel(parent)
{
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text)
{
    _full = text;
    _elide();
    // Needed even when the visible text stays the same, as the preferred width follows the full
    // text.
    updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Room for three ellipses lets a layout squeeze the label well below its text; the normal
    // minimum would hold the column open.
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, QLabel::minimumSizeHint().height()};
}

QSize ElidedLabel::sizeHint() const
{
    // Measured on the full text, not the shortened one; otherwise a label once cut would never ask
    // for its space back.
    return {fontMetrics().horizontalAdvance(_full) + 2, QLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    _elide();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        _elide();
}

void ElidedLabel::_elide()
{
    // Eliding works on whole characters (grapheme clusters), never half a glyph.
    const QString shown = fontMetrics().elidedText(_full, Qt::ElideRight, std::max(0, contentsRect().width()));
    // Setting a text makes the label ask for a new layout, so an unchanged result is not set again
    // on each resize.
    if (shown != text())
        setText(shown);
    // The full text is offered as a tooltip only while something is cut off.
    setToolTip(shown == _full ? QString() : _full);
}

ResizeGrip::ResizeGrip(QWidget* parent)
    : QWidget(parent)
{
    setCursor(Qt::SizeHorCursor);
    setToolTip(QStringLiteral("拖动调整宽度，双击恢复默认宽度"));
}

void ResizeGrip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        _lastX = qRound(event->globalPosition().x());
}

void ResizeGrip::mouseMoveEvent(QMouseEvent* event)
{
    if (!_lastX)
        return;
    const int x = qRound(event->globalPosition().x());
    if (x != *_lastX && onDragged)
        onDragged(x - *_lastX);
    _lastX = x;
}

void ResizeGrip::mouseReleaseEvent(QMouseEvent*)
{
    _lastX.reset();
}

// Replaces the default handler, which would treat the second press as a new `mousePressEvent` and
// start another drag.
void ResizeGrip::mouseDoubleClickEvent(QMouseEvent*)
{
    if (onReset)
        onReset();
}

void ResizeGrip::paintEvent(QPaintEvent*)
{
    // The bar shows under the pointer and also during a drag, when the pointer may run ahead of
    // the grip.
    if (!_hover && !_lastX)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme::accent());
    // At most 48 high, with 4 pixels free at each end of a short grip: a height of 40 gives a bar
    // of 32 starting at y = 4.
    const int barHeight = std::min(height() - 8, 48);
    painter.drawRoundedRect(QRectF((width() - 4) / 2.0, (height() - barHeight) / 2.0, 4, barHeight), 2, 2);
}

void ResizeGrip::enterEvent(QEnterEvent*)
{
    _hover = true;
    update();
}

void ResizeGrip::leaveEvent(QEvent*)
{
    _hover = false;
    update();
}

// Empties the layout but keeps it, so it can be filled again. Each item taken out belongs to the
// caller and is deleted here; for a nested layout that deletes the layout itself, and a spacer
// needs nothing more.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            retireWidget(widget);
        else if (QLayout* inner = item->layout())
            clearLayout(inner); // its widgets belong to the outer widget and would stay on screen
        delete item;
    }
}

CircleIconButton::CircleIconButton(IconKind icon, int size, const QColor& color, const QString& tooltip,
    QWidget* parent)
    : QToolButton(parent)
    , _color(color)
{
    setFixedSize(size, size);
    // The icon is half the button's size, so a button of 36 carries an icon of 18. The same size
    // goes to `setIconSize`, which `paintEvent` uses to centre it.
    setIcon(makeIcon(icon, Qt::white, size / 2));
    setIconSize(QSize(size / 2, size / 2));
    setCursor(Qt::PointingHandCursor);
    if (!tooltip.isEmpty())
        setToolTip(tooltip);
}

void CircleIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill = _color;
    if (isDown())
        fill = fill.darker(115);
    else if (underMouse())
        fill = fill.lighter(108);
    // Checked last so that the disabled colour wins over the pressed and hover shades.
    if (!isEnabled())
        fill = theme::border();
    painter.setBrush(fill);
    painter.drawEllipse(rect().adjusted(1, 1, -1, -1));
    if (hasFocus()) {
        // The keyboard focus: a ring of the accent's strong shade just inside the edge.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(theme::accentStrong(), 2));
        painter.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    }
    const QSize box = iconSize();
    // Painted after the disc and the ring, which would otherwise cover it.
    icon().paint(&painter, QRect(QPoint((width() - box.width()) / 2, (height() - box.height()) / 2), box));
}

BodyButton::BodyButton(const QString& text, std::optional<IconKind> icon, const QColor& textColor,
    const QColor& background, std::optional<int> width, QWidget* parent)
    : QPushButton(text, parent)
{
    setFixedHeight(40);
    if (width)
        setFixedWidth(*width);
    if (icon)
        setIcon(makeIcon(*icon, textColor));
    setCursor(Qt::PointingHandCursor);
    // Colours are written with their alpha, so translucent ones survive the trip through the style
    // sheet. A fully transparent background would stay invisible when darkened, so its hover
    // colour is a faint white instead.
    setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 8px; "
                                 "padding: 0px 14px; text-align: left; }"
                                 "QPushButton:hover { background: %3; color: %1; }")
                      .arg(textColor.name(QColor::HexArgb), background.name(QColor::HexArgb),
                          background.alpha() == 0 ? QStringLiteral("rgba(255, 255, 255, 40)")
                                                  : background.darker(106).name(QColor::HexArgb)));
}

TitleTextButton::TitleTextButton(QWidget* parent, const QString& text)
    : QPushButton(text, parent)
{
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent; border: none; "
                                 "font-weight: bold; padding: 0px 12px; }"
                                 "QPushButton:hover { background: rgba(255, 255, 255, 50); color: white; }"));
}

RoundedContainer::RoundedContainer(QWidget* parent, const QColor& border, bool shadow)
    : QFrame(parent)
{
    setObjectName("roundedContainer");
    setAttribute(Qt::WA_StyledBackground, true);
    // The rule is tied to the object name because labels and other children are frames too and
    // would get the border as well. Renaming the container loses its look.
    setStyleSheet(QStringLiteral("QFrame#roundedContainer { background: white; border: 1px solid %1; "
                                 "border-radius: %2px; }")
                      .arg((border.isValid() ? border : theme::border()).name())
                      .arg(theme::kRadius));
    if (shadow)
        theme::addShadow(this);
}

RoundedToolBar::RoundedToolBar(QWidget* parent, std::optional<int> width)
    : RoundedContainer(parent, {}, true)
{
    setFixedHeight(theme::kBarHeight);
    if (width)
        setFixedWidth(*width);
    else
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

FloatToolBar::FloatToolBar(QWidget* parent, int width)
    : RoundedToolBar(parent, width)
{
}

FloatTitleBar::FloatTitleBar(const QString& title, QWidget* parent, int width)
    : FloatToolBar(parent, width)
    , _title(new QLabel(title, this))
{
    _title->setProperty("role", "title");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->addWidget(_title, 0, Qt::AlignCenter);
}

GradientHeader::GradientHeader(const QColor& color, QWidget* parent)
    : QWidget(parent)
    , _color(color)
{
}

void GradientHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Built on each paint from the current height, so the fade reaches white exactly at the bottom
    // edge after a resize.
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, _color);
    gradient.setColorAt(1, Qt::white);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), theme::kRadius, theme::kRadius);
    painter.fillPath(path, gradient);
}

SectionTitle::SectionTitle(const QString& text, const QColor& color, QWidget* parent)
    : QLabel(text, parent)
{
    setProperty("role", "section");
    // An invalid colour sets no style sheet, which leaves the text colour to the surrounding
    // style.
    if (color.isValid())
        setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
}

RoundedTextField::RoundedTextField(const QString& hint, const QString& value, QWidget* parent)
    : QLineEdit(value, parent)
{
    setPlaceholderText(hint);
    setFixedHeight(theme::kControlHeight);
}

LabelTextField::LabelTextField(
    const QString& label, const QString& value, std::function<void(const QString&)> onChanged, QWidget* parent)
    : QWidget(parent)
    , _field(new RoundedTextField({}, value, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* caption = new QLabel(label, this);
    // Lets a mnemonic in the caption, such as the letter after "&", move the focus to the field.
    caption->setBuddy(_field);
    layout->addWidget(caption);
    layout->addWidget(_field);
    // Connected after the field got its value, so the starting text is not reported. The callback
    // is copied into the connection and may be empty.
    connect(_field, &QLineEdit::textChanged, this, [onChanged](const QString& text) {
        if (onChanged)
            onChanged(text);
    });
}

DividerWidget::DividerWidget(QWidget* parent, const QColor& color)
    : QFrame(parent)
{
    setFixedHeight(1);
    setStyleSheet(QStringLiteral("background: %1; border: none;").arg((color.isValid() ? color : theme::border()).name()));
}

BraceWidget::BraceWidget(QWidget* child, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    // The 60 pixels on the left are the brace's space: it reaches from x = 30 at the tip to x = 50
    // at the ends, so the child never covers it.
    layout->setContentsMargins(60, 0, 0, 0);
    layout->addWidget(child);
}

void BraceWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme::subtleText(), 1.5));
    // The brace takes the middle 80 percent of the height. At a height of 200 it runs from 20 to
    // 180, with its tip at 100.
    const double h = height() * 0.8;
    const double top = (height() - h) / 2;
    const double mid = top + h / 2;
    const double x = 40; // the brace's spine; its tip points left at x - 10
    QPainterPath path;
    // Drawn in one stroke from top to bottom: a curl of 10 into the spine, out to the tip and
    // back, then down to the lower curl. At a height of 200 the straight parts run from 30 to 90
    // and from 110 to 170.
    path.moveTo(x + 10, top);
    path.quadTo(x, top, x, top + 10);
    path.lineTo(x, mid - 10);
    path.quadTo(x, mid, x - 10, mid);
    path.quadTo(x, mid, x, mid + 10);
    path.lineTo(x, top + h - 10);
    path.quadTo(x, top + h, x + 10, top + h);
    painter.drawPath(path);
}

} // namespace tarnis
