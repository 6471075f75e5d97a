#pragma once

#include "controls/PageStack.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace tarnis {

class GridView;
class TaskVariablesLogic;
class VariableGridModel;
class WorkflowParam;
class WorkflowTask;

// The variables of one task in a grid: name, value, description, type and default value per row, edited in place,
// removed many at once and brought back with Ctrl+Z. Opened for editing, or for choosing a variable (the variable
// node's editor), where the current row is the choice.
class TaskVariablesPage final : public Page {
    Q_OBJECT
public:
    TaskVariablesPage(std::shared_ptr<WorkflowTask> task, bool selecting, QWidget* parent = nullptr);

    TaskVariablesLogic* logic() const { return _logic; }
    GridView* grid() const { return _grid; }
    // Opens the screen over the window; in selection mode the chosen variable, otherwise null.
    static QCoro::Task<std::shared_ptr<WorkflowParam>> open(std::shared_ptr<WorkflowTask> task, bool selecting);

    void confirm();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TaskVariablesLogic* _logic;
    VariableGridModel* _model;
    GridView* _grid;
    QWidget* _titleBar;
    QWidget* _exitBar;
    QWidget* _body;
};

} // namespace tarnis
