// The run steps of the variable and table nodes, through the node frame, on the fixture's task.
#include "core/node/NodeStepSupport.h"
#include "core/workflow/WorkflowTestSupport.h"

#include "dataset/DataField.h"
#include "dataset/DualSyncTable.h"
#include "node/WorkflowNodeTable.h"
#include "node/WorkflowNodeVar.h"
#include "task/TaskVariables.h"
#include "workflow/param/WorkflowValueConfigUserInput.h"

#include <optional>

using namespace tarnis;
using test::EngineFixture;
using test::readFrom;
using test::runNode;
using test::sourceNode;

// ---- Variable ----

namespace {

// Adds a typed-in parameter that names a task variable. Without an input text the value stays
// unset, which suits reads, where the name is what counts, and writes whose source is replaced
// afterwards.
WorkflowParamPtr addVariableParam(WorkflowNodeVar& node, const std::string& name, DataType type = DataType::typeString,
    std::optional<std::string> input = std::nullopt)
{
    auto param = node.inputParam()->newSubParam(std::make_shared<WorkflowValueConfigUserInput>());
    param->name = name;
    param->valueType = type;
    param->inputValue = std::move(input);
    return param;
}

// Gives the names in stored order, so a test sees both unwanted new variables and a new one put in
// the wrong place.
std::vector<std::string> variableNames(WorkflowTask& task)
{
    std::vector<std::string> names;
    for (const auto& variable : task.variables().variables)
        names.push_back(variable->name);
    return names;
}

} // namespace

// The output follows the order of the node's parameters. Names are compared exactly, blanks
// included, and a name without a variable gives null instead of a failure.
TEST(WorkflowNodeVar, read_outputsEachNamedVariableUnderVariables)
{
    EngineFixture f;
    auto a = f.task->variables().newVariable("a");
    a->valueType = DataType::typeInteger;
    a->runtimeValue = 5;
    auto node = f.add<WorkflowNodeVar>();
    // The parameter is declared as text but the variable holds the integer 5, and 5 is what comes
    // out: a read gives the variable's value without converting it.
    addVariableParam(*node, "a");
    addVariableParam(*node, "b");
    addVariableParam(*node, " a"); // a blank in front names another variable
    EXPECT_EQ(runNode(f, node), "");
    ASSERT_NE(f.context().getNodeOutputData(node->id), nullptr);
    EXPECT_EQ(f.context().getNodeOutputData(node->id)->dump(), R"({"variables":{"a":5,"b":null," a":null}})");
    EXPECT_EQ(variableNames(*f.task), std::vector<std::string>{"a"}) << "a read creates nothing";
}

// A write replaces the value and type of an existing variable or appends a new one. The type is
// taken from the value written, as the cases compare it after each run.
TEST(WorkflowNodeVar, write_storesValueAndInfersType)
{
    struct Case {
        const char* name;
        std::string variable;
        DataType paramType;
        std::optional<std::string> input; // typed in; when absent the value is read from `path`
        const char* path;
        const char* value; // JSON of the variable's runtime value afterwards
        DataType type;
    };
    // The text "null" in any letter case stores a real null while the type stays text. Typed input
    // is converted by the parameter type: "3.0" stays a decimal and "3" becomes an integer.
    // Objects and lists have no typed form here and come from another node's output.
    const std::vector<Case> cases = {
        {"null-text-any-case", "a", DataType::typeString, "nULL", nullptr, "null", DataType::typeString},
        {"decimal", "a", DataType::typeNumber, "3.0", nullptr, "3.0", DataType::typeNumber},
        {"integer", "a", DataType::typeInteger, "3", nullptr, "3", DataType::typeInteger},
        {"text", "a", DataType::typeString, "三", nullptr, R"("三")", DataType::typeString},
        {"map", "a", DataType::typeObject, std::nullopt, "output.obj", R"({"k":"v"})", DataType::typeObject},
        {"list-of-maps", "a", DataType::typeArrayObject, std::nullopt, "output.rows", R"([{"k":1}])",
            DataType::typeArrayObject},
        {"new-name-appended", "c", DataType::typeInteger, "7", nullptr, "7", DataType::typeInteger},
        {"blank-prefix-is-another-name", " a", DataType::typeString, "x", nullptr, R"("x")", DataType::typeString},
    };
    for (const auto& c : cases) {
        // Each case needs a fresh task, because written variables stay in it and would alter the
        // names and values the next case expects.
        EngineFixture f;
        auto source = sourceNode(f, Value::parse(R"({"obj":{"k":"v"},"rows":[{"k":1}]})"));
        // The old value makes a skipped write visible, and the second variable shows that new
        // names go behind the existing ones.
        f.task->variables().newVariable("a")->runtimeValue = "old";
        f.task->variables().newVariable("b");
        auto node = f.add<WorkflowNodeVar>();
        node->operation = VarOperation::write;
        auto param = addVariableParam(*node, c.variable, c.paramType, c.input);
        // Replaces the user-input source set by the helper, so the value is taken from the source
        // node's stored output instead.
        if (!c.input)
            readFrom(param, source, c.path);
        EXPECT_EQ(runNode(f, node), "") << c.name;
        auto variable = f.task->variables().variableWithName(c.variable);
        ASSERT_TRUE(variable) << c.name;
        EXPECT_EQ(variable->runtimeValue.dump(), c.value) << c.name;
        EXPECT_EQ(variable->valueType, c.type) << c.name;
        auto expectedNames = std::vector<std::string> {"a", "b"};
        if (c.variable != "a")
            expectedNames.push_back(c.variable); // a new variable goes to the end
        EXPECT_EQ(variableNames(*f.task), expectedNames) << c.name;
        EXPECT_TRUE(f.output(node).is_null()) << c.name << ": a write publishes nothing";
    }
}

// Parameters are written one after another and nothing is rolled back: x is stored, the blank name
// stops the run, and y is never reached. The full-width space U+3000 counts as blank too. A name
// with a blank only in front is not blank and remains valid.
TEST(WorkflowNodeVar, write_blankNameFailsAfterEarlierWrites)
{
    for (const char* blank : {"", "  ", "\u3000"}) {
        EngineFixture f;
        auto node = f.add<WorkflowNodeVar>();
        node->operation = VarOperation::write;
        addVariableParam(*node, "x", DataType::typeInteger, "1");
        addVariableParam(*node, blank, DataType::typeString, "v");
        addVariableParam(*node, "y", DataType::typeString, "2");
        EXPECT_EQ(runNode(f, node), "参数名必须填写") << "[" << blank << "]";
        EXPECT_EQ(variableNames(*f.task), std::vector<std::string>{"x"}) << "[" << blank << "]";
        EXPECT_EQ(f.task->variables().variableWithName("x")->runtimeValue, 1);

        // Reading applies the same rule to the same parameters, so the blank name fails here too,
        // although a merely unknown name would give null.
        node->operation = VarOperation::read;
        EXPECT_EQ(runNode(f, node), "参数名必须填写") << "[" << blank << "]";
    }
}

// ---- Table ----

namespace {

// Provides a task with one table of the fields id and name. The table is made in a member
// initializer from the task, which works because the base fixture is constructed first.
struct TableFixture : EngineFixture {
    DualSyncTablePtr table = task->newTable();

    // Records are numbered from 1 and added without key fields: 3 gives the ids "1" to "3" with
    // names "n1" to "n3". With 0 the table has its fields but no records.
    explicit TableFixture(int records = 3)
    {
        table->setName("订单");
        table->fields().push_back(std::make_shared<DataField>("id"));
        table->fields().push_back(std::make_shared<DataField>("name"));
        for (int i = 1; i <= records; ++i)
            table->addOrUpdate(Value {{"id", std::to_string(i)}, {"name", "n" + std::to_string(i)}}, {}, false);
    }

    // Binds the table by setting the id directly, not through bindTable, so no output fields are
    // built. Running the node does not need them.
    std::shared_ptr<WorkflowNodeTable> node(TableOperator op, TableReadNumberMode mode = TableReadNumberMode::one)
    {
        auto made = add<WorkflowNodeTable>();
        made->tableId = table->id();
        made->tableOperator = op;
        made->readNumberMode = mode;
        return made;
    }

    // Runs the node and gives the ids of the records it read, or its failure text.
    std::string readIds(const std::shared_ptr<WorkflowNodeTable>& reader)
    {
        const std::string failure = runNode(*this, reader);
        if (!failure.empty())
            return failure;
        std::string ids = "[";
        // The ids are joined without a separator, so "[23]" means records 2 and 3; this stays
        // readable only while ids have one digit. A record without an id shows as "?".
        for (const auto& record : output(reader))
            ids += record.value("id", "?");
        return ids + "]";
    }

    // The local values of all records, as JSON.
    std::string localRecords() const
    {
        Value list = Value::array();
        for (const auto& record : table->records())
            list.push_back(record->localData());
        return list.dump();
    }
};

} // namespace

// Two stages are told apart: an unset or empty id means no table is bound, while an id that
// matches no table means the table is gone.
TEST(WorkflowNodeTable, run_failsWithoutItsTable)
{
    TableFixture f;
    auto node = f.add<WorkflowNodeTable>();
    EXPECT_EQ(runNode(f, node), "未绑定数据表");
    node->tableId = "";
    EXPECT_EQ(runNode(f, node), "未绑定数据表");
    node->tableId = "没有这个表";
    EXPECT_EQ(runNode(f, node), "数据表不存在");
}

// Each run reads the record at the cursor and moves on by one. Past the end it gives an empty
// list, again and again, and does not fail or start over.
TEST(WorkflowNodeTable, readOne_walksTheTableThenResetStartsAgain)
{
    TableFixture f;
    auto reader = f.node(TableOperator::read);
    EXPECT_EQ(f.readIds(reader), "[1]");
    EXPECT_EQ(f.output(reader).dump(), R"([{"id":"1","name":"n1"}])") << "one record is still a list";
    EXPECT_EQ(f.readIds(reader), "[2]");
    EXPECT_EQ(f.readIds(reader), "[3]");
    EXPECT_EQ(f.readIds(reader), "[]");
    EXPECT_EQ(f.readIds(reader), "[]");
    // A separate node does the reset, and the reader then starts at the first record again, so the
    // cursor is not private to the reading node.
    auto reset = f.node(TableOperator::cursorReset);
    EXPECT_EQ(runNode(f, reset), "");
    EXPECT_TRUE(f.output(reset).is_null()) << "a reset publishes nothing";
    EXPECT_EQ(f.readIds(reader), "[1]");

    // The read just before moved the cursor to record 2. With moving switched off, both runs give
    // that same record.
    reader->moveCursorAfterRead = false;
    EXPECT_EQ(f.readIds(reader), "[2]");
    EXPECT_EQ(f.readIds(reader), "[2]");
}

TEST(WorkflowNodeTable, readAll_takesEverythingAfterTheCursor)
{
    TableFixture f;
    auto one = f.node(TableOperator::read);
    // Both nodes share the table's cursor: after the first has taken record 1, reading all gives 2
    // and 3 and leaves nothing for a second run.
    auto all = f.node(TableOperator::read, TableReadNumberMode::all);
    EXPECT_EQ(f.readIds(one), "[1]");
    EXPECT_EQ(f.readIds(all), "[23]");
    EXPECT_EQ(f.readIds(all), "[]");

    TableFixture empty(0);
    EXPECT_EQ(empty.readIds(empty.node(TableOperator::read, TableReadNumberMode::all)), "[]");
    EXPECT_EQ(empty.readIds(empty.node(TableOperator::read)), "[]");
}

// Accepts a single object or a list of them. Without key fields the records are added; with them,
// a record whose key values match an existing one updates it in place.
TEST(WorkflowNodeTable, write_addsOrUpdatesByKeyFields)
{
    TableFixture f(0);
    auto source = sourceNode(f, Value::parse(R"({
        "two": [{"id": "1", "name": "甲"}, {"id": "2", "name": "乙"}],
        "twoRenamed": [{"id": "1", "name": "甲2"}, {"id": "2", "name": "乙2"}],
        "one": {"id": "3", "name": "丙"},
        "text": "不是记录",
        "noKey": [{"id": "4"}, {"name": "无编号"}],
        "notMaps": [{"id": "5"}, 6]
    })"));
    auto writer = f.node(TableOperator::write);
    // Reuses one writer node and sets both source and key fields on each call, so leaving out the
    // keys clears those of the call before.
    auto writeFrom = [&](const char* path, std::vector<std::string> keys = {}) {
        readFrom(writer->inputParam(), source, path);
        writer->keyFields = std::move(keys);
        return runNode(f, writer);
    };

    EXPECT_EQ(writeFrom("output.two"), "");
    EXPECT_EQ(f.localRecords(), R"([{"id":"1","name":"甲"},{"id":"2","name":"乙"}])");
    EXPECT_EQ(writeFrom("output.twoRenamed", {"id"}), "");
    EXPECT_EQ(f.localRecords(), R"([{"id":"1","name":"甲2"},{"id":"2","name":"乙2"}])");
    EXPECT_EQ(writeFrom("output.one", {"id"}), "");
    EXPECT_EQ(f.table->recordCount(), 3u);
    EXPECT_TRUE(f.output(writer).is_null()) << "a write publishes nothing";

    EXPECT_EQ(writeFrom("output.text"), "待写入数据的格式错误");
    // A path that leads nowhere gives no value, and the run completes without touching the table.
    // Text at the path is a value of the wrong kind and fails.
    EXPECT_EQ(writeFrom("output.missing"), "") << "nothing to write is no failure";
    EXPECT_EQ(f.table->recordCount(), 3u);

    // Lists are written element by element without undoing. Starting from 3 records, id 4 is added
    // before the element lacking its key fails, and id 5 before the number 6 fails, which makes 5.
    EXPECT_EQ(writeFrom("output.noKey", {"id"}), "Invalid argument(s): 数据必须包含所有关键字段，缺失: id");
    EXPECT_EQ(writeFrom("output.notMaps"), "类型不符：需要对象，实际是整数");
    EXPECT_EQ(f.table->recordCount(), 5u) << "elements before the failing one were written";
}

// The location decides which side of a record is used: the write fills the cloud values, and the
// reader must be set to cloud as well to get them back.
TEST(WorkflowNodeTable, cloud_writeAndReadUseCloudValues)
{
    TableFixture f(0);
    auto source = sourceNode(f, Value::parse(R"({"id": "9", "name": "云"})"));
    auto writer = f.node(TableOperator::write);
    writer->fromOrTo = TableOperatorDataLocation::cloud;
    readFrom(writer->inputParam(), source, "output");
    EXPECT_EQ(runNode(f, writer), "");
    ASSERT_EQ(f.table->recordCount(), 1u);
    EXPECT_EQ(f.table->recordAt(0)->cloudData().dump(), R"({"id":"9","name":"云"})");

    auto reader = f.node(TableOperator::read);
    reader->fromOrTo = TableOperatorDataLocation::cloud;
    EXPECT_EQ(f.readIds(reader), "[9]");
}

// Binding a table builds one output field per table field and makes the output a list of objects.
// Later changes only add to these fields, so that those already used elsewhere in the workflow are
// kept.
TEST(WorkflowNodeTable, bindAndChangeOperator_buildOutputFieldsKeepingExisting)
{
    TableFixture f;
    auto node = f.add<WorkflowNodeTable>();
    node->bindTable(f.table->id());
    EXPECT_EQ(node->outputParam()->valueType, DataType::typeArrayObject);
    auto names = [&] {
        std::vector<std::string> list;
        for (const auto& sub : node->outputParam()->subParams())
            list.push_back(sub->name);
        return list;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"id", "name"}));
    EXPECT_EQ(node->bodyString(), "订单,读取");
    EXPECT_TRUE(node->hasOutputParam());
    const std::string idParamId = node->outputParam()->subParams()[0]->id;

    // The table gains a field and loses one; reading again adds the new one and keeps every existing field.
    f.table->fields().push_back(std::make_shared<DataField>("价格", DataType::typeNumber));
    // Removes "name", leaving id and the new price field in the table. The switch to write leaves
    // the output fields alone; only the switch back to read compares them with the table, adding
    // the price and still keeping "name".
    f.table->fields().erase(f.table->fields().begin() + 1);
    node->changeOperator(TableOperator::write);
    EXPECT_EQ(names(), (std::vector<std::string>{"id", "name"}));
    EXPECT_FALSE(node->hasOutputParam());
    node->changeOperator(TableOperator::read);
    EXPECT_EQ(names(), (std::vector<std::string>{"id", "name", "价格"}));
    // The field keeps its id and is not replaced by a new one of the same name, so references by
    // id stay valid.
    EXPECT_EQ(node->outputParam()->subParams()[0]->id, idParamId);
    EXPECT_EQ(node->outputParam()->subParams()[2]->valueType, DataType::typeNumber);

    auto unbound = f.add<WorkflowNodeTable>();
    EXPECT_EQ(test::failureOf([&] { unbound->changeOperator(TableOperator::write); }), "未绑定表");
    EXPECT_EQ(unbound->tableOperator, TableOperator::write) << "the operator is stored before the check";
    // Binding also stores the id before looking the table up, so after the failure the node holds
    // an id without a table. Its summary then has an empty table name in front of the comma.
    EXPECT_EQ(test::failureOf([&] { unbound->bindTable("没有这个表"); }), "表不存在");
    EXPECT_EQ(unbound->tableId, "没有这个表");
    EXPECT_EQ(unbound->bodyString(), ",写入");
}
