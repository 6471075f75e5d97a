/*
 * Defines the colours, picks the font and sets the look of the whole application. The colour
 * functions feed both the palette and the style sheet, and code that paints by hand can call them
 * for what a sheet does not reach. `installTheme` applies the style, the palette, the font and the
 * sheet in that order. `addShadow` stands apart and works on a single widget.
 */
#include "controls/Theme.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QGraphicsDropShadowEffect>
#include <QPalette>
#include <QStyleFactory>
#include <QWidget>

namespace tarnis::theme {

// The constant holds its alpha in the top byte, here FF, so the colour is opaque.
QColor accent() { return QColor::fromRgba(kAccentColor); }
QColor accentStrong() { return QColor(0x2B, 0x8C, 0xC4); }
QColor accentSoft() { return QColor(0xE6, 0xF5, 0xFB); }
QColor background() { return QColor(0xF3, 0xF6, 0xF9); }
QColor surface() { return Qt::white; }
QColor border() { return QColor(0xDD, 0xE3, 0xE9); }
QColor text() { return QColor(0x1F, 0x29, 0x33); }
QColor subtleText() { return QColor(0x8A, 0x94, 0x9E); }
QColor danger() { return QColor(0xE0, 0x4F, 0x4F); }
QColor success() { return QColor(0x3C, 0xB3, 0x71); }
QColor warning() { return QColor(0xF0, 0xA0, 0x30); }
QColor onAccent() { return Qt::white; }
QColor canvas() { return Qt::white; }
QColor cardShadow() { return QColor(0, 0, 0); }
QColor cardSelected() { return QColor(0x4C, 0xAF, 0x50); }
// Has the same value as `danger` but is written out on its own, so changing one leaves the other
// as it is.
QColor cardRunning() { return QColor(0xE0, 0x4F, 0x4F); }

QString fontFamily()
{
    // Worked out at the first call and then kept, so fonts added later are not noticed. The font
    // database needs the application object to exist by then.
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        // The order is the preference: with both "Microsoft YaHei" and "Noto Sans SC" installed,
        // the former is taken.
        for (const char* name : {"Noto Sans CJK SC", "Source Han Sans SC", "Microsoft YaHei", "PingFang SC",
                 "WenQuanYi Micro Hei", "Noto Sans SC"}) {
            if (installed.contains(QString::fromUtf8(name)))
                return QString::fromUtf8(name);
        }
        return QFont().family();
    }();
    return family;
}

namespace {

QString styleSheet()
{
    // name() gives the "#rrggbb" form that style sheets read, here "#87ceeb", and leaves the alpha
    // out.
    const QString accentHex = accent().name();
    const QString strong = accentStrong().name();
    const QString soft = accentSoft().name();
    const QString borderHex = border().name();
    const QString textHex = text().name();
    const QString subtle = subtleText().name();
    // The markers follow the order of the arguments at the end: %1 accent, %2 strong accent, %3
    // soft accent, %4 border, %5 text, %6 subtle text, %7 danger. Selectors such as
    // [primary="true"] and [role="title"] match properties set on a widget; a property changed
    // after the widget was styled needs a re-polish to show. A focused primary button gets a %5
    // border because %2 would vanish against its %2 fill.
    return QStringLiteral(R"(
QToolButton { padding: 0px; }
QToolButton[iconButton="true"] { qproperty-iconSize: 16px; border: none; background: transparent; }
QToolButton[iconButton="true"]:hover { background: %3; border-radius: 4px; }
QLineEdit, QPlainTextEdit, QTextEdit {
    background: white; color: %5; border: 1px solid %4; border-radius: 6px; padding: 2px 6px;
    selection-background-color: %1;
}
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 1px solid %2; }
QLineEdit[borderless="true"] { border: none; background: transparent; padding: 0px 4px; }
QLineEdit:disabled { background: #F4F6F8; color: %6; }
QPushButton {
    min-height: 28px; padding: 0px 14px; border-radius: 6px; border: 1px solid %4; background: white; color: %5;
}
QPushButton:hover { border-color: %2; color: %2; }
QPushButton:pressed { background: %3; }
QPushButton:default, QPushButton[primary="true"] { background: %2; border-color: %2; color: white; }
QPushButton:default:hover, QPushButton[primary="true"]:hover { background: %1; border-color: %1; color: white; }
QPushButton:disabled { background: #F4F6F8; border-color: %4; color: %6; }
QPushButton[role="destructive"] { border-color: %7; color: %7; }
QPushButton[role="destructive"]:hover { background: %7; border-color: %7; color: white; }
QPushButton:focus { border: 2px solid %2; }
QPushButton:default:focus, QPushButton[primary="true"]:focus { border: 2px solid %5; }
QPushButton[role="destructive"]:focus { border: 2px solid %7; }
QToolButton:focus, QCheckBox:focus, QRadioButton:focus { border: 2px solid %2; border-radius: 4px; }
QComboBox:focus, QSpinBox:focus, QDoubleSpinBox:focus { border: 2px solid %2; }
QDialog { background: white; }
QMenu { background: white; border: 1px solid %4; border-radius: 6px; padding: 4px 0px; }
QMenu::item { padding: 0px 20px; min-height: 40px; color: %5; }
QMenu::item:selected { background: %3; color: %5; }
QToolTip { background: white; color: %5; border: 1px solid %4; padding: 4px; }
QScrollArea { border: none; background: transparent; }
QScrollArea > QWidget#qt_scrollarea_viewport > QWidget { background: transparent; }
QLabel[role="title"] { font-size: 18px; font-weight: bold; color: %5; }
QLabel[role="section"] { font-size: 16px; color: %5; }
QLabel[role="subtitle"] { color: %6; }
QLabel[role="hint"] { color: %6; font-size: 12px; }
)")
        .arg(accentHex, strong, soft, borderHex, textHex, subtle, danger().name());
}

} // namespace

void installTheme(QApplication& app)
{
    // The factory gives null when it has no such style, and the current style then stays.
    if (auto* fusion = QStyleFactory::create("Fusion"))
        app.setStyle(fusion);
    // Set without a colour group, each colour holds for active, inactive and disabled widgets
    // alike; disabled line edits and push buttons get their grey from the sheet.
    QPalette palette;
    palette.setColor(QPalette::Window, background());
    palette.setColor(QPalette::WindowText, text());
    palette.setColor(QPalette::Base, surface());
    palette.setColor(QPalette::AlternateBase, accentSoft());
    palette.setColor(QPalette::Text, text());
    palette.setColor(QPalette::PlaceholderText, subtleText());
    palette.setColor(QPalette::Button, surface());
    palette.setColor(QPalette::ButtonText, text());
    palette.setColor(QPalette::Highlight, accent());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, accentStrong());
    palette.setColor(QPalette::ToolTipBase, surface());
    palette.setColor(QPalette::ToolTipText, text());
    app.setPalette(palette);
    QFont font(fontFamily());
    // In pixels, like the font sizes in the sheet, so that the two keep their proportion.
    font.setPixelSize(14);
    app.setFont(font);
    app.setStyleSheet(styleSheet());
}

void addShadow(QWidget* widget, int blurRadius)
{
    // A widget owns a single graphics effect, so a second call replaces and deletes the first
    // shadow along with any other effect set before. An alpha of 40 out of 255 makes the black
    // about 16% opaque.
    auto* shadow = new QGraphicsDropShadowEffect(widget);
    shadow->setBlurRadius(blurRadius);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 40));
    widget->setGraphicsEffect(shadow);
}

} // namespace tarnis::theme
