#include "app/MainApp.h"
#include "app/MainWindow.h"
#include "browser/WebEngineSetup.h"
#include "common/HeapSettings.h"
#include "registration/SerializerInitializer.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    tarnis::restartWithHeapSettings(argv);
    // Every stored type must be resolvable before anything is read.
    tarnis::SerializerInitializer::init();
    tarnis::prepareWebEngine();

    tarnis::MainApplication app(argc, argv);
    tarnis::installMainApp(app);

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
