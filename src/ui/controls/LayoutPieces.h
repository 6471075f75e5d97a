#pragma once

#include "controls/Icons.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <functional>
#include <optional>

class QLayout;


namespace tarnis {

// Takes a widget off the screen at once and deletes it later: it may be sending the signal, or running the timer,
// that led here.
void retireWidget(QWidget* widget);

// Empties a layout. Its widgets leave at once and are deleted later, since one of them may be sending the signal
// that caused the rebuild.
void clearLayout(QLayout* layout);

// A borderless text button in the accent colour, with an optional icon before its text, as the bars and panels use.
// It shows a ring when it has the keyboard focus; the property "active" marks the current one of a group.
QPushButton* flatTextButton(const QString& text, std::optional<IconKind> icon = std::nullopt, QWidget* parent = nullptr);
// Sets or clears the "active" mark of a flat text button.
void setFlatButtonActive(QPushButton* button, bool active);

// A one-line label that shows as much of its text as fits, ending in "…", with the whole text in its tooltip when
// it is cut. It never asks for more width than a few characters, so a long text cannot push its neighbours away.
class ElidedLabel final : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    QString fullText() const { return _full; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void _elide();
    QString _full;
};

// A thin handle along a panel's edge that resizes it by dragging; a double click asks for the default size.
class ResizeGrip final : public QWidget {
    Q_OBJECT
public:
    explicit ResizeGrip(QWidget* parent = nullptr);
    std::function<void(int dx)> onDragged;
    std::function<void()> onReset;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::optional<int> _lastX;
    bool _hover = false;
};

// Circular icon button.
class CircleIconButton final : public QToolButton {
    Q_OBJECT
public:
    CircleIconButton(IconKind icon, int size, const QColor& color, const QString& tooltip = {},
        QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _color;
};

// Flat button 40 high with rounded corners and an optional icon before its text.
class BodyButton final : public QPushButton {
    Q_OBJECT
public:
    BodyButton(const QString& text, std::optional<IconKind> icon, const QColor& textColor, const QColor& background,
        std::optional<int> width = std::nullopt, QWidget* parent = nullptr);
};

// Text button "确定" in the colours of a title bar.
class TitleTextButton final : public QPushButton {
    Q_OBJECT
public:
    explicit TitleTextButton(QWidget* parent = nullptr, const QString& text = QStringLiteral("确定"));
};

// White box with rounded corners (radius 8), a 1-wide border and an optional shadow.
class RoundedContainer : public QFrame {
    Q_OBJECT
public:
    explicit RoundedContainer(QWidget* parent = nullptr, const QColor& border = {}, bool shadow = false);
};

// A rounded bar 40 high with a shadow, of a given width (the full width when none is given).
class RoundedToolBar : public RoundedContainer {
    Q_OBJECT
public:
    explicit RoundedToolBar(QWidget* parent = nullptr, std::optional<int> width = std::nullopt);
};

// A floating bar, 140 wide unless told otherwise.
class FloatToolBar : public RoundedToolBar {
    Q_OBJECT
public:
    explicit FloatToolBar(QWidget* parent = nullptr, int width = 140);
};

// A floating bar holding a bold title (18).
class FloatTitleBar final : public FloatToolBar {
    Q_OBJECT
public:
    FloatTitleBar(const QString& title, QWidget* parent = nullptr, int width = 140);
    QLabel* titleLabel() const { return _title; }

private:
    QLabel* _title;
};

// Panel header: a vertical gradient from a colour to white with rounded corners.
class GradientHeader final : public QWidget {
    Q_OBJECT
public:
    explicit GradientHeader(const QColor& color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _color;
};

// Section heading (16) in a colour.
class SectionTitle final : public QLabel {
    Q_OBJECT
public:
    explicit SectionTitle(const QString& text, const QColor& color = {}, QWidget* parent = nullptr);
};

// 30-high bordered text field with rounded corners and a hint.
class RoundedTextField final : public QLineEdit {
    Q_OBJECT
public:
    explicit RoundedTextField(const QString& hint = {}, const QString& value = {}, QWidget* parent = nullptr);
};

// A label above a RoundedTextField prefilled with a value.
class LabelTextField final : public QWidget {
    Q_OBJECT
public:
    LabelTextField(const QString& label, const QString& value, std::function<void(const QString&)> onChanged,
        QWidget* parent = nullptr);
    RoundedTextField* field() const { return _field; }

private:
    RoundedTextField* _field;
};

// A horizontal divider line.
class DividerWidget final : public QFrame {
    Q_OBJECT
public:
    explicit DividerWidget(QWidget* parent = nullptr, const QColor& color = {});
};

// Draws a curly brace (opening to the right, 80 % of the height) left of its child, 60 wide.
class BraceWidget final : public QWidget {
    Q_OBJECT
public:
    explicit BraceWidget(QWidget* child, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tarnis
