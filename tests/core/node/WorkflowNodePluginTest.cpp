/*
 * Checks how a plugin node mirrors a web API method: which parameters it copies, how it follows
 * later changes, how it is stored as JSON, and how it calls the method. SetUp registers one plugin
 * with one method in the shared WorkflowPluginManager, and nodes are attached to them by id, so a
 * test that edits plugin or method edits the registered objects. refreshMethod then brings the
 * node's parameter copies up to date. TearDown removes the plugin again, because the manager
 * outlives each test.
 */
#include "core/engine/EngineFixture.h"
#include "node/WorkflowNodePlugin.h"
#include "plugin/WorkflowPluginManager.h"
#include "plugin/http/WebapiPlugin.h"
#include "serialization/SerDes.h"
#include "support/LoopbackServer.h"
#include "support/TestSupport.h"
#include "workflow/param/WorkflowValueConfigNoteOutput.h"

#include <gtest/gtest.h>

using namespace tarnis;
using tarnis::test::runTask;

namespace {

// Gives the failure text, or "<no failure>" when the action returns normally, so a call that
// wrongly succeeds fails the comparison instead of passing unnoticed.
std::string failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& error) {
        return failureText(error);
    }
    return "<no failure>";
}

std::vector<std::string> namesOf(const WorkflowParam& root)
{
    std::vector<std::string> names;
    for (const auto& param : root.subParams())
        names.push_back(param->name + ":" + DataTypes::value(param->valueType));
    return names;
}

class WorkflowNodePluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plugin = std::make_shared<WebapiPlugin>();
        plugin->setName("服务");
        plugin->url = "http://127.0.0.1:1";
        plugin->authParamName = "X-Key";
        plugin->setAuthParamValue(std::string("token-1234"));
        method = std::make_shared<WebapiMethod>(plugin->id(), "查询", std::nullopt, "method-1");
        method->url = "/q";
        method->requestMethod = ApiRequestMethod::post;
        addInput("city", DataType::typeString, WebParamLocation::body);
        // A closed parameter: nodes do not copy it until a test sets open to true and refreshes.
        addInput("hidden", DataType::typeString, WebParamLocation::body)->open = false;
        method->outputParam->addSubParam(std::make_shared<WorkflowParam>("temp", DataType::typeNumber));
        plugin->addMethod(method);
        WorkflowPluginManager::instance().addPlugin(plugin);
    }

    void TearDown() override { runTask(WorkflowPluginManager::instance().removePlugin(plugin)); }

    WebapiMethodParamPtr addInput(const std::string& name, DataType type, WebParamLocation location)
    {
        auto param = std::make_shared<WebapiMethodParam>(location, name, type, ParamOptions{}, false);
        method->inputParam->addSubParam(param);
        return param;
    }

    std::shared_ptr<WorkflowNodePlugin> attachedNode()
    {
        auto node = WorkflowNode::make<WorkflowNodePlugin>();
        node->attachPluginMethod(method->id(), plugin->id());
        return node;
    }

    // Declared first, so it is created before the plugin and method and destroyed after them.
    test::TempAppDir appDir;
    std::shared_ptr<WebapiPlugin> plugin;
    std::shared_ptr<WebapiMethod> method;
};

} // namespace

TEST_F(WorkflowNodePluginTest, attach_copiesOpenParamsAndVersion)
{
    method->versionCode = 4;
    auto node = attachedNode();
    EXPECT_EQ(namesOf(*node->inputParam()), (std::vector<std::string>{"city:string"}));
    EXPECT_EQ(namesOf(*node->outputParam()), (std::vector<std::string>{"temp:number"}));
    // The copy must keep the derived type, since that is what carries the location.
    EXPECT_TRUE(std::dynamic_pointer_cast<WebapiMethodParam>(node->inputParam()->subParams()[0]));
    // The node holds copies: the method's own parameters stay untouched.
    EXPECT_NE(node->inputParam()->subParams()[0], method->inputs()[0]);
    EXPECT_EQ(node->methodVersionCode, 4);
    EXPECT_FALSE(node->isPluginMethodOld());
    // Raising the method's version code from 4 makes the node's stored 4 outdated; refreshMethod
    // brings the two together again.
    method->incVersionCode();
    EXPECT_TRUE(node->isPluginMethodOld());
    node->refreshMethod();
    EXPECT_FALSE(node->isPluginMethodOld());
}

TEST_F(WorkflowNodePluginTest, refresh_followsMethodChangesKeepingSourcesAndValues)
{
    auto node = attachedNode();
    auto city = node->inputParam()->subParamByName("city");
    // These two settings belong to the node, not to the method, and must survive the refresh below
    // while type and location follow the method.
    city->valueConfig = std::make_shared<WorkflowValueConfigNoteOutput>("node-0", "output.name");
    city->inputValue = "typed";

    method->inputs()[0]->valueType = DataType::typeInteger;
    std::dynamic_pointer_cast<WebapiMethodParam>(method->inputs()[0])->location = WebParamLocation::query;
    method->inputs()[1]->open = true;
    addInput("added", DataType::typeBoolean, WebParamLocation::header);
    method->outputParam->clearSubParams();
    node->refreshMethod();

    EXPECT_EQ(namesOf(*node->inputParam()),
        (std::vector<std::string>{"city:integer", "hidden:string", "added:boolean"}));
    auto refreshed = std::dynamic_pointer_cast<WebapiMethodParam>(node->inputParam()->subParamByName("city"));
    ASSERT_TRUE(refreshed);
    // The parameter is updated in place, so a pointer taken before the refresh still refers to the
    // node's parameter.
    EXPECT_EQ(refreshed, city);
    EXPECT_TRUE(refreshed->valueConfig->isNodeOutput());
    EXPECT_EQ(refreshed->inputValue, "typed");
    EXPECT_EQ(refreshed->location, WebParamLocation::query);
    EXPECT_TRUE(node->outputParam()->subParams().empty());

    // Closing city and removing index 2, the parameter "added", leaves only "hidden", so a refresh
    // also drops what the method no longer offers.
    method->inputs()[0]->open = false;
    method->removeInputParam(*method->inputs()[2]);
    node->refreshMethod();
    EXPECT_EQ(namesOf(*node->inputParam()), (std::vector<std::string>{"hidden:string"}));
}

TEST_F(WorkflowNodePluginTest, json_roundTripsThroughRegistry)
{
    auto node = attachedNode();
    node->inputParam()->subParamByName("city")->inputValue = "杭州";
    const Value json = SerDes::serialize(*node);
    EXPECT_EQ(json["pluginId"], plugin->id());
    EXPECT_EQ(json["pluginMethodId"], "method-1");
    auto last = json.end();
    --last;
    EXPECT_EQ(last.key(), "pluginMethodId");

    // Reading as the base WorkflowNode leaves it to the stored data to pick the derived class; the
    // cast checks that choice.
    auto back = std::dynamic_pointer_cast<WorkflowNodePlugin>(SerDes::deserialize<WorkflowNode>(json));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->type(), WorkflowNodeType::plugin);
    EXPECT_EQ(back->plugin(), plugin);
    EXPECT_EQ(back->inputParam()->subParamByName("city")->inputValue, "杭州");
    // Once read, a node writes what it read.
    const auto again = SerDes::deserialize<WorkflowNode>(SerDes::serialize(*back));
    EXPECT_EQ(again->toJson().dump(), back->toJson().dump());
}

TEST_F(WorkflowNodePluginTest, fromJson_failsWhenIdsDoNotResolve)
{
    auto node = attachedNode();
    Value json = SerDes::serialize(*node);
    // Only the method id is wrong here. Below, both ids are wrong and the plugin failure is the
    // one reported, so the plugin is looked up first.
    json["pluginMethodId"] = "gone";
    EXPECT_EQ(failureOf([&] { SerDes::deserialize<WorkflowNode>(json); }), "未找到插件方法");
    json["pluginId"] = "gone";
    EXPECT_EQ(failureOf([&] { SerDes::deserialize<WorkflowNode>(json); }), "未找到插件");

    auto unattached = WorkflowNode::make<WorkflowNodePlugin>();
    const Value written = SerDes::serialize(*unattached);
    // An unattached node can be written, with an empty plugin id and a null method id, but it
    // cannot be read back.
    EXPECT_EQ(written["pluginId"], "");
    EXPECT_EQ(written["pluginMethodId"], nullptr);
    EXPECT_EQ(failureOf([&] { SerDes::deserialize<WorkflowNode>(written); }), "未找到插件");
}

TEST_F(WorkflowNodePluginTest, processParams_intoScalarRootFails)
{
    WorkflowParam root("root", DataType::typeString);
    EXPECT_EQ(failureOf([&] { WorkflowNodePlugin::processParams(method->inputs(), root); }),
        "Exception: 该数据类型不可包含下级参数");
}

TEST_F(WorkflowNodePluginTest, actions_addUpdateAndDetail)
{
    // The comparison covers order as well: update and pluginDetail come after the four other
    // actions.
    EXPECT_EQ(attachedNode()->actions(),
        (std::vector<NodeAction>{NodeAction::run, NodeAction::runTo, NodeAction::setBreakpoint, NodeAction::deleteNode,
            NodeAction::update, NodeAction::pluginDetail}));
}

TEST_F(WorkflowNodePluginTest, childExecute_callsMethodWithNodeInputs)
{
    test::LoopbackServer server;
    server.handleAll([](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"temp": 21.5})", "application/json");
    });
    server.start();
    // The registered plugin is this same object, so the new address reaches the node without
    // registering again.
    plugin->url = server.url();
    auto node = attachedNode();
    node->inputParam()->subParamByName("city")->runtimeValue = "杭州";

    test::EngineFixture f; // registers a run context for the node's output
    runTask(node->childExecute());
    EXPECT_EQ(f.output(node), Value::parse(R"({"temp": 21.5})"));
    // Both sides are parsed, so spacing does not matter. The closed "hidden" parameter is absent
    // from the body.
    EXPECT_EQ(Value::parse(server.lastRequest().body), Value::parse(R"({"city": "杭州"})"));
    EXPECT_EQ(server.lastRequest().header("X-Key"), "token-1234");

    auto unattached = WorkflowNode::make<WorkflowNodePlugin>();
    EXPECT_EQ(failureOf([&] { runTask(unattached->childExecute()); }), "插件或方法未配置");
}
