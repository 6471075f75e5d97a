#pragma once

#include <QColor>
#include <QString>

class QApplication;
class QWidget;

namespace tarnis {

// The accent colour of the light theme: sky blue.
inline constexpr QRgb kAccentColor = 0xFF87CEEB;

// The visual language of every screen, in one place: colours, radii, spacing, heights, the font. Widgets take
// their look from here (and from the application style sheet that `installTheme` sets), never from literals.
namespace theme {

QColor accent();
// The accent for text and lines on white, where sky blue itself is too light to read.
QColor accentStrong();
QColor accentSoft(); // selection and hover backgrounds
QColor background(); // behind cards
QColor surface(); // cards, panels, dialogs
QColor border();
QColor text();
QColor subtleText();
QColor danger();
QColor success();
QColor warning();
QColor onAccent(); // marks drawn on a filled accent or danger shape
QColor canvas(); // behind the workflow's cards
QColor cardShadow(); // the shadow of a card at rest
QColor cardSelected(); // the shadow and, zoomed far out, the outline of a selected card
QColor cardRunning(); // the shadow of the result badge of a running node

inline constexpr int kRadius = 8;
inline constexpr int kSpacing = 8;
inline constexpr int kControlHeight = 30;
inline constexpr int kMenuRowHeight = 40;
inline constexpr int kBarHeight = 40;

// The CJK font family the theme picks (the first installed of a short list), or the default family.
QString fontFamily();

// Palette, font and the application style sheet.
void installTheme(QApplication& app);

// The soft shadow of floating cards and bars.
void addShadow(QWidget* widget, int blurRadius = 18);

} // namespace theme

} // namespace tarnis
