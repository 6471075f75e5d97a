#pragma once

#include "controls/DialogFrame.h"
#include "controls/Theme.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <functional>
#include <string>

namespace tarnis::test {

// The dialog that shows now, waiting for it a little; null when none shows.
inline DialogFrame* shownDialog(int timeoutMs = 3000)
{
    DialogFrame* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<DialogFrame*>(widget); dialog && dialog->isVisible())
                    found = dialog;
            }
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

// The button of `dialog` with that text, or null.
inline QPushButton* buttonOf(QWidget* dialog, const QString& text)
{
    for (auto* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Types `text` into the widget as key presses carrying the characters: QTest::keyClicks handles ASCII only.
inline void typeText(QWidget* widget, const QString& text)
{
    for (const QChar ch : text) {
        const int key = ch == QLatin1Char(' ') ? Qt::Key_Space : (ch.unicode() < 128 ? ch.toUpper().unicode() : 0);
        QKeyEvent press(QEvent::KeyPress, key ? key : Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key ? key : Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &release);
    }
}

// Clicks the button with that text in the dialog showing now.
inline void clickDialogButton(const QString& text)
{
    DialogFrame* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr) << "no dialog for " << text.toStdString();
    QPushButton* button = buttonOf(dialog, text);
    ASSERT_NE(button, nullptr) << text.toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

// A top-level window of 1280 × 800 to hold screens under test.
struct TestWindow {
    QWidget window;
    TestWindow()
    {
        // Screens are tested in the look the program gives them.
        theme::installTheme(*qApp);
        window.resize(1280, 800);
        window.show();
        window.activateWindow();
        (void)QTest::qWaitForWindowActive(&window);
    }
};

// Writes the widget's image under the build folder (screenshots/<name>.png) for a person to look at.
inline std::string saveScreenshot(QWidget* widget, const std::string& name)
{
    QDir().mkpath(QStringLiteral("screenshots"));
    const QString path = QStringLiteral("screenshots/") + QString::fromStdString(name) + QStringLiteral(".png");
    widget->grab().save(path);
    return QDir::current().absoluteFilePath(path).toStdString();
}

} // namespace tarnis::test
