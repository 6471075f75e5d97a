#pragma once

#include <QColor>
#include <QString>

class QApplication;

namespace tarnis {

// The accent colour of the light theme: sky blue.
inline constexpr QRgb kAccentColor = 0xFF87CEEB;

// Applies the application object's settings: locale Chinese (China), light theme with the sky-blue accent.
void installMainApp(QApplication& app);

// "Ferlo(Tarnis) " followed by the application version.
QString mainWindowTitle();

} // namespace tarnis
