/*
 * Fills in the environment variables and the application attribute that the web engine reads at
 * start-up; values already in the environment are kept or extended, not replaced.
 */
#include "browser/WebEngineSetup.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace tarnis {

namespace {

void appendChromiumFlag(const QByteArray& flag)
{
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // Compares whole space-separated words, so a flag that is only the beginning of a longer one
    // is still appended.
    if (flags.split(' ').contains(flag))
        return;
    if (!flags.isEmpty())
        flags += ' ';
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + flag);
}

} // namespace

void prepareWebEngine()
{
    // Without it Chromium runs the timers of a hidden page once per second, which stretches every in-page wait.
    appendChromiumFlag("--disable-background-timer-throttling");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#ifdef Q_OS_UNIX
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
        const QString dir = QDir::tempPath() + "/runtime-" + QString::number(::getuid());
        QDir().mkpath(dir);
        // Owner-only access, mode 0700, as the XDG specification asks; mkpath leaves the mode to
        // the umask.
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir));
    }
#endif
}

} // namespace tarnis
