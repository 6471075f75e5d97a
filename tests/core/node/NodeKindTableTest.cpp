/*
 * Pins the table of node kinds to the values that saved workflows depend on. Stored values, labels
 * and type keys are written out here a second time, so a change in the table shows up as a
 * difference. The tests then check the lookups in both directions, the content of the add menu,
 * and that a new node of each kind survives being written to JSON and read back.
 */
#include "node/NodeKinds.h"
#include "node/WorkflowNodePlugin.h"
#include "plugin/WorkflowPluginManager.h"
#include "plugin/browser/BrowserMethodNavigator.h"
#include "plugin/browser/BrowserPlugin.h"
#include "plugin/http/WebapiMethod.h"
#include "plugin/http/WebapiPlugin.h"
#include "serialization/SerDes.h"
#include "support/TestSupport.h"
#include "workflow/element/WorkflowNode.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <typeinfo>
#include <vector>

using namespace tarnis;

namespace {

// What task files hold for each kind: these never change, or stored workflows stop reading.
struct StoredKind {
    WorkflowNodeType type;
    std::string value;
    std::string label;
    std::string typeKey;
};

// The order counts as well: entry i must equal entry i of WorkflowNodeTypes::all().
const std::vector<StoredKind> kStored = {
    {WorkflowNodeType::start, "start", "开始", "480a41ad-e6e7-4706-8a8f-47593935095a"},
    {WorkflowNodeType::end, "end", "结束", "7c4acab4-ad0f-42fb-812f-d0191f964518"},
    {WorkflowNodeType::plugin, "plugin", "插件", "c17e4b8c-e065-4f0a-aebf-50b643b9b470"},
    {WorkflowNodeType::browser, "browser", "浏览器", "0da8ad53-de98-440e-b035-ae378bd80d47"},
    {WorkflowNodeType::table, "table", "数据表", "719fd4d4-35fc-4078-b25b-bcd4f5e1184f"},
    {WorkflowNodeType::varOperation, "var_operation", "变量", "05b6be14-dc8b-443c-8ea2-1467e7b2f9a3"},
    {WorkflowNodeType::ifCondition, "ifCondition", "IF条件", "9e1ebe77-2f68-4f3d-93df-9a74ec63ccb8"},
    {WorkflowNodeType::objectMerge, "object_merge", "对象合并", "a3de2f8d-dd65-455c-b81c-db91118025cc"},
    {WorkflowNodeType::strConcatenation, "str_concatenation", "字符串拼接", "7942dc48-d7a3-41f5-b4e7-4c184de5aa77"},
    {WorkflowNodeType::numOperation, "num_operation", "数字运算", "eeb99ab4-b931-4d89-8b5d-1c5c0b4f2f04"},
    {WorkflowNodeType::llm, "llm", "大模型", "17fbd1a4-75b8-4f58-9bca-5ffd0d1cfeec"},
    {WorkflowNodeType::userInput, "user_input", "用户输入", "637706e9-0c5b-4b30-8d69-b0b2f1889f15"},
    {WorkflowNodeType::regex, "regex", "正则表达式提取", "d0a6005d-e109-4143-bfc8-1e4e4f1a59bf"},
    {WorkflowNodeType::waiting, "waiting", "等待", "7c9d17eb-c372-48e4-8075-dc990e7831c9"},
};

// Parameters made without a value source read back with a user-input source.
std::string withInputSources(std::string json)
{
    const std::string none = R"("valueConfig":null)";
    const std::string input = R"("valueConfig":{"typeKey":"20045b9c-1ca4-410c-a534-cb9ed677c85d","valueSource":"input"})";
    // The match is on exact text, so it relies on a dump without spaces. The search resumes behind
    // the inserted text, and a document without the null entry comes back unchanged.
    for (auto at = json.find(none); at != std::string::npos; at = json.find(none, at + input.size()))
        json.replace(at, none.size(), input);
    return json;
}

} // namespace

TEST(NodeKindTable, everyKindHasItsStoredValueLabelAndTypeKey)
{
    ASSERT_EQ(nodeKinds().size(), kStored.size());
    ASSERT_EQ(WorkflowNodeTypes::all().size(), kStored.size());
    // Holds row addresses, not contents: if two types led to the same row, the second insert would
    // report false.
    std::set<const NodeKind*> rows;
    for (std::size_t i = 0; i < kStored.size(); ++i) {
        const StoredKind& stored = kStored[i];
        const NodeKind& kind = nodeKind(stored.type);
        EXPECT_TRUE(rows.insert(&kind).second) << stored.value;
        EXPECT_EQ(kind.type, stored.type) << stored.value;
        EXPECT_EQ(WorkflowNodeTypes::all()[i], stored.type) << stored.value;
        EXPECT_EQ(kind.value, stored.value);
        EXPECT_EQ(WorkflowNodeTypes::value(stored.type), stored.value);
        EXPECT_EQ(WorkflowNodeTypes::label(stored.type), stored.label) << stored.value;
        EXPECT_EQ(WorkflowNodeTypes::classTypeKey(stored.type), stored.typeKey) << stored.value;
        EXPECT_EQ(WorkflowNodeTypes::fromValue(stored.value), stored.type) << stored.value;
        // Both functions are called without a check elsewhere in these tests, so an empty one has
        // to stop the test here.
        ASSERT_TRUE(kind.make && kind.fromJson) << stored.value;
        EXPECT_TRUE(SerDes::isRegistered(stored.typeKey)) << stored.value;
    }
    // The lookup is case-sensitive: the stored value is "ifCondition", with a capital C.
    EXPECT_THROW(WorkflowNodeTypes::fromValue("ifcondition"), ArgumentError);
    // The cast makes a type value that has no row, and making a node from it must throw.
    EXPECT_THROW(WorkflowNode::newNode(static_cast<WorkflowNodeType>(kStored.size())), UnsupportedError);
}

TEST(NodeKindTable, addMenuOffersEveryKindButBeginWithEndLast)
{
    // Here the end node comes last, although it is second in the stored order, and the begin node
    // is left out.
    const std::vector<WorkflowNodeType> expected = {WorkflowNodeType::plugin, WorkflowNodeType::browser,
        WorkflowNodeType::table, WorkflowNodeType::varOperation, WorkflowNodeType::ifCondition,
        WorkflowNodeType::objectMerge, WorkflowNodeType::strConcatenation, WorkflowNodeType::numOperation,
        WorkflowNodeType::llm, WorkflowNodeType::userInput, WorkflowNodeType::regex, WorkflowNodeType::waiting,
        WorkflowNodeType::end};
    const auto addable = WorkflowNodeTypes::addable();
    EXPECT_EQ(std::vector<WorkflowNodeType>(addable.begin(), addable.end()), expected);
    // The flag in the row has to agree with the menu: it is false for the begin node alone.
    for (const NodeKind& kind : nodeKinds())
        EXPECT_EQ(kind.addable, kind.type != WorkflowNodeType::start) << kind.value;
}

TEST(NodeKindTable, everyKindsNewNodeRoundTripsThroughJson)
{
    // A plugin node is stored once the add menu has bound it to a method: unbound, it does not read back.
    test::TempAppDir appDir;
    auto plugin = std::make_shared<WebapiPlugin>();
    plugin->setName("服务");
    auto method = std::make_shared<WebapiMethod>(plugin->id(), "查询", std::nullopt, "method-1");
    plugin->addMethod(method);
    WorkflowPluginManager::instance().addPlugin(plugin);
    // The plugin manager is shared by the process, and a failed ASSERT leaves the test early, so
    // the removal is tied to a destructor. Removing is a task that has to be run to its end. The
    // temporary directory is declared earlier and therefore still exists at that point.
    struct Removal {
        std::shared_ptr<WebapiPlugin> plugin;
        ~Removal() { test::runTask(WorkflowPluginManager::instance().removePlugin(plugin)); }
    } removal{plugin};
    // Plugin and browser nodes share the class the cast names but need different methods: the
    // first takes the one registered above, the second a built-in browser method. Other kinds are
    // left as made.
    auto bind = [&](WorkflowNode& node) {
        if (node.type() == WorkflowNodeType::plugin)
            static_cast<WorkflowNodePlugin&>(node).attachPluginMethod(method->id(), plugin->id());
        else if (node.type() == WorkflowNodeType::browser)
            static_cast<WorkflowNodePlugin&>(node).attachPluginMethod(
                std::string(BrowserMethodNavigator::kId), std::string(BrowserPlugin::kId));
    };

    std::set<std::string> typeKeys;
    for (const NodeKind& kind : nodeKinds()) {
        const auto node = kind.make();
        ASSERT_TRUE(node) << kind.value;
        // Binding has to come before serializing, since the JSON must already carry the method.
        bind(*node);
        EXPECT_EQ(node->type(), kind.type) << kind.value;
        EXPECT_EQ(node->typeKey(), kind.typeKey) << kind.value;
        // Two kinds with one key would make the registry read one of them back as the other.
        EXPECT_TRUE(typeKeys.insert(kind.typeKey).second) << "type key used twice: " << kind.value;

        const Value json = SerDes::serialize(*node);
        EXPECT_EQ(json["type"], kind.value);
        // Through the type registry, and through the row's own reader.
        for (const auto& back : {SerDes::deserialize<WorkflowNode>(json), kind.fromJson(json)}) {
            ASSERT_TRUE(back) << kind.value;
            // Compares the concrete classes behind the base pointers, which the type value alone
            // would not prove.
            EXPECT_EQ(typeid(*back), typeid(*node)) << kind.value;
            EXPECT_EQ(back->type(), kind.type) << kind.value;
            // The expected side is the first JSON with its null sources replaced, because reading
            // fills those in. Apart from that the two texts must agree character for character.
            EXPECT_EQ(SerDes::serialize(*back).dump(), withInputSources(json.dump())) << kind.value;
        }
    }
}
