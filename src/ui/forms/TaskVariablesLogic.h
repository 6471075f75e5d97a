#pragma once

#include "json/Value.h"
#include "workflow/types/DataType.h"

#include <QObject>

#include <memory>
#include <string>

namespace tarnis {

class WorkflowParam;
class WorkflowTask;

// Controller of the task variables screen: the task's variables, edited in place, the selected one in selection
// mode, saving. Setters that refuse what was typed leave the variable as it was and hand back the problem in the
// user's words; an empty text means it was taken.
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
    // Puts a removed variable back at `position` (the end when the list is shorter now).
    void insertVariable(std::size_t position, const std::shared_ptr<WorkflowParam>& variable);

    // The name is trimmed; an empty one, or one another variable of the task has, is refused.
    std::string setName(const std::shared_ptr<WorkflowParam>& variable, const std::string& name);
    // What `setName` would refuse the name for; empty when it would take it.
    std::string nameProblem(const std::shared_ptr<WorkflowParam>& variable, const std::string& name) const;
    // Typed text, converted by the variable's type; text the type turns into nothing is refused (a blank text
    // clears the value).
    std::string setValueText(const std::shared_ptr<WorkflowParam>& variable, const std::string& text);
    std::string valueProblem(const std::shared_ptr<WorkflowParam>& variable, const std::string& text) const;
    // A value as it is, e.g. the one the variable had before a refused text.
    void setValue(const std::shared_ptr<WorkflowParam>& variable, Value value);
    void setDescription(const std::shared_ptr<WorkflowParam>& variable, const std::string& description);
    void setType(const std::shared_ptr<WorkflowParam>& variable, DataType type);
    void setDefaultValue(const std::shared_ptr<WorkflowParam>& variable, const std::string& value);

    // Saves the task; a failure is passed on.
    void save();

Q_SIGNALS:
    // Variables were added or removed, or one's type changed: the rows are to be drawn anew.
    void variablesChanged();
    // One field of one variable took a new value; its row already shows it.
    void variableEdited(const std::shared_ptr<tarnis::WorkflowParam>& variable);
    void selectionChanged();

private:
    std::shared_ptr<WorkflowTask> _task;
    bool _selecting;
    std::shared_ptr<WorkflowParam> _selected;
};

} // namespace tarnis
