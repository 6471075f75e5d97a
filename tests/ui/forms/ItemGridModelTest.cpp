// The grid models of the task variables and the table fields, driven through the model interface a view uses: every
// edit is a step of the history, refusals change nothing, and undoing puts back exactly what was stored.
#include "dataset/DualSyncTable.h"
#include "forms/FieldGridModel.h"
#include "forms/TaskTableEditorLogic.h"
#include "forms/TaskVariablesLogic.h"
#include "forms/VariableGridModel.h"
#include "task/TaskVariables.h"
#include "task/WorkflowTask.h"
#include "workflow/param/WorkflowParam.h"

#include <QUndoStack>

#include <gtest/gtest.h>

using namespace tarnis;

namespace {

// The order of the members matters: the logic is built from the task and the model from the
// logic's address, and they are destroyed the other way round.
struct Variables {
    std::shared_ptr<WorkflowTask> task = std::make_shared<WorkflowTask>(std::nullopt, std::string("变量任务"));
    TaskVariablesLogic logic {task, false};
    VariableGridModel model {&logic};

    // Variables are added to the task directly, past the model, so the model has to sync before it
    // shows them. The undo history thus starts empty.
    explicit Variables(const QStringList& names)
    {
        for (const QString& name : names)
            task->variables().newVariable(name.toStdString());
        model.sync();
    }

    // Reads the names through the model, as a view would, while stored() reads the task. Checking
    // both shows whether the two still agree.
    QStringList names() const
    {
        QStringList shown;
        for (int row = 0; row < model.rowCount(); ++row)
            shown << model.index(row, VariableGridModel::name).data().toString();
        return shown;
    }

    // The whole state as one string, so a comparison also catches a changed order or a leftover
    // key.
    std::string stored() const { return task->variables().toJson().dump(); }
};

} // namespace

TEST(ItemGridModel, scatteredRowsRemovedInOneStepComeBackEachWhereItWas)
{
    Variables v({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")});
    const std::string before = v.stored();
    // Rows run from 0 to 4, so 9 is dropped and the second 3 counts once. Rows 0 and 3, a and d,
    // are removed, which makes two.
    EXPECT_EQ(v.model.removeRowList({3, 0, 3, 9}), 2) << "duplicates and rows past the end are left out";
    EXPECT_EQ(v.names(), (QStringList {"b", "c", "e"}));
    EXPECT_EQ(v.model.undoStack()->count(), 1);
    std::vector<int> restored;
    QObject::connect(&v.model, &GridItemModel::rowsRestored, [&](const std::vector<int>& rows) { restored = rows; });
    v.model.undoStack()->undo();
    EXPECT_EQ(v.names(), (QStringList {"a", "b", "c", "d", "e"}));
    // The signal names the rows in ascending order at their old positions: a is back at 0 and d at
    // 3.
    EXPECT_EQ(restored, (std::vector<int> {0, 3}));
    EXPECT_EQ(v.stored(), before) << "the same variables, in the same order";
    v.model.undoStack()->redo();
    EXPECT_EQ(v.names(), (QStringList {"b", "c", "e"}));
}

TEST(ItemGridModel, everyCellEditIsUndoneToExactlyWhatWasStored)
{
    struct Case {
        const char* name;
        int column;
        QVariant value;
    };
    const Case cases[] = {
        {"name", VariableGridModel::name, QStringLiteral("城市")},
        {"value", VariableGridModel::value, QStringLiteral("42")},
        {"description", VariableGridModel::description, QStringLiteral("出发城市")},
        {"type", VariableGridModel::type, QStringLiteral("整数数字")},
        {"default value left unset before", VariableGridModel::defaultValue, QStringLiteral("x")},
    };
    for (const Case& c : cases) {
        Variables v({QStringLiteral("a")});
        // A current value is set beforehand, so undoing an edit of the value or the type has to
        // bring back the 7 as well.
        v.task->variables().variables[0]->runtimeValue = Value(7);
        const std::string before = v.stored();
        const QModelIndex cell = v.model.index(0, c.column);
        // A choice cell takes the position of its label.
        const QVariant value = c.column == VariableGridModel::type
            ? QVariant(v.model.choices(c.column).indexOf(c.value.toString()))
            : c.value;
        ASSERT_TRUE(v.model.setData(cell, value, Qt::EditRole)) << c.name;
        EXPECT_NE(v.stored(), before) << c.name;
        v.model.undoStack()->undo();
        // For the default value, unset before, undo must remove it again; an empty string left
        // behind would show in the dump.
        EXPECT_EQ(v.stored(), before) << c.name;
        v.model.undoStack()->redo();
        EXPECT_NE(v.stored(), before) << c.name;
    }
}

TEST(ItemGridModel, refusedOrUnchangedEditsStoreNothingAndAddNoStep)
{
    Variables v({QStringLiteral("a"), QStringLiteral("b")});
    // b becomes an integer variable, so that "abc" can be refused as its value.
    v.task->variables().variables[1]->valueType = DataType::typeInteger;
    const std::string before = v.stored();
    struct Case {
        int row;
        int column;
        const char* typed;
        const char* refusal;
    };
    // The last case types the name a already has: it is no clash with itself and gives no refusal,
    // but must not become a step either.
    for (const Case& c : {Case {1, VariableGridModel::name, "a", "已有名为“a”的变量"},
             Case {1, VariableGridModel::name, "  ", "变量名不能为空"},
             Case {1, VariableGridModel::value, "abc", "“abc”不是整数数字"}, Case {0, VariableGridModel::name, "a", ""}}) {
        const QModelIndex cell = v.model.index(c.row, c.column);
        EXPECT_EQ(v.model.refusal(cell, QString::fromUtf8(c.typed)), QString::fromUtf8(c.refusal)) << c.typed;
        // The edit is tried in spite of the refusal, because setData has to turn it down by
        // itself.
        v.model.setData(cell, QString::fromUtf8(c.typed), Qt::EditRole);
    }
    EXPECT_EQ(v.stored(), before);
    EXPECT_EQ(v.model.undoStack()->count(), 0);
}

TEST(ItemGridModel, fieldsAddedRemovedAndKeyedThroughTheTableEditorsController)
{
    auto task = std::make_shared<WorkflowTask>(std::nullopt, std::string("采集任务"));
    // The table exists before the controller is made, so that there is a selected table to work
    // on.
    task->newTable();
    TaskTableEditorLogic logic(task);
    FieldGridModel model(&logic);
    // A reference to the table's own list, so the checks below see the state after each edit
    // without fetching it again.
    const auto& fields = logic.selectedTable()->fields();
    // addRow returns the position of the new row, here 0 and then 1.
    EXPECT_EQ(model.addRow(), 0);
    EXPECT_EQ(model.addRow(), 1);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[1]->name(), "new_field_2");
    const QModelIndex key = model.index(1, FieldGridModel::primaryKey);
    EXPECT_EQ(key.flags() & Qt::ItemIsEditable, Qt::NoItemFlags) << "a check cell is toggled, not typed into";
    ASSERT_TRUE(model.setData(key, int(Qt::Checked), Qt::CheckStateRole));
    EXPECT_TRUE(fields[1]->isPrimaryKey());
    EXPECT_EQ(model.refusal(model.index(1, FieldGridModel::name), QStringLiteral("new_field_1")),
        QStringLiteral("已有名为“new_field_1”的字段"));

    // A field removed and brought back keeps its key mark; undoing the adds empties the table again.
    model.removeRowList({1});
    EXPECT_EQ(fields.size(), 1u);
    // The history holds four steps: add, add, key mark, removal. This undo takes back the removal,
    // the next one the key mark, and the last two the added fields.
    model.undoStack()->undo();
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_TRUE(fields[1]->isPrimaryKey());
    model.undoStack()->undo();
    EXPECT_FALSE(fields[1]->isPrimaryKey());
    model.undoStack()->undo();
    model.undoStack()->undo();
    EXPECT_TRUE(fields.empty());
    EXPECT_EQ(model.rowCount(), 0);

    // A field the controller adds outside the grid shows after a sync.
    logic.addField();
    model.sync();
    EXPECT_EQ(model.rowCount(), 1);
}
