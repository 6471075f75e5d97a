/*
 * Sets up the Qt application and keeps exceptions thrown by event handlers from leaving notify,
 * turning them into error messages.
 */
#include "app/MainApp.h"

#include "files/AppDirs.h"
#include "common/Failure.h"
#include "controls/MessageUtil.h"

#include <QLocale>

namespace tarnis {

MainApplication::MainApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool MainApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        MessageUtil::showErrorMessage(QString::fromStdString(failureText(error)));
    } catch (...) {
        MessageUtil::showErrorMessage(QStringLiteral("操作失败"));
    }
    // Reached only after an exception; false reports the event as not handled, and the event loop
    // carries on.
    return false;
}

void installMainApp(QApplication& app)
{
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    app.setApplicationName("Tarnis");
    app.setApplicationVersion(QString::fromStdString(getAppVersion()));
    theme::installTheme(app);
}

QString mainWindowTitle()
{
    return QStringLiteral("Ferlo(Tarnis) ") + QString::fromStdString(getAppVersion());
}

} // namespace tarnis
