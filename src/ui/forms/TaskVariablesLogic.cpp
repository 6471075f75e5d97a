#include "forms/TaskVariablesLogic.h"

#include "task/TaskVariables.h"
#include "task/WorkflowTask.h"
#include "workflow/param/WorkflowParam.h"

#include <QString>

namespace tarnis {

TaskVariablesLogic::TaskVariablesLogic(std::shared_ptr<WorkflowTask> task, bool selecting, QObject* parent)
    : QObject(parent)
    , _task(std::move(task))
    , _selecting(selecting)
{
}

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

std::string TaskVariablesLogic::setName(const std::shared_ptr<WorkflowParam>& variable, const std::string& name)
{
    const std::string trimmed = QString::fromStdString(name).trimmed().toStdString();
    if (trimmed.empty())
        return "变量名不能为空";
    for (const auto& other : _task->variables().variables) {
        if (other != variable && other->name == trimmed)
            return "已有名为“" + trimmed + "”的变量";
    }
    if (variable->name != trimmed) {
        variable->name = trimmed;
        Q_EMIT variableEdited(variable);
    }
    return {};
}

std::string TaskVariablesLogic::setValueText(const std::shared_ptr<WorkflowParam>& variable, const std::string& text)
{
    const Value typed(text);
    const Value converted = WorkflowParam::convertValue(variable->valueType, typed);
    // The text "null" stands for nothing, so it is taken; any other text turned into nothing was not understood.
    const bool blank = QString::fromStdString(text).trimmed().isEmpty();
    if (converted.is_null() && !blank && !WorkflowParam::repairStrNull(typed).is_null())
        return "“" + text + "”不是" + DataTypes::label(variable->valueType);
    setValue(variable, converted);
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
