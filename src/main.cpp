#include "app/MainApp.h"
#include "app/MainWindow.h"
#include "browser/WebEngineSetup.h"
#include "common/HeapSettings.h"
#include "files/AppDirs.h"
#include "registration/SerializerInitializer.h"

#include <QApplication>
#include <QDir>

int main(int argc, char* argv[])
{
    tarnis::restartWithHeapSettings(argv);
    // Every stored type must be resolvable before anything is read.
    tarnis::SerializerInitializer::init();
    tarnis::prepareWebEngine();

    tarnis::MainApplication app(argc, argv);
    tarnis::installMainApp(app);
    // --app-dir DIR keeps the stores in DIR (made on first use), as tarnis-run's option does.
    const QStringList arguments = app.arguments();
    const auto at = arguments.indexOf(QStringLiteral("--app-dir"));
    if (at > 0 && at + 1 < arguments.size())
        tarnis::setApplicationDirectory(QDir::toNativeSeparators(QDir(arguments[at + 1]).absolutePath()).toStdString());

    int code = 0;
    {
        tarnis::MainWindow window;
        window.centre();
        window.show();
        window.raise();
        window.activateWindow();
        code = app.exec();
    }
    // The pages that were open when the window closed have ended their waits; this lets the coroutines waiting on
    // them run to their end instead of staying suspended until the process goes.
    QCoreApplication::sendPostedEvents();
    return code;
}
