/*
 * Pins down how workflow node kinds are stored, read back and evaluated on their own, without
 * running a workflow. The JSON tests build a node, turn it into text or a value tree, and read it
 * back through the type registry, comparing key order and exact text, because stored workflows
 * depend on both. The reading tests feed damaged or sparse JSON and separate three outcomes: a
 * silent default, a default with a note, and a failure of the whole node. The remaining tests set
 * parameter values by hand and call the calculating methods directly: branch matching, arithmetic,
 * merging and placeholder filling.
 */
#include "json/ReadNotes.h"
#include "core/workflow/WorkflowTestSupport.h"
#include "node/WorkflowNodeBegin.h"
#include "node/WorkflowNodeCondition.h"
#include "node/WorkflowNodeEnd.h"
#include "node/WorkflowNodeInput.h"
#include "node/WorkflowNodeLLM.h"
#include "node/WorkflowNodeObjectMerge.h"
#include "node/WorkflowNodeOperation.h"
#include "node/WorkflowNodeRegex.h"
#include "node/WorkflowNodeStringConcatenation.h"
#include "node/WorkflowNodeTable.h"
#include "node/WorkflowNodeVar.h"
#include "node/WorkflowNodeWaiting.h"
#include "serialization/SerDes.h"
#include "workflow/param/WorkflowValueConfigNoteOutput.h"
#include "workflow/param/WorkflowValueConfigRuntime.h"
#include "workflow/param/WorkflowValueConfigUserInput.h"

#include <gtest/gtest.h>

using namespace tarnis;
using test::failureOf;
using test::keysOf;

namespace {

// The order counts as much as the names, since the key lists are compared as sequences. A key
// added to the common node JSON must be added here at the same position.
const std::vector<std::string> kBaseKeys = {
    "typeKey", "id", "elementType", "name", "type", "inputParam", "outputParam", "inSlot", "outSlots"};

// Appends a kind's own keys behind the common ones, which is the order such kinds write them in.
// The LLM kind writes its own keys first, so its list is spelled out in full instead.
std::vector<std::string> baseKeysAnd(std::initializer_list<const char*> own)
{
    auto keys = kBaseKeys;
    keys.insert(keys.end(), own.begin(), own.end());
    return keys;
}

// The node's JSON without the common node keys, "typeKey" kept.
std::string ownKeys(const BaseObject& node)
{
    // Works on a separate value, so erasing keys leaves the node as it was. The type key stays
    // because its position among the own keys is part of what the goldens check.
    Value json = node.toJson();
    for (const auto& key : kBaseKeys) {
        if (key != "typeKey")
            json.erase(key);
    }
    return json.dump();
}

// Turns the JSON of a node as built into the JSON expected after reading it back: each parameter
// without a value source gains a user-input source. It works on plain text, so it relies on the
// dump having no blanks around the colon.
std::string withInputSources(std::string json)
{
    const std::string none = R"("valueConfig":null)";
    const std::string input = R"("valueConfig":{"typeKey":"20045b9c-1ca4-410c-a534-cb9ed677c85d","valueSource":"input"})";
    // The search goes on behind the inserted text, so a replaced spot is not visited again and the
    // loop advances even though the text grows.
    for (auto at = json.find(none); at != std::string::npos; at = json.find(none, at + input.size()))
        json.replace(at, none.size(), input);
    return json;
}

// Reads through the base class on purpose, so that the type key in the JSON picks the class, and
// then checks that it is the wanted one. A mismatch is reported but gives back null, because
// gtest's fatal assertions cannot be used in a function that returns a value.
template <class T>
std::shared_ptr<T> reread(const WorkflowNode& node)
{
    auto back = SerDes::deserialize<WorkflowNode>(SerDes::serialize(node));
    auto typed = std::dynamic_pointer_cast<T>(back);
    EXPECT_TRUE(typed) << node.typeKey();
    return typed;
}

// Builds the smallest JSON a node kind can be read from, with the fixed id "n1". The extra fields
// are raw JSON text and must bring their own leading comma: `,"operator":5` gives an object with
// typeKey, id and operator.
Value nodeJson(const char* typeKey, const std::string& ownFields = "")
{
    return Value::parse(std::string(R"({"typeKey":")") + typeKey + R"(","id":"n1")" + ownFields + "}");
}

} // namespace

// Each kind is built from its enum value, changed away from its defaults, and sent through the
// registry. Comparing the class catches a kind registered under the wrong type key, and comparing
// the dumps catches a field that is written but not read.
TEST(NodeKinds, roundTrip_everyKindThroughTheRegistryKeepsClassAndKeys)
{
    // One node kind with the exact key sequence of its JSON. The customise function may be empty;
    // it casts the node without a check, so it must name the class that belongs to the type beside
    // it.
    struct Case {
        WorkflowNodeType type;
        std::vector<std::string> keys;
        std::function<void(WorkflowNode&)> customise;
    };
    const std::vector<Case> cases = {
        {WorkflowNodeType::start, kBaseKeys, nullptr},
        {WorkflowNodeType::end, kBaseKeys, nullptr},
        {WorkflowNodeType::ifCondition, baseKeysAnd({"elseSlot"}),
            [](WorkflowNode& n) { static_cast<WorkflowNodeCondition&>(n).newOutSlot(); }},
        {WorkflowNodeType::waiting, kBaseKeys,
            [](WorkflowNode& n) { static_cast<WorkflowNodeWaiting&>(n).duration()->inputValue = "20"; }},
        {WorkflowNodeType::userInput, kBaseKeys,
            [](WorkflowNode& n) { static_cast<WorkflowNodeInput&>(n).inputValueParam()->valueType = DataType::typeInteger; }},
        {WorkflowNodeType::numOperation, baseKeysAnd({"operator"}),
            [](WorkflowNode& n) { static_cast<WorkflowNodeOperation&>(n).numOperator = NumOperator::division; }},
        {WorkflowNodeType::regex, baseKeysAnd({"format"}),
            [](WorkflowNode& n) { static_cast<WorkflowNodeRegex&>(n).format = "$2/$1"; }},
        {WorkflowNodeType::strConcatenation, baseKeysAnd({"pattern"}),
            [](WorkflowNode& n) {
                // The pattern and the parameter name match, so the node is a usable one. The
                // parameter gets an explicit user-input source and therefore reads back without
                // the replacement made for parameters lacking one.
                static_cast<WorkflowNodeStringConcatenation&>(n).pattern = "{{a}}";
                n.newInputParam(std::make_shared<WorkflowValueConfigUserInput>())->name = "a";
            }},
        {WorkflowNodeType::objectMerge, kBaseKeys,
            [](WorkflowNode& n) { n.newInputParam(std::make_shared<WorkflowValueConfigNoteOutput>("x", "output.a")); }},
        {WorkflowNodeType::varOperation, baseKeysAnd({"operation"}),
            [](WorkflowNode& n) { static_cast<WorkflowNodeVar&>(n).operation = VarOperation::write; }},
        {WorkflowNodeType::table,
            baseKeysAnd({"tableId", "fromOrTo", "operator", "moveCursorAfterRead", "keyFields", "readNumberMode"}),
            [](WorkflowNode& n) {
                // These values differ from those of a new table node, so a field lost on the way
                // would come back as its default and show up in the comparison.
                auto& table = static_cast<WorkflowNodeTable&>(n);
                table.tableId = "t1";
                table.tableOperator = TableOperator::cursorReset;
                table.keyFields = {"k1", "k2"};
            }},
        {WorkflowNodeType::llm,
            {"llmConfigId", "prompt", "typeKey", "id", "elementType", "name", "type", "inputParam", "outputParam",
                "inSlot", "outSlots"},
            [](WorkflowNode& n) { static_cast<WorkflowNodeLLM&>(n).prompt = "p"; }},
    };
    for (const auto& c : cases) {
        const std::string name = WorkflowNodeTypes::value(c.type);
        auto node = WorkflowNode::newNode(c.type);
        // The name mixes Chinese and Latin text, which puts non-ASCII characters through the round
        // trip of each kind as well.
        node->name = "节点 " + name;
        // Calling an empty std::function throws std::bad_function_call, so the kinds without a
        // customise step are skipped here.
        if (c.customise)
            c.customise(*node);
        const Value json = node->toJson();
        // Checks the node's own JSON, not the serialized form. The two can order their keys
        // differently, as the LLM node does with its type key.
        EXPECT_EQ(keysOf(json), c.keys) << name;
        const Value serialized = SerDes::serialize(*node);
        auto back = SerDes::deserialize<WorkflowNode>(serialized);
        // Must stop the test on null, because the next lines dereference the result.
        ASSERT_TRUE(back) << name;
        // Applied to a reference to a polymorphic object, typeid gives the class of the object
        // itself, so two different node kinds held by base pointers compare unequal.
        EXPECT_EQ(typeid(*back), typeid(*node)) << name;
        // Parameters made without a value source read back with a user-input source; nothing else changes.
        EXPECT_EQ(back->toJson().dump(), withInputSources(json.dump())) << name;
        // Repeats the comparison on the serialized form, whose key order may differ from toJson,
        // so that a second save gives the same text as the first apart from the filled-in sources.
        EXPECT_EQ(SerDes::serialize(*back).dump(), withInputSources(serialized.dump())) << name;
    }
}

// Fixes the exact stored text of the kinds' own fields, with enum values in their stored form.
// Table operator, read mode and variable operation are stored as numbers, while table location and
// arithmetic operator are stored as words. Changing such a code or word here would mean that
// existing workflows read differently.
TEST(NodeKinds, ownKeys_goldens)
{
    auto table = WorkflowNode::make<WorkflowNodeTable>();
    // All six own fields are set away from their defaults, which the golden for an untouched node
    // below shows. The pair of goldens therefore proves that each field is written from the node
    // and not as a constant.
    table->tableId = "t1";
    table->fromOrTo = TableOperatorDataLocation::cloud;
    table->tableOperator = TableOperator::write;
    table->moveCursorAfterRead = false;
    table->keyFields = {"k"};
    table->readNumberMode = TableReadNumberMode::all;
    EXPECT_EQ(ownKeys(*table), R"({"typeKey":"719fd4d4-35fc-4078-b25b-bcd4f5e1184f","tableId":"t1","fromOrTo":"cloud",)"
                               R"("operator":3,"moveCursorAfterRead":false,"keyFields":["k"],"readNumberMode":5})");
    EXPECT_EQ(ownKeys(*WorkflowNode::make<WorkflowNodeTable>()),
        R"({"typeKey":"719fd4d4-35fc-4078-b25b-bcd4f5e1184f","tableId":"","fromOrTo":"local","operator":0,)"
        R"("moveCursorAfterRead":true,"keyFields":[],"readNumberMode":0})");

    // In the LLM node's own JSON its fields stand before the type key, unlike in the other goldens
    // here.
    auto llm = WorkflowNode::make<WorkflowNodeLLM>();
    EXPECT_EQ(ownKeys(*llm), R"({"llmConfigId":"","prompt":"","typeKey":"17fbd1a4-75b8-4f58-9bca-5ffd0d1cfeec"})");
    // Through the registry the type key comes first.
    EXPECT_EQ(keysOf(SerDes::serialize(*llm))[0], "typeKey");
    EXPECT_EQ(keysOf(SerDes::serialize(*llm))[1], "llmConfigId");

    EXPECT_EQ(ownKeys(*WorkflowNode::make<WorkflowNodeOperation>()),
        R"({"typeKey":"eeb99ab4-b931-4d89-8b5d-1c5c0b4f2f04","operator":"plus"})");
    // An unset format is written as an explicit null, so the key is present in the JSON even when
    // there is nothing to store.
    EXPECT_EQ(ownKeys(*WorkflowNode::make<WorkflowNodeRegex>()),
        R"({"typeKey":"d0a6005d-e109-4143-bfc8-1e4e4f1a59bf","format":null})");
    EXPECT_EQ(ownKeys(*WorkflowNode::make<WorkflowNodeStringConcatenation>()),
        R"({"typeKey":"7942dc48-d7a3-41f5-b4e7-4c184de5aa77","pattern":null})");
    EXPECT_EQ(ownKeys(*WorkflowNode::make<WorkflowNodeVar>()),
        R"({"typeKey":"05b6be14-dc8b-443c-8ea2-1467e7b2f9a3","operation":0})");
}

TEST(NodeKinds, fromJson_defaultsAndFailures)
{
    // Values of the wrong JSON type do not make the table node fail. The text "k" gives no key
    // fields, "x" leaves the cursor moving, and an empty table id counts as unset. A number
    // written as text is still understood: "3" is the code for write.
    auto table = SerDes::deserialize<WorkflowNodeTable>(nodeJson(WorkflowNodeTable::kTypeKey,
        R"(,"tableId":"","keyFields":"k","moveCursorAfterRead":"x","operator":"3")"));
    EXPECT_FALSE(table->tableId);
    EXPECT_EQ(table->tableOperator, TableOperator::write);
    EXPECT_TRUE(table->moveCursorAfterRead);
    EXPECT_TRUE(table->keyFields.empty());
    EXPECT_EQ(table->fromOrTo, TableOperatorDataLocation::local);
    EXPECT_EQ(table->readNumberMode, TableReadNumberMode::one);
    auto reset = SerDes::deserialize<WorkflowNodeTable>(nodeJson(WorkflowNodeTable::kTypeKey, R"(,"operator":5)"));
    EXPECT_EQ(reset->tableOperator, TableOperator::cursorReset);

    // With no operator in the JSON the node adds, the same default a newly made operation node
    // has.
    EXPECT_EQ(SerDes::deserialize<WorkflowNodeOperation>(nodeJson(WorkflowNodeOperation::kTypeKey))->numOperator,
        NumOperator::plus);
    auto var = SerDes::deserialize<WorkflowNodeVar>(nodeJson(WorkflowNodeVar::kTypeKey, R"(,"operation":"1")"));
    EXPECT_EQ(var->operation, VarOperation::write);
    // The two missing text fields end differently: the config id becomes an empty text, while the
    // prompt stays unset. An empty prompt that is present is kept as empty, so the two states stay
    // apart after reading.
    auto llm = SerDes::deserialize<WorkflowNodeLLM>(nodeJson(WorkflowNodeLLM::kTypeKey));
    EXPECT_EQ(llm->llmConfigId, "");
    EXPECT_FALSE(llm->prompt);
    auto emptyPrompt = SerDes::deserialize<WorkflowNodeLLM>(nodeJson(WorkflowNodeLLM::kTypeKey, R"(,"prompt":"")"));
    EXPECT_EQ(emptyPrompt->prompt, "");
    // The four-letter text "null" is read as no format at all, the same as a missing value would
    // be.
    auto regex = SerDes::deserialize<WorkflowNodeRegex>(nodeJson(WorkflowNodeRegex::kTypeKey, R"(,"format":"null")"));
    EXPECT_FALSE(regex->format);

    struct Case {
        const char* name;
        Value json;
        const char* failure;
    };
    // Here the values have a fitting type but name no known choice, and that fails the node
    // instead of falling back to a default. The message repeats the offending value. Codes need
    // not be consecutive: for the table operator 3 and 5 are known but 1 is not.
    const std::vector<Case> cases = {
        {"table-operator-1", nodeJson(WorkflowNodeTable::kTypeKey, R"(,"operator":1)"),
            "Invalid argument(s): Unknown value: 1"},
        {"table-mode-1", nodeJson(WorkflowNodeTable::kTypeKey, R"(,"readNumberMode":1)"),
            "Invalid argument(s): Unknown value: 1"},
        {"table-location", nodeJson(WorkflowNodeTable::kTypeKey, R"(,"fromOrTo":"remote")"),
            "Invalid argument(s): Unknown value: remote"},
        {"operation-operator", nodeJson(WorkflowNodeOperation::kTypeKey, R"(,"operator":"modulo")"),
            "Invalid argument(s): Unknown value: modulo"},
        {"var-operation", nodeJson(WorkflowNodeVar::kTypeKey, R"(,"operation":2)"),
            "Invalid argument(s): Unknown value: 2"},
    };
    // Reads through the base class, so the failure has to come out of the registry's path
    // unchanged to match the expected text.
    for (const auto& c : cases)
        EXPECT_EQ(failureOf([&] { SerDes::deserialize<WorkflowNode>(c.json); }), c.failure) << c.name;

    // Node kinds need their id.
    for (const char* key : {WorkflowNodeBegin::kTypeKey, WorkflowNodeEnd::kTypeKey, WorkflowNodeCondition::kTypeKey,
             WorkflowNodeLLM::kTypeKey, WorkflowNodeTable::kTypeKey}) {
        // The JSON holds the type key only, so the kind is found and the missing id is what makes
        // reading fail. The check asks just for some failure, leaving its wording free.
        const Value json = {{"typeKey", key}};
        EXPECT_NE(failureOf([&] { SerDes::deserialize<WorkflowNode>(json); }), "<no failure>") << key;
    }
}

TEST(NodeKinds, fromJson_integerBeyond64BitsReadsAsAbsent)
{
    // 2^64 - 1 would wrap around to -1, an unknown code that made the whole node, and so its workflow, unreadable.
    const std::string huge = "18446744073709551615";
    const auto table = SerDes::deserialize<WorkflowNodeTable>(
        nodeJson(WorkflowNodeTable::kTypeKey, R"(,"operator":)" + huge + R"(,"readNumberMode":)" + huge));
    // The expected values come from a node read without these fields, so the test keeps holding if
    // the defaults change; what it demands is that an oversized number acts like a missing one.
    const auto plainTable = SerDes::deserialize<WorkflowNodeTable>(nodeJson(WorkflowNodeTable::kTypeKey));
    EXPECT_EQ(table->tableOperator, plainTable->tableOperator);
    EXPECT_EQ(table->readNumberMode, plainTable->readNumberMode);
    const auto var = SerDes::deserialize<WorkflowNodeVar>(nodeJson(WorkflowNodeVar::kTypeKey, R"(,"operation":)" + huge));
    EXPECT_EQ(var->operation, SerDes::deserialize<WorkflowNodeVar>(nodeJson(WorkflowNodeVar::kTypeKey))->operation);
    // Parameters are read by their own function and need the same rule for their role.
    // 18446744073709551615 is above the signed maximum of 9223372036854775807, so it cannot be
    // taken over as a signed 64-bit number.
    const auto param = WorkflowParam::fromJson(Value::parse(R"({"name":"p","role":)" + huge + "}"));
    EXPECT_EQ(param->role, WorkflowParam::fromJson(Value::parse(R"({"name":"p"})"))->role);
}

// Damage in one part of a condition node must not cost the user the whole node. Each case spoils a
// single part of otherwise good JSON and expects the node to be read, that part replaced or
// dropped, and one note saying what happened. The first case spoils nothing and must give no
// notes.
TEST(NodeKinds, fromJson_partsThatFallBackAreNoted)
{
    // Serialized once and copied for each case, so the damage of one case cannot reach the next.
    const Value condition = SerDes::serialize(*WorkflowNode::newNode(WorkflowNodeType::ifCondition));
    struct Case {
        const char* name;
        std::function<void(Value&)> spoil;
        std::vector<std::string> notes;
    };
    const std::vector<Case> cases = {
        {"whole", [](Value&) {}, {}},
        {"input-tree",
            [](Value& n) {
                // The sub-parameter borrows the type key of its parent, so its class is found and
                // the unknown value type "date" is the one thing that fails. The note shows that
                // this resets the whole input parameter, not just the sub-parameter.
                n["inputParam"]["subParams"] = Value::array({{{"typeKey", n["inputParam"]["typeKey"]}, {"name", "a"},
                    {"valueType", "date"}}});
            },
            {"节点“判断”：输入参数无法读取（Invalid argument(s): Unknown value: date），已重置为默认参数"}},
        {"output-not-a-map", [](Value& n) { n["outputParam"] = 5; },
            {"节点“判断”：输出参数无法读取（不是 JSON 对象），已重置为默认参数"}},
        {"value-source", [](Value& n) { n["inputParam"]["valueConfig"] = Value::parse(R"({"typeKey":"nope"})"); },
            {"节点“判断”：参数“input”的取值来源无法读取（Unsupported operation: 未注册的类型: nope），已改为用户输入"}},
        {"input-slot", [](Value& n) { n["inSlot"].erase("id"); },
            {"节点“判断”：输入插槽无法读取（插槽缺少字段 \"id\"），已重建"}},
        {"out-slot-entry", [](Value& n) { n["outSlots"].push_back(3); },
            {"节点“判断”：第 2 个输出插槽不是 JSON 对象，已略去"}},
        {"branch-condition",
            [](Value& n) {
                // The note quotes the slot id, which is otherwise made anew for each node, so a
                // fixed id is set to have a text that can be compared.
                n["outSlots"][0]["expression"].erase("logicalOperator");
                n["outSlots"][0]["id"] = "s1";
            },
            {"节点“判断”：插槽 s1 的条件表达式无法读取（条件表达式缺少文本字段 \"logicalOperator\"），已去掉"}},
        {"else-slot", [](Value& n) { n["elseSlot"].erase("nodeId"); },
            {"条件节点“判断”的“否则”插槽无法读取（插槽缺少文本字段 \"nodeId\"），已重建"}},
    };
    for (const auto& c : cases) {
        Value json = condition;
        json["name"] = "判断";
        c.spoil(json);
        // Must exist before the node is read: it is not passed to the reader, but collects what is
        // noted while it is alive. Being local to the loop body, it starts empty for each case.
        ReadNotes notes;
        const auto node = SerDes::deserialize<WorkflowNodeCondition>(json);
        ASSERT_TRUE(node) << c.name;
        EXPECT_EQ(notes.notes(), c.notes) << c.name;
        // Whatever was spoiled, the node has an input slot, an else slot and at least one branch,
        // which later code can count on without checking how the node was read.
        EXPECT_TRUE(node->inSlot && node->elseSlot() && !node->outSlots.empty()) << c.name;
    }
    // Without anyone collecting, reading works the same.
    Value json = condition;
    // The collector of the last case is gone by now, so this covers a fallback that has nowhere to
    // put its note.
    json["outputParam"] = 5;
    EXPECT_TRUE(SerDes::deserialize<WorkflowNodeCondition>(json));
}

// A new condition node is ready to edit: one branch holding a single "equal" comparison, plus the
// else slot. The comparison stores the ids of two input sub-parameters, not the operands
// themselves, so removing or renumbering those parameters would break it.
TEST(WorkflowNodeCondition, newNode_hasOneEqualBranchAndAnElseSlot)
{
    auto node = WorkflowNode::make<WorkflowNodeCondition>();
    ASSERT_EQ(node->outSlots.size(), 1u);
    ASSERT_TRUE(node->elseSlot());
    EXPECT_FALSE(node->elseSlot()->expression);
    EXPECT_FALSE(node->elseSlot()->isInput);
    const auto& subs = node->inputParam()->subParams();
    ASSERT_EQ(subs.size(), 2u);
    const auto expression = node->outSlots[0]->expression;
    EXPECT_EQ(expression->logicalOperator, LogicOperator::andOp);
    ASSERT_EQ(expression->expressions.size(), 1u);
    const auto comparison = expression->expressions[0];
    EXPECT_EQ(comparison->left, subs[0]->id);
    EXPECT_EQ(comparison->operatorValue, "equal");
    EXPECT_EQ(comparison->right, subs[1]->id);
    EXPECT_EQ(subs[0]->valueConfig->valueSource(), WorkflowParamValueSource::fromNodeOutput);
    // The cast is unchecked and rests on the source kind tested just before. The left side is
    // meant for a node output but has no source node yet.
    EXPECT_FALSE(std::static_pointer_cast<WorkflowValueConfigNoteOutput>(subs[0]->valueConfig)->sourceNodeId);
    EXPECT_EQ(subs[1]->valueConfig->valueSource(), WorkflowParamValueSource::fromInput);
    EXPECT_EQ(subs[0]->name, "");
    EXPECT_EQ(subs[1]->valueType, DataType::typeString);
    // The else slot comes last, behind the branches. It is not part of outSlots, so code that
    // walks only that list misses it.
    const auto all = node->allOutSlots();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all.back(), node->elseSlot());
    EXPECT_EQ(node->componentHeight(), 140);

    // Each comparison brings its own pair of operands: the branch goes from one comparison to two,
    // and the input parameter from 2 sub-parameters to 4. The new comparison also points back to
    // the expression it was added to.
    auto added = node->newCompositeComparison(expression);
    EXPECT_EQ(expression->expressions.size(), 2u);
    EXPECT_EQ(added->expression(), expression);
    EXPECT_EQ(node->inputParam()->subParams().size(), 4u);
}

// An else slot found in the JSON keeps its id, since connections refer to slots by id. The links
// from slot to node and from expression to slot must lead to the newly read objects, not to those
// of the node that was saved.
TEST(WorkflowNodeCondition, fromJson_elseSlotKeptOrMade)
{
    auto node = WorkflowNode::make<WorkflowNodeCondition>();
    Value json = SerDes::serialize(*node);
    auto back = SerDes::deserialize<WorkflowNodeCondition>(json);
    EXPECT_EQ(back->elseSlot()->id, node->elseSlot()->id);
    EXPECT_EQ(back->elseSlot()->owner(), back);
    EXPECT_EQ(back->outSlots[0]->expression->expressions[0]->left, node->outSlots[0]->expression->expressions[0]->left);
    EXPECT_EQ(back->outSlots[0]->expression->slot(), back->outSlots[0]);

    // Without a stored else slot a new one is made. It has a different id but must carry the id of
    // the node that was read. An explicit null is treated like a missing key.
    json.erase("elseSlot");
    auto fresh = SerDes::deserialize<WorkflowNodeCondition>(json);
    ASSERT_TRUE(fresh->elseSlot());
    EXPECT_NE(fresh->elseSlot()->id, node->elseSlot()->id);
    EXPECT_EQ(fresh->elseSlot()->nodeId, fresh->id);
    json["elseSlot"] = nullptr;
    EXPECT_TRUE(SerDes::deserialize<WorkflowNodeCondition>(json)->elseSlot());
    EXPECT_EQ(fresh->outSlots.size(), 1u); // a read node gets no extra branch
}

// More than one branch may match at once, and then all their ids are returned in branch order. The
// else slot is returned only when no branch matches.
TEST(WorkflowNodeCondition, runtimeMatchingSlotIds_followsEveryMatchOrElse)
{
    auto node = WorkflowNode::make<WorkflowNodeCondition>();
    node->newOutSlot();
    node->newOutSlot();
    // Sets the outcome of a branch without running any other node. The "isTrue" operator needs
    // only the left operand, so a boolean placed there as runtime value decides the match; the
    // right operand stays unused.
    auto setBranch = [&](std::size_t i, bool match) {
        const auto comparison = node->outSlots[i]->expression->expressions[0];
        comparison->operatorValue = "isTrue";
        const auto left = node->inputParamFromId(comparison->left);
        left->valueType = DataType::typeBoolean;
        left->runtimeValue = match;
    };
    // Has to be repeated after each change of the operands and before asking for the matches. It
    // covers the else slot too, as allOutSlots includes it.
    auto evaluateAll = [&] {
        for (const auto& slot : node->allOutSlots())
            slot->evaluate();
    };
    setBranch(0, true);
    setBranch(1, false);
    setBranch(2, true);
    evaluateAll();
    EXPECT_EQ(node->runtimeMatchingSlotIds(), (std::vector<std::string> {node->outSlots[0]->id, node->outSlots[2]->id}));
    setBranch(0, false);
    setBranch(2, false);
    evaluateAll();
    EXPECT_EQ(node->runtimeMatchingSlotIds(), (std::vector<std::string> {node->elseSlot()->id}));
    // Branches 0 and 2 are still false from the step before, so the result shows that this branch
    // alone matches and keeps the else slot out.
    node->outSlots[1]->expression = nullptr; // a branch without condition always matches
    evaluateAll();
    EXPECT_EQ(node->runtimeMatchingSlotIds(), (std::vector<std::string> {node->outSlots[1]->id}));
    // Three branches give 220, which is 80 more than the 140 of a new node with its single branch.
    EXPECT_EQ(node->componentHeight(), 220);
}

// The accessors for fixed parameters find the parameter or create it with its defaults, and
// reading a node does the same for JSON that lacks it. Calling them again must not add duplicates,
// which the counts of sub-parameters check.
TEST(NodeKinds, namedSubParamsCreatedOnAccessAndOnReading)
{
    auto waiting = WorkflowNode::make<WorkflowNodeWaiting>();
    auto duration = waiting->duration();
    EXPECT_EQ(duration->name, "duration");
    EXPECT_EQ(duration->valueType, DataType::typeInteger);
    EXPECT_EQ(duration->inputValue, "1000");
    // The default exists in two forms, the typed text "1000" and the number 1000, so the node has
    // a usable duration even before its input has been resolved.
    EXPECT_EQ(duration->runtimeValue, 1000);
    EXPECT_EQ(duration->valueConfig->valueSource(), WorkflowParamValueSource::fromInput);
    EXPECT_EQ(waiting->duration(), duration);
    auto readWaiting = SerDes::deserialize<WorkflowNodeWaiting>(nodeJson(WorkflowNodeWaiting::kTypeKey));
    EXPECT_EQ(readWaiting->inputParam()->subParams().size(), 1u);
    // The text does not fit the integer type, yet it must survive saving as typed. The count
    // afterwards shows that the stored parameter was found again and no default was added next to
    // it.
    duration->inputValue = "2.7";
    auto keptWaiting = reread<WorkflowNodeWaiting>(*waiting);
    EXPECT_EQ(keptWaiting->duration()->inputValue, "2.7");
    EXPECT_EQ(keptWaiting->inputParam()->subParams().size(), 1u);

    auto readInput = SerDes::deserialize<WorkflowNodeInput>(nodeJson(WorkflowNodeInput::kTypeKey));
    // For the input node the fixed parameter sits under the output, not the input, and its value
    // is supplied at run time.
    auto value = readInput->inputValueParam();
    EXPECT_EQ(readInput->outputParam()->subParams().size(), 1u);
    EXPECT_EQ(value->name, "value");
    EXPECT_EQ(value->valueType, DataType::typeString);
    EXPECT_EQ(value->valueConfig->valueSource(), WorkflowParamValueSource::fromRuntime);
    EXPECT_TRUE(readInput->hasOutputParam());

    auto operation = SerDes::deserialize<WorkflowNodeOperation>(nodeJson(WorkflowNodeOperation::kTypeKey));
    EXPECT_EQ(operation->left()->valueType, DataType::typeNumber);
    EXPECT_EQ(operation->right()->name, "right");
    EXPECT_EQ(operation->inputParam()->subParams().size(), 2u);

    auto regex = WorkflowNode::make<WorkflowNodeRegex>();
    EXPECT_EQ(regex->source()->name, "source");
    EXPECT_EQ(regex->regex()->valueType, DataType::typeString);
    EXPECT_EQ(regex->outField()->name, "result");
    // After a rename the accessor still returns this field, also after reading. Finding it by the
    // name "result" would miss it and create a second one.
    regex->outField()->name = "price";
    EXPECT_EQ(reread<WorkflowNodeRegex>(*regex)->outField()->name, "price");

    auto var = SerDes::deserialize<WorkflowNodeVar>(nodeJson(WorkflowNodeVar::kTypeKey));
    EXPECT_EQ(var->inputParam()->name, "variables");
    // The variable node uses one and the same parameter object as input and output, so a change to
    // one shows in the other. Whether it counts as output depends on the operation: yes for a
    // read, no for a write.
    EXPECT_EQ(var->outputParam(), var->inputParam());
    EXPECT_TRUE(var->hasOutputParam());
    var->operation = VarOperation::write;
    EXPECT_FALSE(var->hasOutputParam());
}

TEST(WorkflowNodeRegex, setOutputParamValueType_byArrayAndFieldType)
{
    using T = DataType;
    struct Case {
        bool isArray;
        DataType field;
        DataType expected;
    };
    // Without the array flag the result is an object whatever the field type. With it, number,
    // integer, text and object-list fields give the matching list type, and the remaining types
    // are passed through unchanged: boolean stays boolean.
    const std::vector<Case> cases = {
        {false, T::typeString, T::typeObject},
        {false, T::typeArrayObject, T::typeObject},
        {true, T::typeNumber, T::typeArrayNumber},
        {true, T::typeInteger, T::typeArrayInteger},
        {true, T::typeString, T::typeArrayString},
        {true, T::typeArrayObject, T::typeArrayObject},
        {true, T::typeBoolean, T::typeBoolean},
        {true, T::typeObject, T::typeObject},
        {true, T::typeArrayString, T::typeArrayString},
    };
    // One node serves all cases, so each call must replace the type left by the one before.
    auto node = WorkflowNode::make<WorkflowNodeRegex>();
    for (const auto& c : cases) {
        node->setOutputParamValueType(c.isArray, c.field);
        EXPECT_EQ(node->outputParam()->valueType, c.expected) << c.isArray << DataTypes::value(c.field);
    }
}

// Two conditions have to hold together: the operator is read, and the output has at least one
// field. The field stays in place when the operator changes to write, yet the node then reports no
// output.
TEST(WorkflowNodeTable, hasOutputParam_onlyForReadWithFields)
{
    auto node = WorkflowNode::make<WorkflowNodeTable>();
    EXPECT_FALSE(node->hasOutputParam());
    node->outputParam()->addSubParam(std::make_shared<WorkflowParam>("f", DataType::typeString));
    EXPECT_TRUE(node->hasOutputParam());
    node->tableOperator = TableOperator::write;
    EXPECT_FALSE(node->hasOutputParam());
    EXPECT_STREQ(TableOperators::label(TableOperator::cursorReset), "重置游标(指向记录第一条)");
}

TEST(WorkflowNodeOperation, calculate_cases)
{
    struct Case {
        const char* name;
        NumOperator op;
        Value left;
        Value right;
        Value expected;
    };
    // Two integers stay integers except in division, which gives a decimal: 6 / 3 is 2.0. Texts
    // are trimmed and may be hexadecimal, so " 4 " times "0x10" is 4 * 16 = 64. One decimal
    // operand makes the result decimal, as in 5 - 1.5 = 3.5. Integer addition wraps at the 64-bit
    // limit.
    const std::vector<Case> cases = {
        {"decimals", NumOperator::plus, 1.0, 2.0, 3.0},
        {"integers", NumOperator::plus, 1, 2, 3},
        {"integer-texts", NumOperator::times, " 4 ", "0x10", 64},
        {"mixed", NumOperator::minus, 5, "1.5", 3.5},
        {"division-decimal", NumOperator::division, 7.0, 2.0, 3.5},
        {"division-integers", NumOperator::division, 6, 3, 2.0},
        {"wraps", NumOperator::plus, INT64_MAX, 1, INT64_MIN},
        // Beyond the 64-bit range a number is no integer: it is added as a decimal instead of wrapping to -1.
        {"unsigned-beyond-64-bits", NumOperator::plus, Value(std::uint64_t {18446744073709551615u}), 1,
            18446744073709551615.0},
    };
    for (const auto& c : cases) {
        const Value result = WorkflowNodeOperation::calculate(c.op, c.left, c.right);
        EXPECT_EQ(result, c.expected) << c.name;
        // The number type is compared as well as the value, because 2 and 2.0 are different
        // results for the nodes and texts that use them.
        EXPECT_EQ(result.type(), c.expected.type()) << c.name;
    }
    struct Failing {
        const char* name;
        NumOperator op;
        Value left;
        Value right;
        const char* failure;
    };
    // Zero is refused as a divisor in each form: integer, decimal and text. The left operand is
    // checked first, so with null on the left and "x" on the right the message names the left one.
    // Booleans do not count as numbers.
    const std::vector<Failing> failing = {
        {"divide-by-zero", NumOperator::division, 1.0, 0, "Invalid argument(s): 除数不能为0"},
        {"divide-by-decimal-zero", NumOperator::division, 1, 0.0, "Invalid argument(s): 除数不能为0"},
        {"divide-by-zero-text", NumOperator::division, 1, "0.0", "Invalid argument(s): 除数不能为0"},
        {"left-nothing-right-bad", NumOperator::plus, nullptr, "x", "Invalid argument(s): 左操作数格式错误"},
        {"left-boolean", NumOperator::plus, true, 1, "Invalid argument(s): 左操作数格式错误"},
        {"right-text", NumOperator::plus, 1, "abc", "Invalid argument(s): 右操作数格式错误"},
        {"right-list", NumOperator::plus, 1, Value::array({1}), "Invalid argument(s): 右操作数格式错误"},
    };
    for (const auto& c : failing)
        EXPECT_EQ(failureOf([&] { WorkflowNodeOperation::calculate(c.op, c.left, c.right); }), c.failure) << c.name;
}

// Merges the inputs in their order into one object. An object adds its keys one by one; a plain
// value is stored under the last part of its data path, so "output.x.b" sets "b". Later inputs win
// over earlier ones.
TEST(WorkflowNodeObjectMerge, mergeParamValues_cases)
{
    // Adds an input that has already been resolved: the path only supplies the key, and the value
    // is set directly, so no source node "n" has to exist.
    auto source = [](WorkflowNode& node, DataType type, Value value, const char* path) {
        auto param = node.newInputParam(std::make_shared<WorkflowValueConfigNoteOutput>("n", path));
        param->valueType = type;
        param->runtimeValue = std::move(value);
        return param;
    };
    const Value ab = Value::parse(R"({"a":1,"b":2})");
    {
        // The object gives a = 1 and b = 2, then the integer replaces b with 5. The integer list
        // and the null value leave no trace in the result.
        auto node = WorkflowNode::make<WorkflowNodeObjectMerge>();
        source(*node, DataType::typeObject, ab, "output");
        source(*node, DataType::typeInteger, 5, "output.x.b");
        source(*node, DataType::typeArrayInteger, Value::array({1}), "output.list");
        source(*node, DataType::typeString, nullptr, "output.skipped");
        EXPECT_EQ(node->mergeParamValues().dump(), R"({"a":1,"b":5})");
    }
    {
        // The reverse order: b is first 5 and then overwritten with 2 by the object, but keeps its
        // place at the front. A path with a single part, "flag", is itself the key.
        auto node = WorkflowNode::make<WorkflowNodeObjectMerge>();
        source(*node, DataType::typeInteger, 5, "output.b");
        source(*node, DataType::typeObject, ab, "output");
        source(*node, DataType::typeBoolean, true, "flag");
        EXPECT_EQ(node->mergeParamValues().dump(), R"({"b":2,"a":1,"flag":true})");
    }
    EXPECT_EQ(WorkflowNode::make<WorkflowNodeObjectMerge>()->mergeParamValues(), Value::object());
    {
        auto node = WorkflowNode::make<WorkflowNodeObjectMerge>();
        // A typed-in value has no data path to take a key from, and this parameter has no name
        // either, so merging fails.
        auto typed = node->newInputParam(std::make_shared<WorkflowValueConfigUserInput>());
        typed->runtimeValue = "x";
        EXPECT_EQ(failureOf([&] { node->mergeParamValues(); }), "参数名缺失");
    }
    {
        auto node = WorkflowNode::make<WorkflowNodeObjectMerge>();
        // Text that looks like an object is not parsed; a parameter declared as object must hold
        // one.
        source(*node, DataType::typeObject, "{a: 1}", "output");
        EXPECT_EQ(failureOf([&] { node->mergeParamValues(); }),
            "类型不符：需要对象，实际是文本");
    }
}

// Placeholders are replaced parameter by parameter. A parameter without a value fills in as empty
// text, so the pattern gives "x--x", whereas a placeholder that no parameter is named after stays
// as it is, as the LLM case at the end shows.
TEST(ResolveVar, fillsPlaceholdersLiterallyInOrder)
{
    auto concat = WorkflowNode::make<WorkflowNodeStringConcatenation>();
    auto a = concat->newInputParam();
    a->name = "a";
    a->runtimeValue = "x";
    concat->newInputParam()->name = "b";
    EXPECT_EQ(concat->resolveVar("{{a}}-{{b}}-{{a}}"), "x--x");
    EXPECT_EQ(concat->resolveVar(""), "");
    // First {{a}} becomes "{{b}}$1", then the step for b turns this into "2.0$1". The "$1" must
    // come through as plain text and not act as a group reference, and the decimal keeps its ".0".
    a->runtimeValue = "{{b}}$1"; // each step works on the previous result
    concat->inputParam()->subParams()[1]->runtimeValue = 2.0;
    EXPECT_EQ(concat->resolveVar("{{a}}"), "2.0$1");

    auto llm = WorkflowNode::make<WorkflowNodeLLM>();
    auto one = llm->newInputParam();
    one->name = "a";
    one->runtimeValue = 1;
    EXPECT_EQ(llm->resolveVar("{{a}} and {{b}}"), "1 and {{b}}");
}

TEST(WorkflowNodeLLM, genHTMLParsePrompt_buildsTheExtractionPrompt)
{
    auto node = WorkflowNode::make<WorkflowNodeLLM>();
    node->prompt = "old";
    // The template needs both input and output parameters. The failure must come before the prompt
    // is touched, so that the user's old text survives.
    EXPECT_EQ(failureOf([&] { node->genPromptWithTemplate(LLMTemplate::htmlParse); }), "缺少输入或输出参数");
    EXPECT_EQ(node->prompt, "old");

    auto html = node->newInputParam(std::make_shared<WorkflowValueConfigUserInput>());
    html->name = "html";
    html->description = "网页内容";
    // The descriptions matter as much as the names: the prompt lists each output field as
    // name:<description>, and the input's description becomes the heading above its content.
    for (auto [name, description] : {std::pair {"title", "标题"}, std::pair {"price", "价格"}}) {
        node->outputParam()->addSubParam(std::make_shared<WorkflowParam>(
            name, DataType::typeString, ParamOptions {.description = description,
                                            .valueConfig = std::make_shared<WorkflowValueConfigRuntime>()}));
    }
    node->genPromptWithTemplate(LLMTemplate::htmlParse);
    // The input goes in as the placeholder {{html}}, not as its value, and is left for the later
    // placeholder step to fill.
    EXPECT_EQ(node->prompt, "网页内容:\n{{html}}\n\n根据上面的内容说明，提取以下数据，以json格式输出:\ntitle:<标题>\nprice:<价格>\n");
    EXPECT_STREQ(LLMTemplates::label(LLMTemplates::fromValue(0)), "HTML内容分析");
}
