#pragma once

// Whole user tasks through the real window. A journey acts only as a person can: clicks, keys, typing and drags on
// what the screen shows at that moment, found by the text, tooltip or picture a person would look for. It checks the
// outcome as a person would: the files in the application directory and what the screen shows.

#include "json/Value.h"
#include "support/TestSupport.h"

#include <QTimer>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QLineEdit;
class QTableView;
class QMenu;
class QWidget;

namespace tarnis {

class CanvasView;
class MainWindow;
class NodeComponentBody;
class NodeResultComponent;
class PortComponent;

namespace journey {

class Journey {
public:
    // A fresh application directory; `prepare` may put files into it before the window starts.
    explicit Journey(const std::function<void(const std::string& appDir)>& prepare = {});
    ~Journey();
    Journey(const Journey&) = delete;
    Journey& operator=(const Journey&) = delete;

    // The window closes (as its close button does) and the program starts again on the same directory.
    void restart();
    // Closes the window as its close button does; true when it closed.
    bool closeWindow();
    MainWindow& window() const { return *_window; }
    std::string appDir() const { return _dir.path(); }
    std::string file(const std::string& relative) const { return _dir.file(relative); }

    // ---- waiting
    // Runs events until `condition` holds; false after `timeoutMs`.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000);
    // Lets queued events run.
    static void settle(int ms = 30);

    // ---- what the screen shows
    // The visible dialog in front, or null.
    static QWidget* dialog();
    // The widget that takes input now: the dialog in front, else the window.
    QWidget* front() const;
    // Every visible text of the window and of the dialog in front: labels, buttons, fields, tabs, notices.
    QStringList visibleTexts() const;
    // True once some visible text contains `text`.
    bool shows(const QString& text, int timeoutMs = 3000) const;
    // The shown grid with that object name ("recordGrid", "variableGrid", "fieldGrid"), or null.
    QTableView* grid(const QString& objectName) const;
    QTableView* recordGrid() const { return grid(QStringLiteral("recordGrid")); }
    // The task variables' grid and the table editor's field grid.
    QTableView* variableGrid() const { return grid(QStringLiteral("variableGrid")); }
    QTableView* fieldGrid() const { return grid(QStringLiteral("fieldGrid")); }
    // Every row's text in the column with that header of `grid` (the shown record grid when none is given); empty
    // without such a grid or column.
    QStringList gridColumn(const QString& header, QTableView* grid = nullptr) const;
    // The point of a cell of `grid` (the shown record grid when none is given) in its viewport, scrolled into view.
    QPoint gridCell(int row, const QString& header, QTableView* grid = nullptr) const;
    // Whether a check cell of a grid shows its mark.
    static bool gridChecked(const QTableView* grid, int row, const QString& header);
    // The text field open in a cell of `grid` now, or null.
    static QLineEdit* cellEditor(const QTableView* grid);
    // The latest transient notice, or empty.
    QString notice() const;

    // ---- acting
    // The visible, enabled button whose text or tooltip (the part before a " (" shortcut) is `label`, in the
    // dialog in front if one shows, else in the window. Fails the test when there is none.
    QAbstractButton* button(const QString& label, int timeoutMs = 3000) const;
    bool hasButton(const QString& label) const;
    // The visible widget with that object name in the dialog in front, else in the window; null when none shows.
    QWidget* named(const QString& objectName) const;
    void click(const QString& label);
    // A left click on the widget at `at` (its centre by default); the widget must be what shows there.
    void click(QWidget* widget, QPoint at = QPoint(-1, -1));
    // A drag with the left button from one point of the widget to another (local coordinates); the widget must be
    // what shows where the drag starts.
    void drag(QWidget* widget, QPoint from, QPoint to);
    void doubleClick(QWidget* widget, QPoint at = QPoint(-1, -1));
    // A click or a double click on a cell of a grid.
    void clickCell(QTableView* grid, int row, const QString& header);
    void doubleClickCell(QTableView* grid, int row, const QString& header);
    // A key press and release where the keyboard focus is.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Types the text where the keyboard focus is, character by character.
    void type(const QString& text);
    // Selects all of the focused field and types the text over it.
    void retype(const QString& text);
    // Answers the text dialog in front with `text` and Enter.
    void answer(const QString& text);
    // Clicks a button of the dialog in front.
    void inDialog(const QString& buttonLabel);
    // Clicks the row with that title in the chooser dialog in front (expanding a plugin row, choosing a method...).
    void pick(const QString& title);
    // Clicks the entry of the popup menu or list showing now (opening sub-menus named before it with "/").
    void choose(const QString& entryPath);
    // The visible text field after the label whose text is `caption`, or the n-th visible field of `within`.
    QLineEdit* fieldAfter(QWidget* within, const QString& caption) const;

    // From the home screen: a new task, opened, with one workflow showing its begin node.
    void newTaskWithWorkflow(const QString& task, const QString& workflow);
    // From the task editor: opens the table editor and makes a table of that name, with one key field when named.
    void newTable(const QString& name, const QString& keyField = {});

    // ---- the canvas of the open workflow
    CanvasView* canvas() const;
    // The card of the node with that name, null when none shows.
    NodeComponentBody* card(const QString& name) const;
    std::vector<QString> cardNames() const;
    // A point of a card in viewport coordinates: its body, its in-port, its n-th out-port.
    QPoint cardPoint(const QString& name) const;
    QPoint inPort(const QString& name) const;
    QPoint outPort(const QString& name, int index = 0) const;
    // A click, a right-button press or a drag on the canvas's viewport; what shows there must be the canvas.
    void clickCanvas(QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void dragCanvas(QPoint from, QPoint to);
    // "添加" → the kind in the menu; `choose` answers the chooser the kind opens; then a click places the node.
    void addNode(const QString& kind, QPoint at, const std::function<void()>& choose = {});
    // Clicks an out-port and then an in-port.
    void link(const QString& from, const QString& to, int outIndex = 0);
    // Selects a node by clicking its card; its property panel shows.
    void select(const QString& name);
    QWidget* propertyPanel() const;
    // Closes the property panel with its close button when it shows.
    void closePropertyPanel();
    // The n-th visible value box (text field) of the property panel, clicked so that it has the focus.
    QLineEdit* focusValueBox(int index = 0);

    // The run badge under a node's card: none, "running", "success" or "failure", as its colour says.
    QString badge(const QString& name) const;
    // Unfolds the badge with its fold button and gives the text it shows (the failure, or the output).
    QString badgeText(const QString& name);
    // Links drawn on the canvas.
    int linkCount() const;

    // ---- files
    // The only task file of the application directory, read as JSON.
    Value taskFile() const;
    std::vector<std::string> taskFiles() const;
    // The diagram document of the task's workflow with that name.
    Value diagram(const std::string& workflowName) const;
    // The stored nodes of a diagram document, by name.
    static std::vector<Value> nodesOf(const Value& diagram);
    static Value nodeNamed(const Value& diagram, const std::string& name);

    // Writes the window's picture to screenshots/journey_<name>.png under the build folder.
    void screenshot(const std::string& name) const;
    // The same, from the screen, with any popup over the window.
    void screenshotScreen(const std::string& name) const;

private:
    void _start();
    void _activate() const;

    test::TempAppDir _dir;
    std::unique_ptr<MainWindow> _window;
};

// Answers file dialogs with `path` while it lives, as a person typing it and pressing the dialog's button would.
class FileDialogAnswer {
public:
    explicit FileDialogAnswer(const QString& path);

private:
    QTimer _timer;
    int _tries = 0;
};

} // namespace journey
} // namespace tarnis
