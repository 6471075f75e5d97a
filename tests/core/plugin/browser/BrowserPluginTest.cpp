/*
 * Pins down the built-in content of the browser plugin and what survives a trip through JSON.
 * Plugins and methods are built directly or taken from the registry, written to JSON, altered
 * there and read back, which shows which fields come from the stored data and which are rebuilt by
 * the class. Two helpers flatten keys and parameters into strings, so that one comparison covers
 * names, order and defaults together. The method tables are matched by position, so their rows
 * must stay in the order in which the plugin lists its methods.
 */
#include "common/Failure.h"
#include "plugin/WorkflowPluginManager.h"
#include "plugin/browser/BrowserMethodClickElement.h"
#include "plugin/browser/BrowserMethodGetSection.h"
#include "plugin/browser/BrowserMethodGetValue.h"
#include "plugin/browser/BrowserMethodNavigator.h"
#include "plugin/browser/BrowserMethodSetValue.h"
#include "plugin/browser/BrowserMethodWaitElement.h"
#include "plugin/browser/BrowserPlugin.h"
#include "serialization/SerDes.h"
#include "workflow/param/WorkflowValueConfig.h"

#include <gtest/gtest.h>

using namespace tarnis;

namespace {

// Returns the keys in iteration order. The expected lists are not alphabetical, so comparing with
// them also requires that Value keeps keys in the order they were written.
std::vector<std::string> keysOf(const Value& map)
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : map.items())
        keys.push_back(key);
    return keys;
}

// "name:type:source=value" for each parameter, the source blank when there is none.
std::vector<std::string> describe(const std::vector<WorkflowParamPtr>& params)
{
    std::vector<std::string> out;
    for (const auto& param : params) {
        std::string text = param->name + ":" + DataTypes::value(param->valueType) + ":";
        if (param->valueConfig)
            text += WorkflowParamValueSources::value(param->valueConfig->valueSource());
        // A null value leaves out the "=" part altogether. Other values are dumped as JSON, so a
        // text keeps its quotes: contentType gives contentType:string:runtime="innerHtml", while
        // waitAjax ends in =false.
        if (!param->runtimeValue.is_null())
            text += "=" + param->runtimeValue.dump();
        out.push_back(text);
    }
    return out;
}

} // namespace

TEST(BrowserPlugin, construction_givesFixedIdentityAndSixMethodsInOrder)
{
    BrowserPlugin plugin;
    EXPECT_EQ(plugin.id(), "77dd89d6-f79c-4324-b754-b896ff162ec2");
    EXPECT_EQ(plugin.name(), "浏览器插件");
    EXPECT_EQ(plugin.type, PluginType::browser);
    EXPECT_FALSE(plugin.description);

    // The ids and type keys are spelled out instead of taken from the classes' constants, so
    // changing a constant fails here. Stored JSON carries these values, and reading depends on the
    // type key.
    const struct {
        const char* id;
        const char* typeKey;
        const char* name;
        const char* description;
    } rows[] = {
        {"6d9d3915-54fc-47da-8578-bbf6ed05ae24", "1e9ea065-dd20-4a3e-9c90-bfa9b5e564d4", "页面加载", "加载指定页面"},
        {"26edf174-a8e4-44da-8673-8944b03a1c3c", "ae86fffa-6764-4584-8a0d-e794697215a4", "内容提取",
            "根据给定的元素路径，获取其指定的内容"},
        {"b4c15e46-baaa-4f33-a7c3-decfe550715b", "822ad73b-394c-4c29-8727-725c7f800b81", "等待元素",
            "等待元素出现,success值为true表示元素出现，否则超时"},
        {"1ddbc3b1-46c9-40fe-a32c-2169a83f7b31", "432e0579-d1db-4604-9d23-2cc8c0c410d2", "元素赋值", "给DOM元素赋值"},
        {"b607ba22-ac73-48dd-abdc-8cb2512f242d", "47c7caf8-5fc7-4baf-8998-1e6aafa78362", "元素值获取", "获取DOM元素值"},
        {"b84c5c9b-30f6-48a8-917b-fae9d46aa632", "4da4a3ca-3e13-4d2e-9bf7-3c057f44f969", "元素点击",
            "触发DOM元素的click事件"},
    };
    // Has to stop the test on a mismatch, since the loop indexes both lists up to 5.
    ASSERT_EQ(plugin.methods.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        const auto& method = plugin.methods[i];
        EXPECT_EQ(method->id(), rows[i].id);
        EXPECT_EQ(method->typeKey(), rows[i].typeKey);
        EXPECT_EQ(method->name, rows[i].name);
        EXPECT_EQ(method->description, rows[i].description);
        EXPECT_EQ(method->pluginId, BrowserPlugin::kId);
        EXPECT_EQ(method->versionCode, 1);
        // Compares pointers: the lookup must return the plugin's own method object, not an equal
        // copy.
        EXPECT_EQ(plugin.getMethodWithId(rows[i].id), method);
    }
}

TEST(BrowserPlugin, methods_haveTheirParametersAndOutputs)
{
    BrowserPlugin plugin;
    // The last column is the name of what output() returns. For a method with one output that is
    // the output itself; the click method has none, yet output() still returns an object, named
    // "root".
    const struct {
        std::vector<std::string> inputs;
        std::vector<std::string> outputs;
        const char* output;
    } rows[] = {
        {{"url:string:"}, {"success:boolean:"}, "success"},
        {{"elementPath:string:input", "contentType:string:runtime=\"innerHtml\""}, {"content:string:"}, "content"},
        {{"elementPath:string:input"}, {"success:boolean:runtime"}, "success"},
        {{"elementPath:string:input", "value:string:runtime"}, {"success:boolean:"}, "success"},
        {{"elementPath:string:input"}, {"value:string:input"}, "value"},
        {{"elementPath:string:input", "waitAjax:boolean:runtime=false"}, {}, "root"},
    };
    for (std::size_t i = 0; i < 6; ++i) {
        const auto& method = plugin.methods[i];
        EXPECT_EQ(describe(method->inputs()), rows[i].inputs) << *method->name;
        EXPECT_EQ(describe(method->outputs()), rows[i].outputs) << *method->name;
        EXPECT_EQ(method->output()->name, rows[i].output) << *method->name;
    }

    // Index 2 is the wait method. Its seconds parameter is missing from the inputs in the table
    // above and is added by the first call of seconds(), which is why this part must come after
    // the loop. A second call returns the same object, so the inputs stay at two, elementPath and
    // seconds, instead of growing with each call.
    auto wait = std::dynamic_pointer_cast<BrowserMethodWaitElement>(plugin.methods[2]);
    const auto seconds = wait->seconds();
    EXPECT_EQ(describe({seconds}), std::vector<std::string>{"seconds:array_integer:runtime"});
    EXPECT_EQ(wait->seconds(), seconds);
    EXPECT_EQ(wait->inputs().size(), 2u);
}

TEST(BrowserPlugin, registry_findsTheBuiltInPlugin)
{
    // A manager built on the spot already has the plugin, so no registration step is needed before
    // the lookups. The shared instance is checked separately at the end.
    WorkflowPluginManager registry;
    const auto plugin = registry.getPlugin(BrowserPlugin::kId);
    ASSERT_TRUE(std::dynamic_pointer_cast<BrowserPlugin>(plugin));
    EXPECT_EQ(registry.browserPlugin(), plugin);
    // Other tests may register further native plugins for the rest of the run; the browser plugin comes first.
    EXPECT_EQ(registry.nativePlugins().front(), plugin);
    EXPECT_TRUE(registry.getPlugin(BrowserPlugin::kId)->getMethodWithId(BrowserMethodClickElement::kId));
    EXPECT_TRUE(WorkflowPluginManager::instance().browserPlugin());
}

TEST(BrowserPlugin, toJson_writesFixedIdentityAndReadingIgnoresTheContent)
{
    BrowserPlugin plugin;
    const Value json = SerDes::serialize(plugin);
    EXPECT_EQ(keysOf(json), (std::vector<std::string>{"typeKey", "id", "name", "description", "methods", "type"}));
    EXPECT_EQ(json["typeKey"], BrowserPlugin::kTypeKey);
    EXPECT_EQ(json["id"], BrowserPlugin::kId);
    EXPECT_EQ(json["name"], "浏览器插件");
    // A missing description is written as null, not left out, which is why its key is in the list
    // above.
    EXPECT_TRUE(json["description"].is_null());
    EXPECT_EQ(json["type"], "browser");
    ASSERT_EQ(json["methods"].size(), 6u);
    EXPECT_EQ(json["methods"][0]["typeKey"], BrowserMethodNavigator::kTypeKey);
    EXPECT_EQ(json["methods"][0]["id"], BrowserMethodNavigator::kId);

    // Apart from the type key, the fields contradict the browser plugin: another id and name, no
    // methods and the type "webapi". The result is still a BrowserPlugin with its own id, type and
    // six methods, so the type key alone chooses the class here.
    const Value odd = Value::parse(R"({"typeKey":"1e5a838e-cf36-46d5-807f-3ef6af83e748","id":"other","name":"x",)"
                                   R"("methods":[],"type":"webapi"})");
    const auto read = SerDes::deserialize<WorkflowPlugin>(odd);
    ASSERT_TRUE(std::dynamic_pointer_cast<BrowserPlugin>(read));
    EXPECT_EQ(read->id(), BrowserPlugin::kId);
    EXPECT_EQ(read->type, PluginType::browser);
    EXPECT_EQ(read->methods.size(), 6u);
}

TEST(BrowserMethod, getSectionJson_addsContentTypeAndCopyKeepsItAsText)
{
    BrowserMethodGetSection method(BrowserPlugin::kId);
    const Value json = method.toJson();
    EXPECT_EQ(keysOf(json), (std::vector<std::string>{"typeKey", "id", "pluginId", "name", "description",
                                "versionCode", "inputParams", "outputParams", "contentType"}));
    // The content type gets a key of its own after the eight common ones, with the same JSON as
    // the parameter itself.
    EXPECT_EQ(json["contentType"], method.contentType()->toJson());

    const auto copy = std::dynamic_pointer_cast<BrowserMethodGetSection>(method.duplicate());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->contentType()->runtimeValue, "innerHtml");
    // Inputs keep their ids when a method is duplicated, unlike the outputs below.
    EXPECT_EQ(copy->contentType()->id, method.contentType()->id);
    // Outputs are rebuilt on reading: same names, new ids.
    ASSERT_EQ(copy->outputs().size(), 1u);
    EXPECT_EQ(copy->outputs()[0]->name, "content");
    EXPECT_NE(copy->outputs()[0]->id, method.outputs()[0]->id);
}

TEST(BrowserMethod, reading_takesPluginIdDescriptionAndInputsAndRebuildsTheRest)
{
    BrowserMethodClickElement original(BrowserPlugin::kId);
    // Null stands for a stored switch without a value; reading must turn it back into the default
    // false.
    original.waitAjax()->runtimeValue = nullptr;
    original.elementPath()->inputValue = "#go";
    Value json = original.toJson();
    // These edits separate the two groups of fields. The id and version must fall back to the
    // built-in ones and the added output must vanish, while the description must be kept.
    json["id"] = "changed";
    json["versionCode"] = 9;
    json["description"] = "自定义";
    json["outputParams"] = Value::parse(R"([{"typeKey":"66030db8-e14e-4e3c-901a-f628e8f48bea","name":"extra"}])");

    const auto read = SerDes::deserialize<BrowserMethodClickElement>(json);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->id(), BrowserMethodClickElement::kId);
    EXPECT_EQ(read->versionCode, 1);
    EXPECT_EQ(read->description, "自定义");
    EXPECT_EQ(read->name, "元素点击");
    EXPECT_EQ(read->elementPath()->inputValue, "#go");
    EXPECT_EQ(read->elementPath()->id, original.elementPath()->id);
    EXPECT_EQ(read->waitAjax()->runtimeValue, false);
    EXPECT_TRUE(read->outputs().empty());

    // A method whose stored inputs lost one gets it back.
    Value navigator = BrowserMethodNavigator(BrowserPlugin::kId).toJson();
    // Both lists are emptied, so the url input and the success output found after reading can only
    // come from the class itself.
    navigator["inputParams"] = Value::array();
    navigator["outputParams"] = Value::array();
    const auto rebuilt = SerDes::deserialize<BrowserMethodNavigator>(navigator);
    EXPECT_EQ(describe(rebuilt->inputs()), std::vector<std::string>{"url:string:"});
    EXPECT_EQ(describe(rebuilt->outputs()), std::vector<std::string>{"success:boolean:"});

    // The stored name is taken over for this method. The cases above leave the name unchanged, so
    // they would not show it.
    Value section = BrowserMethodGetSection(BrowserPlugin::kId).toJson();
    section["name"] = "正文";
    EXPECT_EQ(SerDes::deserialize<BrowserMethodGetSection>(section)->name, "正文");
}

TEST(BrowserMethod, readingWithoutPluginId_fails)
{
    // Each value is read through the base class PluginMethod, so the type key has to lead to the
    // concrete class before the missing plugin id can be noticed. The list elements are const,
    // hence the copy that is stripped.
    for (const auto& json : {BrowserMethodSetValue(BrowserPlugin::kId).toJson(),
             BrowserMethodGetValue(BrowserPlugin::kId).toJson(),
             BrowserMethodWaitElement(BrowserPlugin::kId).toJson()}) {
        Value stripped = json;
        stripped.erase("pluginId");
        EXPECT_THROW(SerDes::deserialize<PluginMethod>(stripped), Failure) << json["name"];
    }
}
