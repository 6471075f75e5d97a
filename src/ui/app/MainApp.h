#pragma once

#include "controls/Theme.h"

#include <QString>

class QApplication;

namespace tarnis {

// Applies the application object's settings: locale Chinese (China), the light theme with the sky-blue accent and
// the CJK font.
void installMainApp(QApplication& app);

// "Ferlo(Tarnis) " followed by the application version.
QString mainWindowTitle();

} // namespace tarnis
