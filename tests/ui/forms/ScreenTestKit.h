#pragma once

// Helpers shared by the tests of the full-window editing screens: a window with a page stack, and finding and
// using the controls of the page on top as a person would.
#include "controls/DropdownMenus.h"
#include "controls/PageStack.h"
#include "ui/UiTestSupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

namespace tarnis::test {

struct StackWindow {
    TestWindow host;
    PageStack* stack;

    StackWindow()
        : stack(new PageStack(&host.window))
    {
        stack->resize(host.window.size());
        stack->show();
        stack->setRoot(new QWidget);
    }

    // The page on top once it is of type P and not on its way out, waiting a little for it.
    template <class P>
    P* top(int timeoutMs = 3000)
    {
        P* page = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                page = qobject_cast<P*>(stack->top());
                return page && !page->isFinished();
            },
            timeoutMs);
        if (page && page->isFinished())
            page = nullptr;
        if (page)
            QApplication::processEvents();
        return page;
    }
};

// The child of that type and name, waiting a little for it (controls of earlier redraws leave their parent at once).
template <class W = QWidget>
W* shownChild(QWidget* parent, const QString& name)
{
    W* found = nullptr;
    if (parent)
        (void)QTest::qWaitFor([&] { return (found = parent->findChild<W*>(name)) != nullptr; }, 2000);
    return found;
}

inline void click(QWidget* widget)
{
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget->isVisible() && !widget->size().isEmpty(); }, 3000));
    QTest::mouseClick(widget, Qt::LeftButton);
    QApplication::processEvents();
}

// Chooses the entry with that menu label from a drop-down box, through its menu.
inline void chooseEntry(RoundedDropdownMenuBox* box, const QString& label)
{
    ASSERT_NE(box, nullptr);
    QMenu* menu = box->buildMenu();
    for (QAction* action : menu->actions()) {
        if (action->text() == label) {
            action->trigger();
            menu->deleteLater();
            QApplication::processEvents();
            return;
        }
    }
    menu->deleteLater();
    FAIL() << "no entry " << label.toStdString();
}

// Replaces the text of a field by typing, as the user would.
inline void retype(QLineEdit* field, const QString& text)
{
    ASSERT_NE(field, nullptr);
    field->setFocus();
    field->selectAll();
    field->del();
    typeText(field, text);
}

// The text of the notice showing now, or "" when none shows.
inline QString toastText(QWidget* window)
{
    QString text;
    (void)QTest::qWaitFor(
        [&] {
            for (auto* toast : window->findChildren<QLabel*>("toast")) {
                if (toast->isVisible())
                    text = toast->text();
            }
            return !text.isEmpty();
        },
        2000);
    return text;
}

} // namespace tarnis::test
