/*
 * Drives the real main window as a person would, with synthetic mouse and key events, and reads
 * back what shows on screen and what was saved under the journey's own directory. An action
 * typically finds its target in the frontmost dialog or else the window, restores the activation,
 * checks that nothing covers the point, sends the event and lets the event loop settle. Lookups
 * poll through waitFor(), because dialogs, menus and cards appear only while events are being
 * processed. Canvas helpers turn scene items into viewport points, which clickCanvas() and drag()
 * then use. The task and plugin stores are shared by the whole process, so they are emptied
 * whenever a window is torn down.
 */
#include "journeys/JourneyKit.h"

#include "plugin/WorkflowPluginManager.h"

#include "ui/UiTestSupport.h"

#include "app/MainApp.h"
#include "app/MainWindow.h"
#include "canvas/CanvasItems.h"
#include "canvas/CanvasScene.h"
#include "canvas/CanvasView.h"
#include "files/FileIO.h"
#include "controls/ChoiceRow.h"
#include "controls/SearchPopup.h"
#include "controls/DialogFrame.h"
#include "diagram/DiagramComponent.h"
#include "diagram/DiagramModel.h"
#include "task/WorkflowTaskManager.h"
#include "workflow/element/WorkflowNode.h"
#include "workflow/types/NodeExecutionResult.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QListWidget>
#include <QGuiApplication>
#include <QScreen>
#include <QGraphicsItem>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QFileInfo>
#include <QFileDialog>
#include <QTableView>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>

#include <algorithm>

namespace tarnis::journey {

namespace {

// Null counts as not shown, so a lookup result such as propertyPanel() can be passed in unchecked.
// A widget that a layout has squeezed to zero size is not shown either, even though Qt calls it
// visible.
bool isShown(const QWidget* widget)
{
    return widget && widget->isVisible() && !widget->size().isEmpty();
}

// A button's label as a person reads it: its text, else its tooltip without the shortcut in brackets.
bool labelled(const QAbstractButton* button, const QString& label)
{
    if (button->text() == label)
        return true;
    QString tip = button->toolTip();
    // Only a bracket after the first character cuts the tip: "Undo (Ctrl+Z)" becomes "Undo", while
    // a tip that begins with " (" stays whole instead of shrinking to nothing.
    if (const int bracket = tip.indexOf(QStringLiteral(" (")); bracket > 0)
        tip = tip.left(bracket);
    return !tip.isEmpty() && tip == label;
}

// True when `widget` (or one of its children) is what shows at its own point `at`.
bool showsAt(QWidget* widget, QPoint at)
{
    // widgetAt() gives the innermost widget at a screen point, so a label inside a row counts as
    // the row. isAncestorOf() does not cross window borders, so a dialog lying over the widget
    // counts as cover even if it is its child.
    QWidget* top = QApplication::widgetAt(widget->mapToGlobal(at));
    return top && (top == widget || widget->isAncestorOf(top));
}

// Text for failure messages. Null is accepted because widgetAt() returns null where no widget of
// the application lies.
std::string describe(const QWidget* widget)
{
    if (!widget)
        return "nothing";
    std::string text = widget->metaObject()->className();
    if (!widget->objectName().isEmpty())
        text += " #" + widget->objectName().toStdString();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        text += " \"" + (button->text().isEmpty() ? button->toolTip() : button->text()).toStdString() + "\"";
    if (auto* label = qobject_cast<const QLabel*>(widget))
        text += " \"" + label->text().left(40).toStdString() + "\"";
    return text;
}

// The active popup is the one opened last, so with a sub-menu open this is the sub-menu and not
// its parent. It is null when the popup is some other kind of widget.
QMenu* shownMenu()
{
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

} // namespace

// `prepare` runs before the window exists, so files it puts into the directory are already there
// when the application starts up.
Journey::Journey(const std::function<void(const std::string& appDir)>& prepare)
{
    if (prepare)
        prepare(_dir.path());
    _start();
}

Journey::~Journey()
{
    if (_window) {
        // Whatever the journey left open must not stop the window from going.
        while (QWidget* open = dialog())
            open->close();
        _window.reset();
    }
    // Events still queued from the window's teardown are delivered before the stores are emptied,
    // so none of them runs against a later journey's data.
    QCoreApplication::sendPostedEvents();
    WorkflowTaskManager::instance().tasks.clear();
    WorkflowPluginManager::instance().forgetUserPlugins();
}

// Shared by the constructor and restart(), so a restarted window goes through the same setup and
// the same readiness checks as the first one.
void Journey::_start()
{
    installMainApp(*qApp);
    _window = std::make_unique<MainWindow>();
    _window->centre();
    _window->show();
    _window->raise();
    _window->activateWindow();
    // key() and type() aim at the focus widget, and Qt has one only while a window of the
    // application is active.
    EXPECT_TRUE(QTest::qWaitForWindowActive(_window.get()));
    // The home screen is ready once its task list shows.
    EXPECT_TRUE(waitFor([&] { return hasButton(QStringLiteral("新建任务")); }, 10000));
    settle(100);
}

// Returns false when the window refuses to close, for instance because it asks something first.
// The window object stays alive either way; restart() and the destructor destroy it.
bool Journey::closeWindow()
{
    _window->close();
    settle();
    return !_window->isVisible();
}

// Simulates quitting and starting again within one process. The directory is kept, so the new
// window meets the files the old one left, while everything held in the two stores is dropped.
void Journey::restart()
{
    if (_window->isVisible()) {
        // Closing properly comes before destroying, so that whatever the window does on close
        // still happens. A journey that has already closed the window skips this step.
        ASSERT_TRUE(closeWindow()) << "the window stayed open";
    }
    _window.reset();
    QCoreApplication::sendPostedEvents();
    // A new process would start with empty stores.
    WorkflowTaskManager::instance().tasks.clear();
    WorkflowPluginManager::instance().forgetUserPlugins();
    _start();
}

// The event loop runs between checks and the condition may be evaluated many times. Conditions
// that fill a captured pointer therefore clear it first, or a widget from an earlier round could
// be returned.
bool Journey::waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// What is already pending is handled at once; the wait then keeps the loop running, so timers and
// queued calls that follow from it get their turn too.
void Journey::settle(int ms)
{
    QCoreApplication::processEvents();
    QTest::qWait(ms);
}

// Only visible top-level DialogFrame windows count. Message boxes, file dialogs and menus of other
// classes are not found here.
QWidget* Journey::dialog()
{
    QWidget* found = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* frame = qobject_cast<DialogFrame*>(widget); frame && frame->isVisible())
            found = frame;
    }
    return found;
}

// With a dialog open, lookups see only that dialog. A button with the same label in the window
// behind it is not found, just as a person could not reach it.
QWidget* Journey::front() const
{
    if (QWidget* shown = dialog())
        return shown;
    return _window.get();
}

// Collects from the window and the open dialog alike, unlike front(). Texts may repeat and come in
// child order, so callers should search the list and not rely on positions.
QStringList Journey::visibleTexts() const
{
    QStringList texts;
    std::vector<QWidget*> roots{_window.get()};
    if (QWidget* shown = dialog())
        roots.push_back(shown);
    for (QWidget* root : roots) {
        for (QWidget* widget : root->findChildren<QWidget*>()) {
            if (!widget->isVisible())
                continue;
            if (auto* label = qobject_cast<QLabel*>(widget))
                texts << label->text();
            else if (auto* button = qobject_cast<QAbstractButton*>(widget))
                texts << button->text();
            else if (auto* field = qobject_cast<QLineEdit*>(widget))
                texts << field->text();
            else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
                texts << plain->toPlainText();
            else if (auto* rich = qobject_cast<QTextEdit*>(widget))
                texts << rich->toPlainText();
            else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
                for (int i = 0; i < tabs->count(); ++i)
                    texts << tabs->tabText(i);
            } else if (auto* grid = qobject_cast<QTableView*>(widget)) {
                // A grid shows its header and the rows in its viewport, not every row of its model.
                const QAbstractItemModel* model = grid->model();
                for (int c = 0; c < model->columnCount(); ++c)
                    texts << model->headerData(c, Qt::Horizontal).toString();
                // rowAt() gives -1 where no row lies. In a viewport 300 high with rows of 30,
                // unscrolled, rowAt(299) is 9 and rows 0 to 9 are read. With only 4 rows it is -1,
                // so the last row becomes 3. An empty model gives first 0 and last -1, and the
                // loop does not run.
                const int first = std::max(0, grid->rowAt(0));
                int last = grid->rowAt(grid->viewport()->height() - 1);
                if (last < 0)
                    last = model->rowCount() - 1;
                for (int r = first; r <= last; ++r) {
                    for (int c = 0; c < model->columnCount(); ++c)
                        texts << model->index(r, c).data().toString();
                }
            }
        }
    }
    return texts;
}

// Matches any part of a text, not the whole, and gathers the texts anew at each check so that
// labels created meanwhile are seen.
bool Journey::shows(const QString& text, int timeoutMs) const
{
    return waitFor([&] {
        const QStringList texts = visibleTexts();
        return std::any_of(texts.begin(), texts.end(), [&](const QString& shown) { return shown.contains(text); });
    }, timeoutMs);
}

// Null when nothing of that name shows in the front window or dialog, or when what shows is not a
// table view.
QTableView* Journey::grid(const QString& objectName) const
{
    return qobject_cast<QTableView*>(named(objectName));
}

namespace {

// The first column whose header text equals `header`, or -1. Callers test for that before building
// an index.
int gridColumnOf(const QTableView* grid, const QString& header)
{
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        if (grid->model()->headerData(c, Qt::Horizontal).toString() == header)
            return c;
    }
    return -1;
}

} // namespace

// Reads every row of the model, including those scrolled out of sight, where visibleTexts() stops
// at the viewport. Without a given grid recordGrid() is used. A missing grid, an unknown header
// and a table without rows all give an empty list.
QStringList Journey::gridColumn(const QString& header, QTableView* grid) const
{
    QStringList texts;
    if (!grid)
        grid = recordGrid();
    const int column = grid ? gridColumnOf(grid, header) : -1;
    if (column < 0)
        return texts;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        texts << grid->model()->index(r, column).data().toString();
    return texts;
}

// The point is in viewport coordinates, and (-1, -1) means there is no such cell.
QPoint Journey::gridCell(int row, const QString& header, QTableView* grid) const
{
    if (!grid)
        grid = recordGrid();
    const int column = grid ? gridColumnOf(grid, header) : -1;
    if (column < 0 || row < 0 || row >= grid->model()->rowCount())
        return {-1, -1};
    // Scrolling has to come first: visualRect() depends on the current scroll position, and a cell
    // outside the viewport could not be clicked.
    grid->scrollTo(grid->model()->index(row, column));
    return grid->visualRect(grid->model()->index(row, column)).center();
}

// A partly checked cell counts as unchecked. So does a cell without a check state, because its
// empty value converts to 0, which is Qt::Unchecked.
bool Journey::gridChecked(const QTableView* grid, int row, const QString& header)
{
    const int column = grid ? gridColumnOf(grid, header) : -1;
    return column >= 0 && grid->model()->index(row, column).data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

// Item views make their editors children of the viewport, so a visible line edit there means a
// cell is being edited. Null means none is.
QLineEdit* Journey::cellEditor(const QTableView* grid)
{
    if (!grid)
        return nullptr;
    for (auto* editor : grid->viewport()->findChildren<QLineEdit*>()) {
        if (isShown(editor))
            return editor;
    }
    return nullptr;
}

void Journey::clickCell(QTableView* grid, int row, const QString& header)
{
    ASSERT_NE(grid, nullptr);
    const QPoint at = gridCell(row, header, grid);
    // This check matters beyond the message: click() reads (-1, -1) as "the middle", so a missing
    // cell would otherwise turn into a click on the centre of the grid.
    ASSERT_NE(at, QPoint(-1, -1)) << "no cell " << row << " " << header.toStdString();
    click(grid->viewport(), at);
}

void Journey::doubleClickCell(QTableView* grid, int row, const QString& header)
{
    ASSERT_NE(grid, nullptr);
    const QPoint at = gridCell(row, header, grid);
    ASSERT_NE(at, QPoint(-1, -1)) << "no cell " << row << " " << header.toStdString();
    // The test's double click is one event: the press before it comes from a click, as a person's first press does.
    click(grid->viewport(), at);
    doubleClick(grid->viewport(), at);
}

QString Journey::notice() const
{
    // Walked from the end, so that of several visible toasts the one placed later among the
    // children wins. Without any, the result is an empty string.
    const auto toasts = _window->findChildren<QLabel*>(QStringLiteral("toast"));
    for (auto it = toasts.rbegin(); it != toasts.rend(); ++it) {
        if ((*it)->isVisible())
            return (*it)->text();
    }
    return {};
}

// Waits until a matching button is both visible and enabled, so a button that is greyed out while
// work goes on is waited for. If the time runs out, the failure is recorded and null is returned,
// which callers must handle.
QAbstractButton* Journey::button(const QString& label, int timeoutMs) const
{
    QAbstractButton* found = nullptr;
    waitFor([&] {
        found = nullptr;
        for (auto* candidate : front()->findChildren<QAbstractButton*>()) {
            if (isShown(candidate) && candidate->isEnabled() && labelled(candidate, label))
                found = candidate;
        }
        return found != nullptr;
    }, timeoutMs);
    EXPECT_NE(found, nullptr) << "no button " << label.toStdString() << " shows";
    return found;
}

// Looks once, without waiting, and accepts a disabled button. That makes it usable as a condition
// for waitFor() and without a failure when the button is absent.
bool Journey::hasButton(const QString& label) const
{
    const auto buttons = front()->findChildren<QAbstractButton*>();
    return std::any_of(buttons.begin(), buttons.end(),
        [&](QAbstractButton* candidate) { return isShown(candidate) && labelled(candidate, label); });
}

// Looks once and records no failure, so a null result can be an ordinary answer:
// closePropertyPanel() uses it to learn whether there is anything to close. Several matches give
// the last one.
QWidget* Journey::named(const QString& objectName) const
{
    QWidget* found = nullptr;
    for (auto* candidate : front()->findChildren<QWidget*>(objectName)) {
        if (isShown(candidate))
            found = candidate;
    }
    return found;
}

void Journey::click(const QString& label)
{
    QAbstractButton* target = button(label);
    ASSERT_NE(target, nullptr) << label.toStdString();
    click(target);
}

// Every click on a widget passes through here, so a target that is hidden or covered fails the
// journey even though a directly sent event would have reached it.
void Journey::click(QWidget* widget, QPoint at)
{
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(waitFor([&] { return isShown(widget); }, 3000)) << describe(widget) << " does not show";
    // (-1, -1) asks for the middle. A check box stretched to 400 pixels has its centre at x 199
    // and is clicked at 8; one only 10 wide keeps its centre, 4, so the point never leaves it.
    if (at == QPoint(-1, -1)) {
        at = widget->rect().center();
        // A check box or radio button reacts on its mark and text, not on the empty rest of a stretched row.
        if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget))
            at.setX(std::min(8, at.x()));
    }
    _activate();
    ASSERT_TRUE(showsAt(widget, at)) << describe(widget) << " is covered by "
                                     << describe(QApplication::widgetAt(widget->mapToGlobal(at)));
    // The press goes where the pointer is: to the innermost widget that shows there, as the window system routes it.
    const QPoint global = widget->mapToGlobal(at);
    // QTest delivers to exactly the widget it is given, so the innermost one is looked up first.
    // It cannot be null here, since showsAt() has just found a widget at this point.
    QWidget* target = QApplication::widgetAt(global);
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFromGlobal(global));
    settle();
}

// Runs before input is sent. An open popup is left alone, as Qt routes input to it without its
// window being active.
void Journey::_activate() const
{
    // Without a window manager nothing gives the activation back to the window when a dialog or popup closes;
    // a desktop does that, so the journey does it as the desktop would.
    if (QApplication::activeWindow() || QApplication::activePopupWidget())
        return;
    // A dialog takes precedence over the window behind it. The wait is bounded and its result
    // dropped, so a window that stays inactive does not fail the journey at this point.
    QWidget* target = dialog() ? dialog() : _window.get();
    target->activateWindow();
    (void)QTest::qWaitForWindowActive(target, 1000);
}

// Without a focus widget the key goes to the active window, or else to front(), so that shortcuts
// still work when no field is focused. type() has no such fallback, because text needs a field.
void Journey::key(int key, Qt::KeyboardModifiers modifiers)
{
    _activate();
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow() ? QApplication::activeWindow() : front();
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
    settle();
}

void Journey::type(const QString& text)
{
    _activate();
    QWidget* target = QApplication::focusWidget();
    // The focus is checked after _activate(), since reactivating a window can bring its focus
    // widget back.
    ASSERT_NE(target, nullptr) << "nothing has the keyboard focus";
    test::typeText(target, text);
    settle();
}

// Relies on the focused field treating Ctrl+A as "select all", so that the first typed character
// replaces the old content.
void Journey::retype(const QString& text)
{
    key(Qt::Key_A, Qt::ControlModifier);
    type(text);
}

// Fills in a dialog that asks for one line of text and confirms it with Enter. It returns once
// that dialog is gone, even if another has taken its place.
void Journey::answer(const QString& text)
{
    ASSERT_TRUE(waitFor([] { return dialog() != nullptr; })) << "no dialog asks";
    QWidget* shown = dialog();
    // A dialog can be visible before its field has the focus, and keys sent in between would miss
    // the field.
    ASSERT_TRUE(waitFor([&] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }))
        << "the dialog's field has no focus";
    retype(text);
    key(Qt::Key_Return);
    // `shown` is only compared, never used, because the dialog may already have been deleted. The
    // same holds in inDialog().
    ASSERT_TRUE(waitFor([&] { return dialog() != shown; })) << "Enter did not close the dialog";
    settle();
}

// Unlike answer(), a dialog that stays open is no failure: the wait just gives it up to two
// seconds to go, which suits buttons that leave it open.
void Journey::inDialog(const QString& buttonLabel)
{
    ASSERT_TRUE(waitFor([] { return dialog() != nullptr; })) << "no dialog for " << buttonLabel.toStdString();
    QWidget* shown = dialog();
    click(buttonLabel);
    (void)waitFor([&] { return dialog() != shown; }, 2000);
    settle();
}

// Clicks the choice whose title matches exactly and expects nothing of the dialog afterwards;
// confirming or closing it is up to the caller.
void Journey::pick(const QString& title)
{
    ChoiceRow* row = nullptr;
    ASSERT_TRUE(waitFor([&] {
        row = nullptr;
        if (QWidget* shown = dialog()) {
            for (auto* candidate : shown->findChildren<ChoiceRow*>()) {
                if (isShown(candidate) && candidate->title() == title)
                    row = candidate;
            }
        }
        return row != nullptr;
    })) << "no choice " << title.toStdString();
    click(row);
}

// Picks an entry from whatever popup is open: a searchable list, the plain list of a grid cell, or
// a chain of menus. They are tried in that order, and a popup that fits neither of the first two
// falls through to the menu steps, which report it if it is no menu.
void Journey::choose(const QString& entryPath)
{
    // "A/B" becomes the steps A and B. Menus take them one by one, the searchable list wants them
    // joined as "A › B", and the plain list gets the path unsplit, so a slash there is part of the
    // text.
    const QStringList steps = entryPath.split(QLatin1Char('/'));
    // A searchable list (the source picker) takes the whole path as one entry: the last step is typed to filter it,
    // then the entry is clicked.
    waitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000);
    if (auto* popup = qobject_cast<SearchPopup*>(QApplication::activePopupWidget())) {
        const QString wanted = steps.join(QStringLiteral(" › "));
        QTest::keyClicks(popup->searchBox(), steps.last());
        settle();
        QListWidget* list = popup->list();
        QListWidgetItem* found = nullptr;
        // Filtering by the last step can leave several entries with the same ending, so the row is
        // matched by its full text.
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row)->text() == wanted)
                found = list->item(row);
        }
        ASSERT_NE(found, nullptr) << "no entry " << wanted.toStdString() << " among "
                                  << popup->shownTexts().join(QStringLiteral(", ")).toStdString();
        list->scrollToItem(found);
        const QRect place = list->visualItemRect(found);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, place.center());
        EXPECT_TRUE(waitFor([] { return QApplication::activePopupWidget() == nullptr; })) << "the list stayed open";
        // The choice lands through a queued call and the panel is rebuilt after it.
        settle(150);
        return;
    }
    // The list a choice cell of a grid opens.
    if (auto* popup = QApplication::activePopupWidget(); popup && !qobject_cast<QMenu*>(popup)) {
        if (auto* list = popup->findChild<QAbstractItemView*>()) {
            // One exact hit is asked for, because match() by default accepts a prefix and could
            // take "AB" for "A".
            const QModelIndexList found = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole,
                entryPath, 1, Qt::MatchExactly);
            ASSERT_FALSE(found.isEmpty()) << "no entry " << entryPath.toStdString();
            list->scrollTo(found.front());
            const QPoint place = list->visualRect(found.front()).center();
            // The pointer moves first, since a combo box's list makes the entry under the pointer
            // the current one before it is clicked.
            QTest::mouseMove(list->viewport(), place);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, place);
            EXPECT_TRUE(waitFor([] { return QApplication::activePopupWidget() == nullptr; })) << "the list stayed open";
            settle();
            return;
        }
    }
    for (int i = 0; i < steps.size(); ++i) {
        QMenu* menu = nullptr;
        ASSERT_TRUE(waitFor([&] { return (menu = shownMenu()) != nullptr && menu->isVisible(); }))
            << "no menu for " << steps[i].toStdString();
        // Sub-menus open beside their parent: the deepest one showing is the one to pick from.
        QAction* found = nullptr;
        // The menu is fetched anew on each round, because a sub-menu may become the active popup
        // only after a while. For "A/B", step 0 finds A in the first menu, and step 1 polls until
        // the active popup has an entry B.
        ASSERT_TRUE(waitFor([&] {
            menu = shownMenu();
            if (!menu)
                return false;
            for (QAction* action : menu->actions()) {
                if (action->text() == steps[i] && action->isVisible())
                    found = action;
            }
            return found != nullptr;
        })) << "no entry " << steps[i].toStdString();
        // Only the first menu has to lie inside the window; sub-menus open beside it and may reach
        // past the edge.
        if (i == 0) {
            const QRect window(_window->mapToGlobal(QPoint(0, 0)), _window->size());
            EXPECT_TRUE(window.contains(menu->geometry())) << "the menu for " << steps[i].toStdString()
                                                           << " opens outside the window";
        }
        const QRect place = menu->actionGeometry(found);
        // An entry scrolled out of a tall menu has its geometry outside the menu's rectangle, and
        // a click there would hit something else.
        ASSERT_TRUE(menu->rect().contains(place.center())) << steps[i].toStdString() << " lies outside its menu";
        if (found->menu()) {
            QTest::mouseMove(menu, place.center());
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, place.center());
            // The next step needs this sub-menu to be open, so its appearance is awaited here in
            // place of the usual settling.
            ASSERT_TRUE(waitFor([&] { return found->menu()->isVisible(); })) << steps[i].toStdString();
            continue;
        }
        QTest::mouseMove(menu, place.center());
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, place.center());
        settle();
    }
}

// Finds a field by the caption before it: line edits met before the matching label are skipped and
// the first one after it is returned. The caption must match exactly, and null means that the
// caption or a field after it is missing.
QLineEdit* Journey::fieldAfter(QWidget* within, const QString& caption) const
{
    // Widgets in reading order: a field follows its caption in the focus chain.
    bool seen = false;
    for (QWidget* widget : within->findChildren<QWidget*>()) {
        if (!widget->isVisible())
            continue;
        if (auto* label = qobject_cast<QLabel*>(widget); label && label->text() == caption)
            seen = true;
        else if (auto* field = qobject_cast<QLineEdit*>(widget); field && seen)
            return field;
    }
    return nullptr;
}

// Has to start where the new-task button shows. The first answer names the task and the second the
// workflow.
void Journey::newTaskWithWorkflow(const QString& task, const QString& workflow)
{
    click(QStringLiteral("新建任务"));
    answer(task);
    ASSERT_TRUE(waitFor([&] { return hasButton(QStringLiteral("添加工作流")); })) << "the task did not open";
    click(QStringLiteral("添加工作流"));
    answer(workflow);
    // The begin card is the sign that the canvas has been built and filled, so canvas steps can
    // follow directly.
    ASSERT_TRUE(waitFor([&] { return card(QStringLiteral("开始")) != nullptr; })) << "no begin node";
}

CanvasView* Journey::canvas() const
{
    // Hidden views are passed over, so this is the canvas on display. Null means that none shows.
    for (auto* view : _window->findChildren<CanvasView*>()) {
        if (view->isVisible())
            return view;
    }
    return nullptr;
}

NodeComponentBody* Journey::card(const QString& name) const
{
    CanvasView* view = canvas();
    if (!view)
        return nullptr;
    // The type is tested before the static_cast, which does no check of its own. items() lists the
    // topmost first, so of two cards with the same name the upper one is returned.
    for (QGraphicsItem* item : view->scene()->items()) {
        if (item->type() != kNodeItem)
            continue;
        auto* body = static_cast<NodeComponentBody*>(item);
        if (auto node = body->node(); node && QString::fromStdString(node->name) == name)
            return body;
    }
    return nullptr;
}

std::vector<QString> Journey::cardNames() const
{
    std::vector<QString> names;
    if (CanvasView* view = canvas()) {
        for (QGraphicsItem* item : view->scene()->items()) {
            if (item->type() == kNodeItem) {
                if (auto node = static_cast<NodeComponentBody*>(item)->node())
                    names.push_back(QString::fromStdString(node->name));
            }
        }
    }
    // The scene lists items by stacking order, which changes as cards are raised. Sorting gives a
    // stable list to compare with; equal names stay in it.
    std::sort(names.begin(), names.end());
    return names;
}

QPoint Journey::cardPoint(const QString& name) const
{
    NodeComponentBody* body = card(name);
    // Google Test's ASSERT macros need a void function. Functions that return a value record the
    // failure with EXPECT and then leave by an explicit return.
    EXPECT_NE(body, nullptr) << "no card " << name.toStdString();
    if (!body)
        return {};
    // A spot of the body where nothing else is drawn over the card (a link passing across it takes the click, as
    // a person would see); the header holds the card's buttons.
    const QRectF box = body->sceneBoundingRect();
    CanvasView* view = canvas();
    // Twenty spots are tried, from the middle outwards. For a card 200 by 100 at the origin the
    // first are (100, 70), (100, 55), (100, 85) and (100, 40), followed by (60, 70).
    for (const double fx : {0.5, 0.3, 0.7, 0.15, 0.85}) {
        for (const double fy : {0.7, 0.55, 0.85, 0.4}) {
            const QPoint at = view->mapFromScene(QPointF(box.left() + box.width() * fx, box.top() + box.height() * fy));
            const auto under = view->items(at);
            const bool clear = std::none_of(under.begin(), under.end(), [body](QGraphicsItem* item) {
                return item != body && item->type() != kNodeItem && item->zValue() >= body->zValue();
            });
            if (clear && !under.isEmpty() && under.contains(body))
                return at;
        }
    }
    // With no clear spot the first candidate is returned anyway, and whatever is drawn over the
    // card there may take the click.
    return view->mapFromScene(QPointF(box.center().x(), box.top() + box.height() * 0.7));
}

namespace {

// A port belongs to a card when its component's parent id is the card's component id. In-ports and
// out-ports are listed separately.
std::vector<PortComponent*> portsOf(CanvasView* view, NodeComponentBody* body, bool input)
{
    std::vector<PortComponent*> ports;
    for (QGraphicsItem* item : view->scene()->items()) {
        if (item->type() != kPortItem)
            continue;
        auto* port = static_cast<PortComponent*>(item);
        if (port->component()->parentId && *port->component()->parentId == body->componentId() && port->isInput() == input)
            ports.push_back(port);
    }
    // Top to bottom, so that index 0 is the uppermost port whatever the stacking order in the
    // scene.
    std::sort(ports.begin(), ports.end(),
        [](auto* a, auto* b) { return a->sceneBoundingRect().top() < b->sceneBoundingRect().top(); });
    return ports;
}

} // namespace

// The centre of the card's uppermost in-port, in viewport coordinates as clickCanvas() expects. A
// missing card or port is recorded as a failure and gives (0, 0).
QPoint Journey::inPort(const QString& name) const
{
    NodeComponentBody* body = card(name);
    EXPECT_NE(body, nullptr) << "no card " << name.toStdString();
    if (!body)
        return {};
    const auto ports = portsOf(canvas(), body, true);
    EXPECT_FALSE(ports.empty()) << name.toStdString() << " has no in-port";
    return ports.empty() ? QPoint() : canvas()->mapFromScene(ports[0]->sceneBoundingRect().center());
}

// `index` counts from 0 at the top, so a card with two out-ports accepts 0 and 1. Positions hold
// only for the current scroll and zoom.
QPoint Journey::outPort(const QString& name, int index) const
{
    NodeComponentBody* body = card(name);
    EXPECT_NE(body, nullptr) << "no card " << name.toStdString();
    if (!body)
        return {};
    const auto ports = portsOf(canvas(), body, false);
    EXPECT_LT(index, static_cast<int>(ports.size())) << name.toStdString() << " lacks out-port " << index;
    return index < static_cast<int>(ports.size())
        ? canvas()->mapFromScene(ports[static_cast<std::size_t>(index)]->sceneBoundingRect().center())
        : QPoint();
}

void Journey::clickCanvas(QPoint at, Qt::KeyboardModifiers modifiers)
{
    CanvasView* view = canvas();
    ASSERT_NE(view, nullptr) << "no canvas shows";
    // Nothing scrolls the canvas to the point: one outside the visible part fails here and is not
    // sent to the view.
    ASSERT_TRUE(view->viewport()->rect().contains(at)) << "point off the canvas";
    _activate();
    ASSERT_TRUE(showsAt(view->viewport(), at))
        << "the canvas is covered there by " << describe(QApplication::widgetAt(view->viewport()->mapToGlobal(at)));
    // The event goes to the viewport because a graphics view receives its mouse input there, in
    // the same coordinates as `at`.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, at);
    settle();
}

void Journey::dragCanvas(QPoint from, QPoint to)
{
    CanvasView* view = canvas();
    ASSERT_NE(view, nullptr);
    drag(view->viewport(), from, to);
}

void Journey::drag(QWidget* widget, QPoint from, QPoint to)
{
    ASSERT_NE(widget, nullptr);
    _activate();
    ASSERT_TRUE(showsAt(widget, from)) << describe(widget) << " is covered where the drag starts";
    // The pointer moves on the screen: a widget that moves under it (a resize handle) sees it in its own place.
    const QPoint start = widget->mapToGlobal(from);
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, from);
    constexpr int kSteps = 8;
    for (int i = 1; i <= kSteps; ++i) {
        // Multiplying before dividing lets the last step land exactly on the end. A drag of 100
        // pixels passes 13, 25, 38, 50, 63, 75, 88 and 100, since QPoint rounds its quotients.
        const QPoint global = start + (to - from) * i / kSteps;
        const QPoint local = widget->mapFromGlobal(global);
        // A move has no button of its own, but it must list the left button as held, or the widget
        // would take it for hovering instead of dragging.
        QMouseEvent move(QEvent::MouseMove, local, global, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
        // The short pause lets a widget that follows the pointer be laid out, so that the next
        // step maps into its new place.
        QTest::qWait(5);
    }
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, widget->mapFromGlobal(start + to - from));
    settle();
}

void Journey::doubleClick(QWidget* widget, QPoint at)
{
    ASSERT_NE(widget, nullptr);
    _activate();
    // A negative x asks for the middle of the widget.
    if (at.x() < 0)
        at = widget->rect().center();
    ASSERT_TRUE(showsAt(widget, at)) << describe(widget) << " is covered";
    QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, at);
    settle();
}

// Picks a node kind from the add menu and places it at `at`, a viewport point. `chooser` answers
// whatever that kind asks before it can be placed.
void Journey::addNode(const QString& kind, QPoint at, const std::function<void()>& chooser)
{
    click(QStringLiteral("添加"));
    choose(kind);
    if (chooser)
        chooser();
    // A failed ASSERT only leaves the function it stands in, so a failure inside click(), choose()
    // or the chooser has to be looked for here before going on.
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // The cross cursor is the sign that a node waits to be placed, and its disappearance after the
    // click is the sign that it has been.
    ASSERT_TRUE(waitFor([&] { return canvas() && canvas()->viewport()->cursor().shape() == Qt::CrossCursor; }))
        << "choosing " << kind.toStdString() << " left nothing to place (" << notice().toStdString() << ")";
    EXPECT_TRUE(notice().startsWith(QStringLiteral("单击画布放置"))) << "nothing says how to place it";
    clickCanvas(at);
    ASSERT_TRUE(waitFor([&] { return canvas()->viewport()->cursor().shape() != Qt::CrossCursor; }))
        << kind.toStdString() << " was not placed";
}

// Links two cards by clicking the out-port and then the in-port. It does not check that a link
// came of it; linkCount() can tell.
void Journey::link(const QString& from, const QString& to, int outIndex)
{
    // The panel may cover a port, so it is closed before the positions are read. Both points are
    // taken before the first click.
    closePropertyPanel();
    const QPoint start = outPort(from, outIndex);
    const QPoint end = inPort(to);
    clickCanvas(start);
    clickCanvas(end);
}

void Journey::select(const QString& name)
{
    const QPoint at = cardPoint(name);
    // The panel of the node selected before may lie over this one.
    if (QWidget* panel = propertyPanel(); panel && !showsAt(canvas()->viewport(), at))
        closePropertyPanel();
    clickCanvas(at);
    // The screenshot has to be taken before the assertion, which leaves the function.
    if (!waitFor([&] { return isShown(propertyPanel()); }))
        screenshot("failed_select_" + name.toStdString());
    ASSERT_TRUE(isShown(propertyPanel())) << "no property panel for " << name.toStdString();
}

// The panel is found through its contents: the label with the node's name or, while the name is
// being edited, the editor in its place. The parent of whichever shows is the panel.
QWidget* Journey::propertyPanel() const
{
    for (auto* label : _window->findChildren<QLabel*>(QStringLiteral("nodeName"))) {
        if (label->isVisible())
            return label->parentWidget();
    }
    for (auto* field : _window->findChildren<QLineEdit*>(QStringLiteral("nodeNameEditor"))) {
        if (field->isVisible())
            return field->parentWidget();
    }
    return nullptr;
}

namespace {

// A hidden badge item is treated as no badge, since it can be in the scene without being seen.
NodeResultComponent* badgeItem(CanvasView* view, const QString& name)
{
    if (!view)
        return nullptr;
    for (QGraphicsItem* item : view->scene()->items()) {
        if (item->type() != kBadgeItem || !item->isVisible())
            continue;
        auto* badge = static_cast<NodeResultComponent*>(item);
        if (badge->node() && QString::fromStdString(badge->node()->name) == name)
            return badge;
    }
    return nullptr;
}

} // namespace

// An empty string means that no badge shows or that the node is still in the ready state.
QString Journey::badge(const QString& name) const
{
    NodeResultComponent* item = badgeItem(canvas(), name);
    if (!item)
        return {};
    switch (item->node()->executionResult.state) {
    case NodeExecutionState::running:
        return QStringLiteral("running");
    case NodeExecutionState::completed:
        return QStringLiteral("success");
    case NodeExecutionState::failed:
        return QStringLiteral("failure");
    case NodeExecutionState::ready:
        break;
    }
    return {};
}

// Reading the text may click the canvas: a folded badge is unfolded first and stays that way.
QString Journey::badgeText(const QString& name)
{
    NodeResultComponent* item = badgeItem(canvas(), name);
    EXPECT_NE(item, nullptr) << "no badge under " << name.toStdString();
    if (!item)
        return {};
    // Folding is judged by height. If the unfolded height were 200, a badge of 40 would count as
    // folded and one of 150 as unfolded.
    if (item->boundingRect().height() < NodeResultComponent::kUnfoldedHeight / 2) {
        clickCanvas(canvas()->mapFromScene(item->mapToScene(item->foldButtonRect().center())));
        EXPECT_TRUE(waitFor([&] {
            NodeResultComponent* now = badgeItem(canvas(), name);
            return now && now->boundingRect().height() >= NodeResultComponent::kUnfoldedHeight / 2;
        })) << "the badge of " << name.toStdString() << " did not unfold";
        // Looked up again after the click, because the scene may have replaced the item meanwhile.
        item = badgeItem(canvas(), name);
    }
    return item ? item->detailText() : QString();
}

int Journey::linkCount() const
{
    int count = 0;
    if (CanvasView* view = canvas()) {
        for (QGraphicsItem* item : view->scene()->items())
            count += item->type() == kLinkItem && item->isVisible() ? 1 : 0;
    }
    return count;
}

// Does nothing when no close button shows, so it can be called whether or not the panel is open.
void Journey::closePropertyPanel()
{
    if (QWidget* close = named(QStringLiteral("closeProperties"))) {
        click(close);
        ASSERT_TRUE(waitFor([&] { return propertyPanel() == nullptr; })) << "the property panel stayed";
    }
}

// `index` counts from 0 over the boxes a person could type into; disabled and read-only ones and
// the node's name editor are left out. Returns the focused box, ready for type() or retype().
QLineEdit* Journey::focusValueBox(int index)
{
    QWidget* panel = propertyPanel();
    EXPECT_NE(panel, nullptr) << "no property panel";
    if (!panel)
        return nullptr;
    QWidget* frame = panel;
    std::vector<QLineEdit*> boxes;
    for (auto* box : frame->findChildren<QLineEdit*>()) {
        if (isShown(box) && box->isEnabled() && !box->isReadOnly() && box->objectName() != QStringLiteral("nodeNameEditor"))
            boxes.push_back(box);
    }
    EXPECT_LT(index, static_cast<int>(boxes.size())) << "the panel has " << boxes.size() << " value boxes";
    if (index >= static_cast<int>(boxes.size()))
        return nullptr;
    QLineEdit* box = boxes[static_cast<std::size_t>(index)];
    click(box);
    EXPECT_TRUE(waitFor([&] { return box->hasFocus(); })) << "the value box took no focus";
    return box;
}

// Full paths in name order. A missing directory simply gives an empty list.
std::vector<std::string> Journey::taskFiles() const
{
    std::vector<std::string> files;
    const QDir tasks(QString::fromStdString(file("tasks")));
    for (const QString& name : tasks.entryList({QStringLiteral("*.tsk")}, QDir::Files, QDir::Name))
        files.push_back(tasks.filePath(name).toStdString());
    return files;
}

// Insists on exactly one task file. Otherwise it records a failure and returns an empty object, so
// that a caller such as diagram() can go on without a crash.
Value Journey::taskFile() const
{
    const auto files = taskFiles();
    EXPECT_EQ(files.size(), 1u) << "one task file";
    if (files.size() != 1)
        return Value::object();
    return Value::parse(readTextFile(files[0]));
}

Value Journey::diagram(const std::string& workflowName) const
{
    const Value task = taskFile();
    if (task.contains("workflows")) {
        for (const Value& workflow : task["workflows"]) {
            // The diagram is stored as a string that itself holds JSON, hence the second parse. An
            // entry where it is not a string is skipped.
            if (workflow.value("name", "") == workflowName && workflow["jsonContent"].is_string())
                return Value::parse(workflow["jsonContent"].get<std::string>());
        }
    }
    ADD_FAILURE() << "no saved workflow " << workflowName;
    return Value::object();
}

// Returns copies of the node data, so the result stays valid after the diagram is gone. Components
// of other types are left out, and a diagram without components gives an empty list.
std::vector<Value> Journey::nodesOf(const Value& diagram)
{
    std::vector<Value> nodes;
    if (!diagram.contains("components"))
        return nodes;
    for (const Value& component : diagram["components"]) {
        if (component.value("type", "") == "node" && component.contains("dynamic_data"))
            nodes.push_back(component["dynamic_data"]);
    }
    return nodes;
}

// The first node of that name. A missing one is recorded as a failure and gives an empty object
// instead of ending the journey.
Value Journey::nodeNamed(const Value& diagram, const std::string& name)
{
    for (const Value& node : nodesOf(diagram)) {
        if (node.value("name", "") == name)
            return node;
    }
    ADD_FAILURE() << "no saved node " << name;
    return Value::object();
}

// Saves into a folder under the working directory; the same name overwrites the earlier picture.
// The short wait lets pending repaints finish.
void Journey::screenshot(const std::string& name) const
{
    QDir().mkpath(QStringLiteral("screenshots"));
    settle(50);
    _window->grab().save(QStringLiteral("screenshots/journey_") + QString::fromStdString(name) + QStringLiteral(".png"));
}

void Journey::screenshotScreen(const std::string& name) const
{
    QDir().mkpath(QStringLiteral("screenshots"));
    settle(50);
    // Popups are windows of their own: the window's grab leaves them out.
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area(_window->mapToGlobal(QPoint(0, 0)), _window->size());
    // Window id 0 stands for the whole screen, from which the window's area is cut out. Parts of a
    // popup beyond the window's edge are lost.
    screen->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .save(QStringLiteral("screenshots/journey_") + QString::fromStdString(name) + QStringLiteral(".png"));
}

// Creates a table and names it. With a key field given, it also adds one field and marks it as the
// key; an empty name leaves the table without fields.
void Journey::newTable(const QString& name, const QString& keyField)
{
    click(QStringLiteral("编辑数据表"));
    click(QStringLiteral("新建表"));
    click(QStringLiteral("重命名表"));
    answer(name);
    if (keyField.isEmpty())
        return;
    click(QStringLiteral("新增字段"));
    QTableView* fields = fieldGrid();
    ASSERT_NE(fields, nullptr);
    // A new table starts without fields, so one row here proves that row 0 is the field just
    // added.
    ASSERT_EQ(fields->model()->rowCount(), 1);
    // The new field's row is current: F2 opens its name.
    key(Qt::Key_F2);
    ASSERT_NE(cellEditor(fields), nullptr) << "F2 opened no editor";
    retype(keyField);
    key(Qt::Key_Return);
    // value(0) gives an empty string when the list is empty, so a missing row fails the comparison
    // instead of crashing.
    ASSERT_EQ(gridColumn(QStringLiteral("字段名"), fields).value(0), keyField);
    clickCell(fields, 0, QStringLiteral("主键"));
    ASSERT_TRUE(gridChecked(fields, 0, QStringLiteral("主键")));
}

// Answers a file dialog from a timer, because such a dialog can hold the calling code in its own
// event loop until it closes. Create it before the click that opens the dialog and keep it alive
// until then, as its timer stops with it.
FileDialogAnswer::FileDialogAnswer(const QString& path)
{
    _timer.setInterval(50);
    QObject::connect(&_timer, &QTimer::timeout, [this, path] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (!dialog || !dialog->isVisible())
                continue;
            // Typed into the name field, as a person would; the dialog's own accept would wait for its folder
            // listing, which sometimes never settles under the virtual display.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name)
                continue;
            name->setText(path);
            const QStringList chosen = dialog->selectedFiles();
            // Comparing as QFileInfo accepts different spellings of the same path. The dialog
            // closes only once it reports this file alone. At one try every 50 ms, 60 misses are
            // about three seconds, after which it is rejected.
            if (chosen.size() == 1 && QFileInfo(chosen.front()) == QFileInfo(path))
                static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
            else if (++_tries > 60)
                static_cast<QDialog*>(dialog)->done(QDialog::Rejected); // fail the test instead of hanging
        }
    });
    _timer.start();
}

} // namespace tarnis::journey
