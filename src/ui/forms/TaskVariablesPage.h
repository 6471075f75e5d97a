#pragma once

#include "controls/PageStack.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <utility>
#include <vector>

class QFrame;
class QVBoxLayout;

namespace tarnis {

class WorkflowParam;
class WorkflowTask;

// Controller of the task variables screen: the task's variables, the selected one in selection mode, saving.
class TaskVariablesLogic final : public QObject {
    Q_OBJECT
public:
    TaskVariablesLogic(std::shared_ptr<WorkflowTask> task, bool selecting, QObject* parent = nullptr);

    const std::shared_ptr<WorkflowTask>& task() const { return _task; }
    bool selecting() const { return _selecting; }
    const std::shared_ptr<WorkflowParam>& selected() const { return _selected; }
    void select(const std::shared_ptr<WorkflowParam>& variable);
    std::shared_ptr<WorkflowParam> addVariable();
    void removeVariable(const std::shared_ptr<WorkflowParam>& variable);
    // Saves the task; a failure is passed on.
    void save();

Q_SIGNALS:
    void changed();
    void selectionChanged();

private:
    std::shared_ptr<WorkflowTask> _task;
    bool _selecting;
    std::shared_ptr<WorkflowParam> _selected;
};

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
