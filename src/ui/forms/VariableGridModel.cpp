/*
 * Shows the variables of one task as a flat, editable grid. The rows are the task's own variable
 * objects, fetched through the controller, so the model holds no copy of them. The controller's
 * signals run sync() again, whether an edit came from the grid or from elsewhere. store() passes
 * an edit to the controller and returns a function that puts the earlier state back. In the type
 * column a choice is a position in allTypes(); the labels, the current choice and the write all
 * depend on that one order.
 */
#include "forms/VariableGridModel.h"

#include "forms/TaskVariablesLogic.h"
#include "json/JsonReaders.h"
#include "task/TaskVariables.h"
#include "task/WorkflowTask.h"
#include "workflow/param/WorkflowParam.h"

#include <QColor>
#include <QPointer>

#include <algorithm>

namespace tarnis {

namespace {

// The cast is unchecked, so it holds only for items that really are WorkflowParam objects, as
// those from items() are. The result shares ownership with the item.
std::shared_ptr<WorkflowParam> variableOf(const GridItemModel::Item& item)
{
    return std::static_pointer_cast<WorkflowParam>(item);
}

std::vector<DataType> allTypes()
{
    std::size_t count = 0;
    // The call fills count, so the end pointer can only be computed after it. Two pointers in the
    // braces select the vector's range constructor, which copies the types.
    const DataType* all = DataTypes::all(&count);
    return {all, all + count};
}

} // namespace

VariableGridModel::VariableGridModel(TaskVariablesLogic* logic, QObject* parent)
    : GridItemModel(parent)
    , _logic(logic)
{
    connect(_logic, &TaskVariablesLogic::variablesChanged, this, &GridItemModel::sync);
    connect(_logic, &TaskVariablesLogic::variableEdited, this, &GridItemModel::sync);
    // The selection changes no cell text, but rowBackground() depends on it.
    connect(_logic, &TaskVariablesLogic::selectionChanged, this, &GridItemModel::sync);
    // The first fill belongs here: during the base constructor, virtual calls would not yet reach
    // this class's overrides.
    sync();
}

// The grid is flat, so a valid parent (a cell) has no columns. columnCount_ closes the enum and
// therefore equals the number of real columns, 6; a new column must go before it.
int VariableGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

GridCellKind VariableGridModel::kind(int column) const
{
    switch (column) {
    case type:
        return GridCellKind::choice;
    case remove:
        return GridCellKind::action;
    default:
        return GridCellKind::text;
    }
}

QStringList VariableGridModel::choices(int column) const
{
    QStringList labels;
    if (column == type) {
        for (DataType each : allTypes())
            labels << QString::fromUtf8(DataTypes::label(each));
    }
    return labels;
}

// An empty string means the edit is accepted. Only names and values are checked, both by the
// controller; an index past the last row is answered before itemAt() can be reached.
QString VariableGridModel::refusal(const QModelIndex& index, const QVariant& value) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const auto variable = variableOf(itemAt(index.row()));
    if (index.column() == name)
        return QString::fromStdString(_logic->nameProblem(variable, value.toString().toStdString()));
    // The parameter named value hides the enumerator, hence the qualified Column::value here and
    // in store().
    if (index.column() == Column::value)
        return QString::fromStdString(_logic->valueProblem(variable, value.toString().toStdString()));
    return {};
}

std::vector<GridItemModel::Item> VariableGridModel::items() const
{
    const auto& variables = _logic->task()->variables().variables;
    return {variables.begin(), variables.end()};
}

QString VariableGridModel::headerText(int column) const
{
    switch (column) {
    case name:
        return QStringLiteral("变量名");
    case value:
        return QStringLiteral("变量值");
    case description:
        return QStringLiteral("描述");
    case type:
        return QStringLiteral("类型");
    case defaultValue:
        return QStringLiteral("默认值");
    case remove:
        return QStringLiteral("操作");
    default:
        return {};
    }
}

QString VariableGridModel::cellText(const Item& item, int column) const
{
    const auto variable = variableOf(item);
    switch (column) {
    case name:
        return QString::fromStdString(variable->name);
    case value:
        // A runtime value for which checkString gives no text shows as an empty cell.
        return QString::fromStdString(checkString(variable->runtimeValue).value_or(""));
    case description:
        return QString::fromStdString(variable->description);
    case type:
        return QString::fromUtf8(DataTypes::label(variable->valueType));
    case defaultValue:
        return QString::fromStdString(variable->defaultValue.value_or(""));
    case remove:
        return QStringLiteral("删除变量");
    default:
        return {};
    }
}

// Gives the position store() expects back: the third type in allTypes() is choice 2. A type
// outside the list gives -1.
int VariableGridModel::choiceOf(const Item& item, int) const
{
    const auto types = allTypes();
    const auto it = std::find(types.begin(), types.end(), variableOf(item)->valueType);
    return it == types.end() ? -1 : static_cast<int>(it - types.begin());
}

QVariant VariableGridModel::rowBackground(const Item& item) const
{
    // Pointers are compared, not names, so a second variable with an equal name is not tinted.
    if (_logic->selecting() && _logic->selected() == variableOf(item))
        return QColor(0xe8, 0xf5, 0xe9);
    return {};
}

// Each case reads the old state before it calls the setter, as the returned undo needs it. The
// undo shares ownership of the variable, so the object outlives its row, while the QPointer turns
// an undo into a no-op once the controller is gone.
std::function<void()> VariableGridModel::store(const Item& item, int column, const QVariant& value)
{
    const auto variable = variableOf(item);
    const std::string text = value.toString().toStdString();
    QPointer<TaskVariablesLogic> logic(_logic);
    switch (column) {
    case name: {
        const std::string before = variable->name;
        _logic->setName(variable, text);
        return [logic, variable, before] {
            if (logic)
                logic->setName(variable, before);
        };
    }
    case Column::value: {
        // The Value itself is kept and goes back through setValue(), so undo does not depend on
        // parsing text again.
        const Value before = variable->runtimeValue;
        _logic->setValueText(variable, text);
        return [logic, variable, before] {
            if (logic)
                logic->setValue(variable, before);
        };
    }
    case description: {
        const std::string before = variable->description;
        _logic->setDescription(variable, text);
        return [logic, variable, before] {
            if (logic)
                logic->setDescription(variable, before);
        };
    }
    case type: {
        const DataType before = variable->valueType;
        const auto types = allTypes();
        const int chosen = value.toInt();
        // With four types, 0 to 3 would be accepted, while -1 or 4 would leave the type as it is.
        if (chosen >= 0 && chosen < static_cast<int>(types.size()))
            _logic->setType(variable, types[static_cast<std::size_t>(chosen)]);
        return [logic, variable, before] {
            if (logic)
                logic->setType(variable, before);
        };
    }
    case defaultValue: {
        // An untouched default stays unset; undoing the first edit unsets it again.
        const std::optional<std::string> before = variable->defaultValue;
        _logic->setDefaultValue(variable, text);
        // The optional goes back as it was, which keeps unset and empty apart even though
        // cellText() shows both as an empty cell.
        return [variable, before] { variable->defaultValue = before; };
    }
    default:
        return {};
    }
}

GridItemModel::Item VariableGridModel::create()
{
    return _logic->addVariable();
}

void VariableGridModel::erase(const Item& item)
{
    _logic->removeVariable(variableOf(item));
}

// The position must not be negative, because the cast to size_t would turn -1 into a huge index.
// The item is an existing object, so undo functions that captured it still refer to the same
// variable.
void VariableGridModel::insert(int position, const Item& item)
{
    _logic->insertVariable(static_cast<std::size_t>(position), variableOf(item));
}

} // namespace tarnis
