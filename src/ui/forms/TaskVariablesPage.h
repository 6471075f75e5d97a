#pragma once

#include "controls/PageStack.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <utility>
#include <vector>

class QFrame;
class QVBoxLayout;

namespace tarnis {

class TaskVariablesLogic;
class WorkflowParam;
class WorkflowTask;

// The variables of one task: name, value, description, type and default value per row. Opened for editing, or for
// choosing a variable (the variable node's editor).
class TaskVariablesPage final : public Page {
    Q_OBJECT
public:
    TaskVariablesPage(std::shared_ptr<WorkflowTask> task, bool selecting, QWidget* parent = nullptr);

    TaskVariablesLogic* logic() const { return _logic; }
    // Opens the screen over the window; in selection mode the chosen variable, otherwise null.
    static QCoro::Task<std::shared_ptr<WorkflowParam>> open(std::shared_ptr<WorkflowTask> task, bool selecting);

    void confirm();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _rebuild();
    void _restyle();

    TaskVariablesLogic* _logic;
    std::vector<std::pair<std::weak_ptr<WorkflowParam>, QFrame*>> _cards;
    QWidget* _titleBar;
    QWidget* _exitBar;
    QWidget* _body;
    QVBoxLayout* _rows;
};

} // namespace tarnis
