#include "app/MainApp.h"

#include "common/AppDirs.h"

#include <QApplication>
#include <QLocale>

namespace tarnis {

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
