#pragma once

// Helpers shared by the tests of the full-window editing screens: a window with a page stack, and finding and
// using the controls of the page on top as a person would.
#include "controls/DropdownMenus.h"
#include "controls/PageStack.h"
#include "ui/UiTestSupport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>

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

// The centre of a cell of a grid in its viewport, scrolled into view.
inline QPoint cellPoint(QTableView* grid, int row, int column)
{
    const QModelIndex index = grid->model()->index(row, column);
    grid->scrollTo(index);
    return grid->visualRect(index).center();
}

inline void clickCell(QTableView* grid, int row, int column)
{
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(grid, row, column));
    QApplication::processEvents();
}

// The text field open in a cell of the grid, or null.
inline QLineEdit* cellEditor(QTableView* grid)
{
    for (auto* editor : grid->viewport()->findChildren<QLineEdit*>()) {
        if (editor->isVisible())
            return editor;
    }
    return nullptr;
}

// Makes a cell current with a click and opens it with F2; its text field, or null.
inline QLineEdit* openCell(QTableView* grid, int row, int column)
{
    clickCell(grid, row, column);
    QTest::keyClick(grid, Qt::Key_F2);
    QApplication::processEvents();
    return cellEditor(grid);
}

// Types over the open text field of a cell, as the user would, and ends with `key` (Enter, Tab, Escape).
inline void typeIntoCell(QTableView* grid, const QString& text, Qt::Key key = Qt::Key_Return)
{
    QLineEdit* editor = cellEditor(grid);
    ASSERT_NE(editor, nullptr) << "no cell is open";
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Delete);
    typeText(editor, text);
    if (key != Qt::Key_unknown)
        QTest::keyClick(editor, key);
    // The delegate commits Enter through a queued call.
    QTest::qWait(20);
}

// Opens a choice cell with a double click and clicks the entry with that label in the list it shows.
inline void chooseInCell(QTableView* grid, int row, int column, const QString& label)
{
    // The test's double click is one event: the press before it comes from a click, as a person's first press does.
    clickCell(grid, row, column);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(grid, row, column));
    QComboBox* box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        box = grid->viewport()->findChild<QComboBox*>();
        return box && box->view()->isVisible();
    }, 2000)) << "the cell shows no list";
    const int entry = box->findText(label);
    ASSERT_GE(entry, 0) << "no entry " << label.toStdString();
    const QModelIndex index = box->view()->model()->index(entry, 0);
    box->view()->scrollTo(index);
    QTest::mouseClick(box->view()->viewport(), Qt::LeftButton, Qt::NoModifier, box->view()->visualRect(index).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->viewport()->findChild<QComboBox*>() == nullptr; }, 2000))
        << "the list stayed open";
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
