#include "app/MainApp.h"

#include "common/AppDirs.h"

#include <QApplication>
#include <QLocale>
#include <QPalette>
#include <QStyleFactory>

namespace tarnis {

void installMainApp(QApplication& app)
{
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    app.setApplicationName("Tarnis");
    app.setApplicationVersion(QString::fromStdString(getAppVersion()));
    if (auto* fusion = QStyleFactory::create("Fusion"))
        app.setStyle(fusion);

    QPalette palette;
    const QColor accent = QColor::fromRgba(kAccentColor);
    palette.setColor(QPalette::Window, QColor(0xF5, 0xF7, 0xFA));
    palette.setColor(QPalette::WindowText, QColor(0x22, 0x22, 0x22));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(0xEE, 0xF4, 0xF8));
    palette.setColor(QPalette::Text, QColor(0x22, 0x22, 0x22));
    palette.setColor(QPalette::Button, QColor(0xFA, 0xFA, 0xFA));
    palette.setColor(QPalette::ButtonText, QColor(0x22, 0x22, 0x22));
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, accent.darker(130));
    palette.setColor(QPalette::ToolTipBase, Qt::white);
    palette.setColor(QPalette::ToolTipText, QColor(0x22, 0x22, 0x22));
    app.setPalette(palette);
    app.setStyleSheet("QToolButton { padding: 0px; } QToolButton[iconButton=\"true\"] { qproperty-iconSize: 16px; }");
}

QString mainWindowTitle()
{
    return QStringLiteral("Ferlo(Tarnis) ") + QString::fromStdString(getAppVersion());
}

} // namespace tarnis
