#include "common/Failure.h"
#include "files/FileIO.h"
#include "plugin/WorkflowPluginManager.h"
#include "plugin/http/WebapiPlugin.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace tarnis;
using tarnis::test::runTask;

namespace {

// A plugin file as the program writes it: compact, keys in their fixed order.
constexpr const char* kPluginFile =
    R"({"typeKey":"a393dfaf-62c6-4199-b312-c36e841c44ba","id":"11111111-2222-4333-8444-555555555555",)"
    R"("name":"天气","description":null,"methods":[{"typeKey":"1568e476-a014-4f0f-a23c-62bba75e2fab",)"
    R"("id":"m-1","pluginId":"11111111-2222-4333-8444-555555555555","name":"today","description":null,)"
    R"("versionCode":3,"inputParams":[{"typeKey":"0347941b-acb0-4202-aaaa-75943ec7e8ed","id":"p-1",)"
    R"("name":"city","valueType":"string","description":"","subParams":[],"runtimeValue":"null",)"
    R"("valueConfig":{"typeKey":"20045b9c-1ca4-410c-a534-cb9ed677c85d","valueSource":"input"},"role":0,)"
    R"("open":true,"defaultValue":"北京","inputValue":"","location":"QUERY",)"
    R"("must":true}],"outputParams":[],"url":"/today","requestMethod":1,"contentType":"application/json"}],)"
    R"("type":"webapi","url":"http://127.0.0.1:9","header":[{"key":"Accept","value":"application/json"}],)"
    R"("authType":"token","authParamLocation":"QUERY","authParamValue":"","authParamName":"key"})";

class WorkflowPluginManagerTest : public ::testing::Test {
protected:
    std::string pluginsDir() const { return WorkflowPluginManager::pluginDirectory(); }

    void writePluginFolder(const std::string& folder, const std::string& content)
    {
        const std::string path = joinPath(pluginsDir(), folder);
        QDir().mkpath(QString::fromStdString(path));
        writeTextFileAtomically(joinPath(path, "plugin.json"), content);
    }

    std::string pluginFileText(const std::string& id)
    {
        return readTextFile(joinPath(joinPath(pluginsDir(), id), "plugin.json"));
    }

    test::TempAppDir appDir;
    WorkflowPluginManager manager;
};

std::string withId(std::string text, const std::string& id)
{
    const std::string old = "11111111-2222-4333-8444-555555555555";
    for (auto at = text.find(old); at != std::string::npos; at = text.find(old))
        text.replace(at, old.size(), id);
    return text;
}

} // namespace

TEST_F(WorkflowPluginManagerTest, loadThenSave_roundTripsFileExactly)
{
    writePluginFolder("11111111-2222-4333-8444-555555555555", kPluginFile);
    runTask(manager.loadPlugins());
    ASSERT_EQ(manager.plugins().size(), 1u);
    auto plugin = std::dynamic_pointer_cast<WebapiPlugin>(manager.plugins()[0]);
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->authParamLocation, WebParamLocation::query);
    ASSERT_EQ(plugin->methods.size(), 1u);
    EXPECT_EQ(plugin->methods[0]->versionCode, 3);

    QFile::remove(QString::fromStdString(joinPath(joinPath(pluginsDir(), plugin->id()), "plugin.json")));
    EXPECT_EQ(runTask(manager.savePlugins()), std::optional<bool>(true));
    EXPECT_EQ(pluginFileText(plugin->id()), kPluginFile);
}

TEST_F(WorkflowPluginManagerTest, load_setsMethodsPluginIdToOwner)
{
    std::string text = kPluginFile;
    text.replace(text.find(R"("pluginId":"11111111-2222-4333-8444-555555555555")"),
        std::string(R"("pluginId":"11111111-2222-4333-8444-555555555555")").size(), R"("pluginId":"elsewhere")");
    writePluginFolder("x", text);
    runTask(manager.loadPlugins());
    ASSERT_EQ(manager.plugins().size(), 1u);
    EXPECT_EQ(manager.plugins()[0]->methods[0]->pluginId, "11111111-2222-4333-8444-555555555555");
}

TEST_F(WorkflowPluginManagerTest, load_skipsFoldersWithoutFileAndUnreadableOnes)
{
    writePluginFolder("a", withId(kPluginFile, "plugin-a"));
    QDir().mkpath(QString::fromStdString(joinPath(pluginsDir(), "b-empty")));
    writePluginFolder("c-corrupt", "{not json");
    writePluginFolder("f", withId(kPluginFile, "plugin-f"));
    writeTextFileAtomically(joinPath(pluginsDir(), "plugin.json"), kPluginFile); // not inside a folder

    EXPECT_NO_THROW(runTask(manager.loadPlugins()));
    ASSERT_EQ(manager.plugins().size(), 2u) << "the folders after the unreadable one still load";
    EXPECT_EQ(manager.plugins()[0]->id(), "plugin-a");
    EXPECT_EQ(manager.plugins()[1]->id(), "plugin-f");
    ASSERT_EQ(manager.loadErrors().size(), 1u);
    const std::string corrupt = joinPath(joinPath(pluginsDir(), "c-corrupt"), "plugin.json");
    EXPECT_EQ(manager.loadErrors()[0].path, corrupt);
    EXPECT_EQ(manager.loadErrors()[0].message, "不是有效的 JSON");
    EXPECT_EQ(readTextFile(corrupt), "{not json") << "the unreadable file is left as it is";
    EXPECT_EQ(QDir(QString::fromStdString(joinPath(pluginsDir(), "c-corrupt"))).entryList(QDir::Files),
        QStringList{"plugin.json"});

    // The errors are those of the latest load.
    writePluginFolder("c-corrupt", withId(kPluginFile, "plugin-c"));
    runTask(manager.loadPlugins());
    EXPECT_TRUE(manager.loadErrors().empty());
    EXPECT_EQ(manager.plugins().size(), 3u);
}

TEST_F(WorkflowPluginManagerTest, load_failureTexts)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"typeKey": "00000000-0000-4000-8000-000000000000", "id": "d"})",
            "Unsupported operation: 未注册的类型: 00000000-0000-4000-8000-000000000000"},
        {"[]", "内容不是 JSON 对象"},
        {"{not json", "不是有效的 JSON"},
    };
    for (const auto& [content, message] : cases) {
        writePluginFolder("x", content);
        EXPECT_NO_THROW(runTask(manager.loadPlugins())) << content;
        EXPECT_TRUE(manager.plugins().empty()) << content;
        ASSERT_EQ(manager.loadErrors().size(), 1u) << content;
        EXPECT_EQ(manager.loadErrors()[0].message, message) << content;
    }
}

TEST_F(WorkflowPluginManagerTest, load_sameIdInTwoFoldersKeepsOne)
{
    writePluginFolder("one", kPluginFile);
    writePluginFolder("two", kPluginFile);
    runTask(manager.loadPlugins());
    EXPECT_EQ(manager.plugins().size(), 1u);
}

TEST_F(WorkflowPluginManagerTest, newPlugin_savedAndRemoved)
{
    auto plugin = manager.newWebApiPlugin();
    EXPECT_EQ(manager.plugins().size(), 1u);
    EXPECT_EQ(plugin->id().size(), 36u);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(joinPath(pluginsDir(), plugin->id()))));

    EXPECT_TRUE(runTask(plugin->save()));
    const Value saved = Value::parse(pluginFileText(plugin->id()));
    EXPECT_EQ(saved["name"], nullptr);
    EXPECT_EQ(saved["url"], "");
    EXPECT_EQ(saved["authParamLocation"], "HEADER");

    runTask(manager.removePlugin(plugin));
    EXPECT_TRUE(manager.plugins().empty());
    EXPECT_FALSE(QDir(QString::fromStdString(joinPath(pluginsDir(), plugin->id()))).exists());
}

TEST_F(WorkflowPluginManagerTest, idThatLeavesPluginsDirectory_neitherSavedNorRemoved)
{
    const std::string outside = joinPath(appDir.path(), "keep");
    QDir().mkpath(QString::fromStdString(outside));
    auto plugin = std::make_shared<WebapiPlugin>("../keep");
    manager.addPlugin(plugin);
    manager.addPlugin(std::make_shared<WebapiPlugin>("after"));

    EXPECT_FALSE(runTask(plugin->removeFile()));
    EXPECT_TRUE(QDir(QString::fromStdString(outside)).exists());
    // The failed save stops the remaining saves.
    EXPECT_EQ(runTask(manager.savePlugins()), std::nullopt);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(joinPath(outside, "plugin.json"))));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(joinPath(joinPath(pluginsDir(), "after"), "plugin.json"))));
}

TEST_F(WorkflowPluginManagerTest, getPlugin_prefersUserPluginOverNative)
{
    auto native = std::make_shared<WorkflowPlugin>(PluginType::browser, "builtin");
    manager.regNativePlugin(native);
    EXPECT_EQ(manager.getPlugin("builtin"), native);
    // The built-in browser plugin is registered first, so it stays the browser plugin.
    ASSERT_NE(manager.browserPlugin(), nullptr);
    EXPECT_NE(manager.browserPlugin(), native);
    EXPECT_EQ(manager.getPlugin("missing"), nullptr);

    auto user = std::make_shared<WebapiPlugin>("builtin");
    manager.addPlugin(user);
    EXPECT_EQ(manager.getPlugin("builtin"), user);
    const auto all = manager.getAllPlugins();
    EXPECT_EQ(all.front(), user);
    EXPECT_EQ(all.back(), native);
}

TEST(WorkflowPluginManager, nativePluginFactory_registersInNewRegistries)
{
    // Registers in the shared registry for the rest of the run: a web API kind, so browserPlugin() stays unaffected.
    WorkflowPluginManager::addNativePluginFactory(
        [] { return std::make_shared<WorkflowPlugin>(PluginType::webapi, "factory-made"); });
    WorkflowPluginManager manager;
    EXPECT_NE(manager.getPlugin("factory-made"), nullptr);
    EXPECT_NE(WorkflowPluginManager::instance().getPlugin("factory-made"), nullptr);
}
