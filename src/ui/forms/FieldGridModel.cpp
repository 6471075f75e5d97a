/*
 * Presents the selected table's fields as grid rows and carries edits back to the table editor's
 * controller. The base model works with untyped items, which here are shared DataField pointers.
 * The controller addresses fields by index, so an edit first looks up the field's present place.
 * store() applies a change and returns the step that undoes it, looking the place up again where
 * the controller needs one.
 */
#include "forms/FieldGridModel.h"

#include "dataset/DualSyncTable.h"
#include "forms/TaskTableEditorLogic.h"

#include <QPointer>

#include <algorithm>

namespace tarnis {

namespace {

std::shared_ptr<DataField> fieldOf(const GridItemModel::Item& item)
{
    // The cast is unchecked: it holds because items() and create() supply nothing but fields.
    return std::static_pointer_cast<DataField>(item);
}

std::vector<DataType> allTypes()
{
    std::size_t count = 0;
    const DataType* all = DataTypes::all(&count);
    return {all, all + count};
}

} // namespace

FieldGridModel::FieldGridModel(TaskTableEditorLogic* logic, QObject* parent)
    : GridItemModel(parent)
    , _logic(logic)
{
    // Called here and not from the base constructor, because items() is virtual and needs _logic
    // to be set already.
    sync();
}

int FieldGridModel::columnCount(const QModelIndex& parent) const
{
    // Rows have no children, so a valid parent has no columns. The last enumerator is the count,
    // and new columns belong before it.
    return parent.isValid() ? 0 : columnCount_;
}

GridCellKind FieldGridModel::kind(int column) const
{
    switch (column) {
    case type:
        return GridCellKind::choice;
    case primaryKey:
        return GridCellKind::check;
    case remove:
        return GridCellKind::action;
    default:
        return GridCellKind::text;
    }
}

// The labels follow the order of allTypes(), and choiceOf() and store() use positions in that same
// order. Changing the order in one place would make a choice set another type.
QStringList FieldGridModel::choices(int column) const
{
    QStringList labels;
    if (column == type) {
        for (DataType each : allTypes())
            labels << QString::fromUtf8(DataTypes::label(each));
    }
    return labels;
}

QString FieldGridModel::refusal(const QModelIndex& index, const QVariant& value) const
{
    // Only names can be refused; an empty string means the value is accepted.
    if (!index.isValid() || index.row() >= rowCount() || index.column() != name)
        return {};
    const std::size_t at = _indexOf(fieldOf(itemAt(index.row())));
    return QString::fromStdString(_logic->fieldNameProblem(at, value.toString().toStdString()));
}

std::vector<GridItemModel::Item> FieldGridModel::items() const
{
    const auto& table = _logic->selectedTable();
    // With no table selected the grid is simply empty.
    if (!table)
        return {};
    return {table->fields().begin(), table->fields().end()};
}

QString FieldGridModel::headerText(int column) const
{
    switch (column) {
    case name:
        return QStringLiteral("字段名");
    case description:
        return QStringLiteral("描述");
    case type:
        return QStringLiteral("数据类型");
    case primaryKey:
        return QStringLiteral("主键");
    case remove:
        return QStringLiteral("操作");
    default:
        return {};
    }
}

QString FieldGridModel::cellText(const Item& item, int column) const
{
    const auto field = fieldOf(item);
    switch (column) {
    case name:
        return QString::fromStdString(field->name());
    case description:
        return QString::fromStdString(field->description().value_or(""));
    case type:
        return QString::fromUtf8(DataTypes::label(field->dataType()));
    case remove:
        return QStringLiteral("删除字段");
    default:
        return {};
    }
}

int FieldGridModel::choiceOf(const Item& item, int) const
{
    const auto types = allTypes();
    const auto it = std::find(types.begin(), types.end(), fieldOf(item)->dataType());
    // A type missing from the list gives -1, meaning no choice.
    return it == types.end() ? -1 : static_cast<int>(it - types.begin());
}

bool FieldGridModel::checkedOf(const Item& item, int) const
{
    return fieldOf(item)->isPrimaryKey();
}

std::size_t FieldGridModel::_indexOf(const std::shared_ptr<DataField>& field) const
{
    const auto& table = _logic->selectedTable();
    // With no table, 0 is already past the end, just as the field count is when a field isn't
    // found below.
    if (!table)
        return 0;
    const auto& fields = table->fields();
    // Compares pointers, not names, so two fields with equal names are still told apart.
    return static_cast<std::size_t>(std::find(fields.begin(), fields.end(), field) - fields.begin());
}

std::function<void()> FieldGridModel::store(const Item& item, int column, const QVariant& value)
{
    const auto field = fieldOf(item);
    const std::size_t at = _indexOf(field);
    QPointer<TaskTableEditorLogic> logic(_logic);
    // Wraps an undo step so that it finds the field's index when it runs. If the field was at 2
    // and a row above it has since gone, the step uses 1; the index taken at the time of the edit
    // would hit its neighbour. Once the controller is gone the step does nothing.
    auto again = [this, logic, field](auto&& step) {
        return [this, logic, field, step] {
            if (logic)
                step(_indexOf(field));
        };
    };
    switch (column) {
    case name: {
        // The old value must be copied before the controller changes the field.
        const std::string before = field->name();
        _logic->setFieldName(at, value.toString().toStdString());
        return again([logic, before](std::size_t index) { logic->setFieldName(index, before); });
    }
    case description: {
        // An untouched description stays unset; undoing the first edit unsets it again.
        const std::optional<std::string> before = field->description();
        _logic->setFieldDescription(at, value.toString().toStdString());
        // Writes to the field itself and so needs no index; an unset optional is restored as
        // unset.
        return [field, before] { field->setDescription(before); };
    }
    case type: {
        const DataType before = field->dataType();
        const auto types = allTypes();
        const int chosen = value.toInt();
        // A position outside the list changes nothing, and the returned undo step then sets the
        // type it already had.
        if (chosen >= 0 && chosen < static_cast<int>(types.size()))
            _logic->setFieldType(at, types[static_cast<std::size_t>(chosen)]);
        return again([logic, before](std::size_t index) { logic->setFieldType(index, before); });
    }
    case primaryKey: {
        const bool before = field->isPrimaryKey();
        _logic->setFieldPrimaryKey(at, value.toBool());
        return again([logic, before](std::size_t index) { logic->setFieldPrimaryKey(index, before); });
    }
    default:
        // The remove column holds no value, so there is nothing to store and no undo step.
        return {};
    }
}

GridItemModel::Item FieldGridModel::create()
{
    return _logic->addField();
}

void FieldGridModel::erase(const Item& item)
{
    _logic->removeField(_indexOf(fieldOf(item)));
}

void FieldGridModel::insert(int position, const Item& item)
{
    // The position is cast to an unsigned index, so it must not be negative.
    _logic->insertField(static_cast<std::size_t>(position), fieldOf(item));
}

} // namespace tarnis
