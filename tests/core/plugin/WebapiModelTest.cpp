/*
 * Checks the data model behind web API plugins: methods, their parameters, the plugins that hold
 * them, and the merging of parameters before a call. Most method tests start from sampleMethod,
 * change one thing and compare the result, so its contents are part of what they expect. Errors
 * are compared as text through failureOf, and validationOf does the same for the asynchronous
 * validate(). Several tests use pointer comparisons or casts to tell shared objects from copies
 * and derived classes from their base.
 */
#include "common/Failure.h"
#include "plugin/PluginExecutor.h"
#include "plugin/http/WebapiMethod.h"
#include "plugin/http/WebapiMethodParam.h"
#include "plugin/http/WebapiPlugin.h"
#include "serialization/SerDes.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tarnis;
using tarnis::test::runTask;

namespace {

// Catches whatever derives from std::exception and returns its failureText. The marker returned
// otherwise makes a missing exception show up as a mismatch in the comparison.
template <class Action>
std::string failureOf(Action&& action)
{
    try {
        action();
    } catch (const std::exception& error) {
        return failureText(error);
    }
    return "<no failure>";
}

// The task's bool is dropped, so this suits only checks that expect an exception; success is
// tested by looking at the result of runTask directly.
std::string validationOf(QCoro::Task<bool> task)
{
    return failureOf([&] { runTask(std::move(task)); });
}

// Builds new objects on each call, so a test may change them freely. The ids are fixed instead of
// generated. The input q has a default but no runtime value, which the validation tests depend on,
// and the output total serves as the old content to be replaced or kept.
std::shared_ptr<WebapiMethod> sampleMethod()
{
    auto method = std::make_shared<WebapiMethod>("plugin-1", "search", "finds things", "method-1");
    method->url = "/search";
    method->requestMethod = ApiRequestMethod::get;
    method->contentType = HttpRequestContentType::formUrlencoded;
    method->inputParam->addSubParam(std::make_shared<WebapiMethodParam>(WebParamLocation::query, "q",
        DataType::typeString, ParamOptions{.id = "param-1", .defaultValue = "cats"}));
    method->outputParam->addSubParam(
        std::make_shared<WorkflowParam>("total", DataType::typeInteger, ParamOptions{.id = "param-2"}));
    return method;
}

} // namespace

TEST(WebapiMethod, toJson_writesKeysInOrder)
{
    const Value json = sampleMethod()->toJson();
    std::vector<std::string> keys;
    // Collects the keys in iteration order, so a key that moves fails the test just as a missing
    // one does.
    for (const auto& [key, value] : json.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"typeKey", "id", "pluginId", "name", "description", "versionCode",
                        "inputParams", "outputParams", "url", "requestMethod", "contentType"}));
    EXPECT_EQ(json["typeKey"], WebapiMethod::kTypeKey);
    // The request method is stored as a number, while the content type is stored as its MIME text.
    EXPECT_EQ(json["requestMethod"], 1);
    EXPECT_EQ(json["contentType"], "application/x-www-form-urlencoded");
    const Value& input = json["inputParams"][0];
    EXPECT_EQ(input["typeKey"], WebapiMethodParam::kTypeKey);
    EXPECT_EQ(input["location"], "QUERY");
    EXPECT_EQ(input["must"], true);
    // end() points past the last entry, so it is stepped back once to reach the final key.
    auto last = input.end();
    --last;
    EXPECT_EQ(last.key(), "must");
}

TEST(WebapiMethod, readBack_keepsClassesValuesAndIds)
{
    // Read once, as a method loaded from its plugin file is.
    const auto original = sampleMethod()->duplicate();
    // duplicate() returns a more general type; the cast succeeds only if the copy really is a
    // WebapiMethod. The parameter below is checked in the same way.
    const auto copy = std::dynamic_pointer_cast<WebapiMethod>(original->duplicate());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->requestMethod, ApiRequestMethod::get);
    EXPECT_EQ(copy->contentType, HttpRequestContentType::formUrlencoded);
    auto param = std::dynamic_pointer_cast<WebapiMethodParam>(copy->inputs().at(0));
    ASSERT_TRUE(param);
    EXPECT_EQ(param->location, WebParamLocation::query);
    EXPECT_TRUE(param->must);
    EXPECT_EQ(param->defaultValue, "cats");
    // Unchanged copies compare equal, so an editor left without changes does not raise the version.
    EXPECT_TRUE(copy->isSameValue(*original));
    // Shows that the comparison does notice a change and does not simply hold for each pair.
    copy->name = "other";
    EXPECT_FALSE(copy->isSameValue(*original));
}

TEST(WebapiMethod, fromJson_missingKeysTakeDefaults)
{
    // Only the name is given. The ids are filled with 36 characters, the length of a UUID in text
    // form. A version missing from the JSON reads as 0, whereas a newly constructed method starts
    // at 1.
    const auto method = WebapiMethod::fromJson(Value::parse(R"({"name": "m"})"));
    EXPECT_EQ(method->requestMethod, ApiRequestMethod::post);
    EXPECT_EQ(method->contentType, HttpRequestContentType::json);
    EXPECT_EQ(method->versionCode, 0);
    EXPECT_EQ(method->id().size(), 36u);
    EXPECT_EQ(method->pluginId.size(), 36u);
    EXPECT_EQ(WebapiMethod("p").versionCode, 1);

    // A missing key takes the default, but a value that is present and unknown is an error.
    EXPECT_EQ(failureOf([] { WebapiMethod::fromJson(Value::parse(R"({"requestMethod": 7})")); }),
        "Invalid argument(s): Unknown value: 7");
    EXPECT_EQ(failureOf([] { WebapiMethod::fromJson(Value::parse(R"({"contentType": "text/xml"})")); }),
        "Invalid argument(s): Unknown value: text/xml");
}

TEST(WebapiMethodParam, fromJson_mustFalseWhenMissingAndRoleNormal)
{
    // The stored role 2 is ignored by this class and comes out as normal. The text "5" is
    // converted to the number 5 because the value type is integer.
    const auto param = WebapiMethodParam::fromJson(
        Value::parse(R"({"name": "p", "valueType": "integer", "role": 2, "runtimeValue": "5"})"));
    EXPECT_FALSE(param->must);
    EXPECT_EQ(param->role, OutputParamRole::normal);
    EXPECT_EQ(param->location, WebParamLocation::body);
    EXPECT_EQ(param->runtimeValue, 5);
    // The constructor sets must to true, unlike reading JSON that lacks the key, which gives
    // false.
    EXPECT_TRUE(WebapiMethodParam(WebParamLocation::body, "n", DataType::typeString).must);

    // Here typeKey selects the class to create, and that class does honour role 2 as currentPage.
    // The cast proves that the derived type was built although the call asks for the base.
    const auto webapi = SerDes::deserialize<WorkflowParam>(Value::parse(
        R"({"typeKey": "b0e15d9e-64ae-4d98-b3dc-b37af5476e5c", "name": "w", "role": 2, "location": "HEADER"})"));
    auto typed = std::dynamic_pointer_cast<WorkflowParamWebapi>(webapi);
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->location, WebParamLocation::header);
    EXPECT_EQ(typed->role, OutputParamRole::currentPage);
}

TEST(WebapiMethod, validate_checksPathParamsThenName)
{
    // Each step mends the problem just reported so that the next check is reached. With the path
    // empty and q unset, only the path is reported, so the order of the checks matters.
    auto method = sampleMethod();
    method->url = "";
    EXPECT_EQ(validationOf(method->validate()), "请输入路径");
    method->url = "/x";
    // The default "cats" does not satisfy the check; q must have a runtime value.
    EXPECT_EQ(validationOf(method->validate()), "参数必填:q");
    method->inputs().at(0)->runtimeValue = "dogs";
    method->name = std::nullopt;
    EXPECT_EQ(validationOf(method->validate()), "名称必须输入");
    method->name = "ok";
    EXPECT_TRUE(runTask(method->validate()));
}

TEST(WebapiMethod, constructOutputParams_buildsTreeFromSample)
{
    struct Case {
        const char* name;
        const char* raw;
        const char* expected; // name:type of each parameter, children in brackets
    };
    // Types come from the sample values: null and an empty array have nothing to go by and become
    // string and array_string. For a list only the first element counts, so {"other": 2} leaves no
    // trace. A list of objects at the top level yields the keys of its first object.
    const Case cases[] = {
        {"object with list of objects", R"({"a": 1, "b": [{"c": "x"}]})", "a:integer b:array_object[c:string]"},
        {"scalars", R"({"f": 1.5, "t": true, "n": null, "s": "x"})", "f:number t:string n:string s:string"},
        {"arrays by first element", R"({"i": [1], "d": [0.5], "s": ["x"], "e": []})",
            "i:array_integer d:array_number s:array_string e:array_string"},
        {"list of objects gives keys of first", R"([{"k": {"z": 1}}, {"other": 2}])", "k:object[z:integer]"},
        {"list of integers gives nothing", "[1, 2]", ""},
        {"scalar gives nothing", "\"text\"", ""},
    };
    // Held in a std::function because the lambda calls itself for nested parameters, which an auto
    // variable would not allow. The first case gives a:integer, then b:array_object with its child
    // c:string in brackets.
    std::function<std::string(const WorkflowParam&)> describe = [&](const WorkflowParam& param) {
        std::string text = param.name + ":" + DataTypes::value(param.valueType);
        if (!param.subParams().empty()) {
            text += "[";
            for (std::size_t i = 0; i < param.subParams().size(); ++i)
                text += (i ? " " : "") + describe(*param.subParams()[i]);
            text += "]";
        }
        return text;
    };
    for (const auto& c : cases) {
        auto method = sampleMethod();
        // The sample's own output total is replaced even when nothing can be derived: for [1, 2]
        // the expected shape is empty.
        method->constructOutputParams(Value::parse(c.raw));
        std::string shape;
        for (std::size_t i = 0; i < method->outputs().size(); ++i)
            shape += (i ? " " : "") + describe(*method->outputs()[i]);
        EXPECT_EQ(shape, c.expected) << c.name;
    }
}

TEST(WebapiMethod, constructOutputParams_unsupportedArrayKeepsOutputs)
{
    for (const char* raw : {R"({"a": [true]})", R"({"a": [null]})", R"({"a": [[1]]})"}) {
        auto method = sampleMethod();
        EXPECT_EQ(failureOf([&] { method->constructOutputParams(Value::parse(raw)); }),
            "Unsupported array type in rawData")
            << raw;
        // The exception must leave the old output in place, so a bad sample cannot cost the user
        // the existing definition.
        ASSERT_EQ(method->outputs().size(), 1u);
        EXPECT_EQ(method->outputs()[0]->name, "total");
    }
}

TEST(WebapiMethod, copyTo_replacesContentAndVersionButNotIdentity)
{
    auto source = sampleMethod();
    source->versionCode = 7;
    WebapiMethod target("plugin-2", "old", std::nullopt, "method-2");
    // Gives the target an input of its own, so that the single input found at the end proves
    // replacement and not appending.
    target.newInputParam();
    target.copyTo(target); // copying onto itself changes nothing
    source->copyTo(target);
    EXPECT_EQ(target.id(), "method-2");
    EXPECT_EQ(target.pluginId, "plugin-2");
    EXPECT_EQ(target.name, "search");
    EXPECT_EQ(target.url, "/search");
    EXPECT_EQ(target.requestMethod, ApiRequestMethod::get);
    EXPECT_EQ(target.contentType, HttpRequestContentType::formUrlencoded);
    EXPECT_EQ(target.versionCode, 7);
    ASSERT_EQ(target.inputs().size(), 1u);
    EXPECT_EQ(target.inputs()[0]->name, "q");
    // Different addresses show that parameters are copied, so later edits to the target do not
    // reach the source.
    EXPECT_NE(target.inputs()[0].get(), source->inputs()[0].get());
    ASSERT_EQ(target.outputs().size(), 1u);
}

TEST(WebapiPlugin, fromJson_missingAuthKeysTakeDefaults)
{
    const auto plugin = WebapiPlugin::fromJson(Value::parse(R"({"id": "p1", "name": "n", "methods": [
        {"typeKey": "55f7ae48-dd37-4407-a896-8dc24127c13f", "name": "read directly as web API method"}]})"));
    EXPECT_EQ(plugin->authType, WebapiAuthType::token);
    EXPECT_EQ(plugin->authParamLocation, WebParamLocation::header);
    EXPECT_EQ(plugin->type, PluginType::webapi);
    ASSERT_EQ(plugin->methods.size(), 1u);
    // The typeKey inside the methods list has to lead to the derived class, not to a plain
    // PluginMethod.
    EXPECT_TRUE(std::dynamic_pointer_cast<WebapiMethod>(plugin->methods[0]));
    EXPECT_EQ(failureOf([] { WebapiPlugin::fromJson(Value::parse(R"({"authParamLocation": "COOKIE"})")); }),
        "Invalid argument(s): Unknown value: COOKIE");
}

TEST(WebapiPlugin, copyAndCopyTo_leaveMethodsAlone)
{
    WebapiPlugin plugin("p1");
    plugin.setName("name");
    plugin.url = "http://x";
    plugin.header.push_back({"A", "1"});
    plugin.authParamName = "key";
    plugin.setAuthParamValue("token-value");
    plugin.addMethod(sampleMethod());

    // The copy keeps the plugin's id and settings but starts without methods.
    const auto copy = plugin.copy();
    EXPECT_EQ(copy->id(), "p1");
    EXPECT_TRUE(copy->methods.empty());
    EXPECT_EQ(copy->authParamValue(), "token-value");
    copy->url = "http://y";
    // The header list is separate too: changing the copy to "2" leaves "1" in the plugin until
    // copyTo writes it back.
    copy->header[0].value = "2";
    EXPECT_EQ(plugin.header[0].value, "1");

    copy->copyTo(plugin);
    EXPECT_EQ(plugin.url, "http://y");
    EXPECT_EQ(plugin.header[0].value, "2");
    // The copy has no methods, yet writing it back must not empty the plugin's list.
    EXPECT_EQ(plugin.methods.size(), 1u);
}

TEST(WebapiPlugin, validate_checksAddressNameAndMethods)
{
    WebapiPlugin plugin;
    EXPECT_EQ(validationOf(plugin.validate()), "插件地址必须提供");
    plugin.url = "http://x";
    EXPECT_EQ(validationOf(plugin.validate()), "插件名称必须填写");
    plugin.setName("n");
    auto method = sampleMethod();
    method->url = std::nullopt;
    // The plugin holds the same object as the local pointer, so the corrections made to method
    // below take effect in the plugin.
    plugin.addMethod(method);
    // An error found in a method is passed on with its own text, and only after the address and
    // name have been accepted.
    EXPECT_EQ(validationOf(plugin.validate()), "请输入路径");
    method->url = "/ok";
    method->inputs()[0]->runtimeValue = "v";
    EXPECT_TRUE(runTask(plugin.validate()));
}

TEST(WorkflowPlugin, addMethod_replacesSameNameAndFindsById)
{
    WorkflowPlugin plugin;
    plugin.addMethod(std::make_shared<PluginMethod>("x", "same", std::nullopt, "m1"));
    plugin.addMethod(std::make_shared<PluginMethod>("x", "other", std::nullopt, "m2"));
    // Same name as m1, so m3 takes over its slot at index 0 instead of being appended, and m1 can
    // no longer be found by id.
    plugin.addMethod(std::make_shared<PluginMethod>("x", "same", std::nullopt, "m3"));
    ASSERT_EQ(plugin.methods.size(), 2u);
    EXPECT_EQ(plugin.methods[0]->id(), "m3");
    EXPECT_EQ(plugin.getMethodWithId("m2"), plugin.methods[1]);
    EXPECT_EQ(plugin.getMethodWithId("m1"), nullptr);
    // The methods were created with the plugin id "x"; this call gives them the id of the plugin
    // that holds them.
    plugin.buildMethodRelationship();
    EXPECT_EQ(plugin.methods[1]->pluginId, plugin.id());
}

TEST(PluginMethod, outputAndResolveParams)
{
    PluginMethod method("p", "m");
    // With no output defined yet, output() falls back to the root parameter; once one is added it
    // returns that one.
    EXPECT_EQ(method.output(), method.outputParam);
    EXPECT_EQ(method.output()->name, "root");
    auto first = method.newOutputParam();
    EXPECT_EQ(method.output(), first);
    // Counts up from the initial 1 and returns the new number.
    EXPECT_EQ(method.incVersionCode(), 2);

    auto withDefault = std::make_shared<WorkflowParam>("a", DataType::typeString, ParamOptions{.defaultValue = "d"});
    auto withValue = std::make_shared<WorkflowParam>(
        "b", DataType::typeString, ParamOptions{.runtimeValue = "v", .defaultValue = "d"});
    method.inputParam->addSubParam(withDefault);
    method.inputParam->addSubParam(withValue);
    // Fills in the default only where no runtime value is set, so "v" is not overwritten by "d".
    method.resolveInputParam();
    EXPECT_EQ(withDefault->runtimeValue, "d");
    EXPECT_EQ(withValue->runtimeValue, "v");
    method.removeInputParam(*withDefault);
    EXPECT_EQ(method.inputs().size(), 1u);
}

TEST(PluginExecutor, mergeParams_nodeValuesFirstThenMethodDefaults)
{
    auto methodParam = [](const char* name, std::optional<std::string> defaultValue) {
        return std::make_shared<WebapiMethodParam>(
            WebParamLocation::body, name, DataType::typeString, ParamOptions{.defaultValue = defaultValue});
    };
    auto nodeParam = [](const char* name, Value value) {
        return std::make_shared<WebapiMethodParam>(
            WebParamLocation::body, name, DataType::typeString, ParamOptions{.runtimeValue = value});
    };
    const std::vector<WorkflowParamPtr> methodParams = {
        methodParam("a", "da"), methodParam("b", "db"), methodParam("c", ""), methodParam("d", std::nullopt)};
    // An empty text, an empty list and null all count as not given, but 0 is a value. That leaves
    // b and e from the node.
    const std::vector<WorkflowParamPtr> nodeParams = {nodeParam("b", "nb"), nodeParam("a", ""),
        nodeParam("c", Value::array()), nodeParam("e", 0), nodeParam("f", nullptr)};

    const auto merged = PluginExecutor::mergeParams(methodParams, nodeParams);
    std::vector<std::string> names;
    for (const auto& param : merged)
        names.push_back(param->name + "=" + textOf(param->runtimeValue));
    // Node values come first in their own order. Then the method's defaults fill the gaps: a gets
    // da, b is already present, c has an empty default and d has none.
    EXPECT_EQ(names, (std::vector<std::string>{"b=nb", "e=0", "a=da"}));
    // A node's parameter is passed on as the same object, whereas one filled from a default is a
    // copy that keeps its class.
    EXPECT_EQ(merged[0], nodeParams[0]);
    EXPECT_TRUE(std::dynamic_pointer_cast<WebapiMethodParam>(merged[2]));
    EXPECT_NE(merged[2], methodParams[0]);
    // The default must not be written into the method's own parameter, or it would look like a
    // given value on the next call.
    EXPECT_TRUE(methodParams[0]->runtimeValue.is_null());
}
