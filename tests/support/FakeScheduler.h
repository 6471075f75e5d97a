#pragma once

// Stand-ins for the system's scheduler: small `systemctl` and `crontab` scripts in a temporary folder put ahead on
// PATH, and a configuration folder of their own (XDG_CONFIG_HOME), so that a test installs timers and crontab lines
// through real processes without touching the user's own.

#include "files/AppDirs.h"
#include "schedule/ScheduleStore.h"
#include "schedule/SystemScheduler.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <optional>
#include <string>

namespace tarnis::test {

class FakeScheduler {
public:
    enum class Systemd {
        running, // the user's instance answers and does what it is told
        unreachable, // systemctl is there but no user instance answers (a container)
        refusesEnable, // the instance answers but refuses to enable a timer
        absent, // no stand-in: the machine's own systemctl, if any
    };

    explicit FakeScheduler(Systemd systemd = Systemd::unreachable, bool withCrontab = true)
        : _oldPath(qgetenv("PATH"))
        , _oldConfig(qEnvironmentVariableIsSet("XDG_CONFIG_HOME") ? std::optional<QByteArray>(qgetenv("XDG_CONFIG_HOME"))
                                                                   : std::nullopt)
    {
        QDir().mkpath(bin());
        QDir().mkpath(dir("config"));
        QDir().mkpath(dir("app"));
        QDir().mkpath(dir("runner"));
        const QString log = dir("systemctl.log");
        QString behaviour;
        switch (systemd) {
        case Systemd::running:
            behaviour = QStringLiteral("exit 0\n");
            break;
        case Systemd::unreachable:
            behaviour = QStringLiteral("echo 'Failed to connect to bus: No medium found' >&2\nexit 1\n");
            break;
        case Systemd::refusesEnable:
            behaviour = QStringLiteral("case \" $* \" in *\" enable \"*) echo 'Failed to enable unit' >&2; exit 1;; esac\n"
                                       "exit 0\n");
            break;
        case Systemd::absent:
            break;
        }
        if (systemd != Systemd::absent)
            script(bin() + "/systemctl", "printf '%s\\n' \"$*\" >> '" + log + "'\n" + behaviour);
        if (withCrontab) {
            const QString file = dir("crontab.txt");
            script(bin() + "/crontab",
                "if [ \"$1\" = \"-l\" ]; then\n"
                "  if [ -f '" + file + "' ]; then cat '" + file + "'; exit 0; fi\n"
                "  echo \"no crontab for $(id -un)\" >&2; exit 1\n"
                "fi\n"
                "if [ \"$1\" = \"-\" ]; then cat > '" + file + ".new' && mv '" + file + ".new' '" + file + "'; exit $?; fi\n"
                "exit 2\n");
        }
        // Prints how it was started, one line each: what a scheduled run would hand tarnis-run.
        script(dir("runner") + "/tarnis-run",
            "printf 'QT_QPA_PLATFORM=%s\\n' \"$QT_QPA_PLATFORM\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\n");
        // Without a stand-in crontab the machine's own must not be found either: PATH is the stand-ins alone.
        qputenv("PATH", withCrontab ? (bin() + ":").toUtf8() + _oldPath : bin().toUtf8());
        qputenv("XDG_CONFIG_HOME", dir("config").toUtf8());
    }

    ~FakeScheduler()
    {
        qputenv("PATH", _oldPath);
        if (_oldConfig)
            qputenv("XDG_CONFIG_HOME", *_oldConfig);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

    FakeScheduler(const FakeScheduler&) = delete;
    FakeScheduler& operator=(const FakeScheduler&) = delete;

    QString dir(const QString& name) const { return _dir.path() + "/" + name; }
    QString bin() const { return dir("bin"); }
    QString echoArguments() const { return dir("runner") + "/tarnis-run"; }

    SchedulerSetup setup() const
    {
        SchedulerSetup setup;
        setup.configHome = dir("config").toStdString();
        setup.runnerPath = echoArguments().toStdString();
        setup.appDir = dir("app").toStdString();
        return setup;
    }
    ScheduleStore store() const { return ScheduleStore(joinPath(dir("app").toStdString(), "schedules.json")); }

    QStringList systemctlCalls() const { return read(dir("systemctl.log")).split('\n', Qt::SkipEmptyParts); }
    void clearCalls() const { QFile::remove(dir("systemctl.log")); }
    bool crontabExists() const { return QFile::exists(dir("crontab.txt")); }
    QString crontab() const { return read(dir("crontab.txt")); }
    void setCrontab(const QString& text) const
    {
        QFile file(dir("crontab.txt"));
        file.open(QIODevice::WriteOnly);
        file.write(text.toUtf8());
    }

private:
    static QString read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    static void script(const QString& path, const QString& body)
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(("#!/bin/sh\n" + body).toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
            | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    }

    QTemporaryDir _dir;
    QByteArray _oldPath;
    std::optional<QByteArray> _oldConfig;
};

} // namespace tarnis::test
