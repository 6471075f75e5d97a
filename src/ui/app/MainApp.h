#pragma once

#include "controls/Theme.h"

#include <QApplication>
#include <QString>

namespace tarnis {

// The application object of the window. A failure thrown by a handler of a click, key or timer is shown as a
// transient notice carrying its text instead of ending the program: the screen stays as it was.
class MainApplication final : public QApplication {
public:
    MainApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Applies the application object's settings: locale Chinese (China), the light theme with the sky-blue accent and
// the CJK font.
void installMainApp(QApplication& app);

// "Ferlo(Tarnis) " followed by the application version.
QString mainWindowTitle();

} // namespace tarnis
