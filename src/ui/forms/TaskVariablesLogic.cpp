/*
 * Changes a task's variables in place and tells the view by signal how much to redraw. Additions,
 * removals and type changes emit `variablesChanged`, while edits of a single field emit
 * `variableEdited` for that variable. Names and typed values pass through a check first, and the
 * setters call the same check, so a view can ask beforehand and get the same answer. Nothing
 * reaches storage through these edits until `save` is called.
 */
#include "forms/TaskVariablesLogic.h"

#include "task/TaskVariables.h"
#include "task/WorkflowTask.h"
#include "workflow/param/WorkflowParam.h"

#include <QString>

#include <algorithm>

namespace tarnis {

TaskVariablesLogic::TaskVariablesLogic(std::shared_ptr<WorkflowTask> task, bool selecting, QObject* parent)
    : QObject(parent)
    , _task(std::move(task))
    , _selecting(selecting)
{
}

// Variables are compared by identity, and choosing the current one again emits nothing.
void TaskVariablesLogic::select(const std::shared_ptr<WorkflowParam>& variable)
{
    if (_selected == variable)
        return;
    _selected = variable;
    Q_EMIT selectionChanged();
}

std::shared_ptr<WorkflowParam> TaskVariablesLogic::addVariable()
{
    auto variable = _task->variables().newVariable();
    Q_EMIT variablesChanged();
    return variable;
}

// The selection is cleared before either signal goes out, so a listener that redraws on
// `variablesChanged` no longer finds the removed variable selected.
void TaskVariablesLogic::removeVariable(const std::shared_ptr<WorkflowParam>& variable)
{
    _task->variables().remove(*variable);
    const bool wasSelected = _selected == variable;
    if (wasSelected)
        _selected.reset();
    Q_EMIT variablesChanged();
    if (wasSelected)
        Q_EMIT selectionChanged();
}

void TaskVariablesLogic::insertVariable(std::size_t position, const std::shared_ptr<WorkflowParam>& variable)
{
    auto& variables = _task->variables().variables;
    // Position 7 in a list of 4 is cut to 4, the end; an iterator further on would be undefined
    // behaviour.
    variables.insert(variables.begin() + static_cast<std::ptrdiff_t>(std::min(position, variables.size())), variable);
    Q_EMIT variablesChanged();
}

std::string TaskVariablesLogic::nameProblem(const std::shared_ptr<WorkflowParam>& variable, const std::string& name) const
{
    const std::string trimmed = QString::fromStdString(name).trimmed().toStdString();
    if (trimmed.empty())
        return "变量名不能为空";
    for (const auto& other : _task->variables().variables) {
        // The variable itself is skipped, so it may keep its own name. Case counts: "Count" and
        // "count" can stand side by side.
        if (other != variable && other->name == trimmed)
            return "已有名为“" + trimmed + "”的变量";
    }
    return {};
}

std::string TaskVariablesLogic::setName(const std::shared_ptr<WorkflowParam>& variable, const std::string& name)
{
    if (std::string problem = nameProblem(variable, name); !problem.empty())
        return problem;
    const std::string trimmed = QString::fromStdString(name).trimmed().toStdString();
    // " total " typed over "total" is accepted but emits nothing, since the trimmed name is
    // unchanged.
    if (variable->name != trimmed) {
        variable->name = trimmed;
        Q_EMIT variableEdited(variable);
    }
    return {};
}

std::string TaskVariablesLogic::valueProblem(const std::shared_ptr<WorkflowParam>& variable, const std::string& text) const
{
    const Value typed(text);
    const Value converted = WorkflowParam::convertValue(variable->valueType, typed);
    // The text "null" stands for nothing, so it is taken; any other text turned into nothing was not understood.
    const bool blank = QString::fromStdString(text).trimmed().isEmpty();
    if (converted.is_null() && !blank && !WorkflowParam::repairStrNull(typed).is_null())
        return "“" + text + "”不是" + DataTypes::label(variable->valueType);
    return {};
}

// Checks first and converts again for storing, so a refused text never touches the old value.
std::string TaskVariablesLogic::setValueText(const std::shared_ptr<WorkflowParam>& variable, const std::string& text)
{
    if (std::string problem = valueProblem(variable, text); !problem.empty())
        return problem;
    setValue(variable, WorkflowParam::convertValue(variable->valueType, Value(text)));
    return {};
}

void TaskVariablesLogic::setValue(const std::shared_ptr<WorkflowParam>& variable, Value value)
{
    variable->runtimeValue = std::move(value);
    Q_EMIT variableEdited(variable);
}

void TaskVariablesLogic::setDescription(const std::shared_ptr<WorkflowParam>& variable, const std::string& description)
{
    variable->description = description;
    Q_EMIT variableEdited(variable);
}

// Only the type changes here; the runtime and default values stay as they were and are not
// converted.
void TaskVariablesLogic::setType(const std::shared_ptr<WorkflowParam>& variable, DataType type)
{
    variable->valueType = type;
    Q_EMIT variablesChanged();
}

void TaskVariablesLogic::setDefaultValue(const std::shared_ptr<WorkflowParam>& variable, const std::string& value)
{
    variable->defaultValue = value;
    Q_EMIT variableEdited(variable);
}

void TaskVariablesLogic::save()
{
    _task->save();
}

} // namespace tarnis
