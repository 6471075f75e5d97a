#include "files/FileIO.h"
#include "plugin/WorkflowPluginManager.h"
#include "plugin/http/WebapiPlugin.h"
#include "plugin/http/WebapiPluginExecutor.h"
#include "security/SecretProtector.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarnis;
using tarnis::test::runTask;

namespace {

constexpr const char* kClearToken = "sk-legacy-0123456789";

class WebapiPluginSecretTest : public ::testing::Test {
protected:
    std::string pluginFile(const std::string& id) const
    {
        return joinPath(joinPath(WorkflowPluginManager::pluginDirectory(), id), "plugin.json");
    }

    void writePluginFile(const std::string& id, const std::string& storedToken)
    {
        Value json = Value::parse(R"({"typeKey": "a393dfaf-62c6-4199-b312-c36e841c44ba", "name": "n",
            "url": "http://127.0.0.1:1", "authParamName": "key", "methods": [
            {"name": "m", "url": "/m", "requestMethod": 0}]})");
        json["id"] = id;
        json["authParamValue"] = storedToken;
        QDir().mkpath(QString::fromStdString(joinPath(WorkflowPluginManager::pluginDirectory(), id)));
        writeTextFileAtomically(pluginFile(id), json.dump());
    }

    std::shared_ptr<WebapiPlugin> loadOnly()
    {
        runTask(manager.loadPlugins());
        EXPECT_EQ(manager.plugins().size(), 1u);
        return manager.plugins().empty() ? nullptr : std::dynamic_pointer_cast<WebapiPlugin>(manager.plugins()[0]);
    }

    std::string storedToken(const std::string& id) const
    {
        return Value::parse(readTextFile(pluginFile(id)))["authParamValue"].get<std::string>();
    }

    test::TempAppDir appDir;
    WorkflowPluginManager manager;
};

} // namespace

TEST_F(WebapiPluginSecretTest, clearTextToken_readAndRewrittenProtected)
{
    writePluginFile("legacy", kClearToken);
    auto plugin = loadOnly();
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->authParamValue(), kClearToken);

    EXPECT_EQ(runTask(manager.savePlugins()), std::optional<bool>(true));
    const std::string fileText = readTextFile(pluginFile("legacy"));
    EXPECT_EQ(fileText.find(kClearToken), std::string::npos);
    EXPECT_EQ(storedToken("legacy").rfind(SecretProtector::kPrefix, 0), 0u);

    WorkflowPluginManager again;
    runTask(again.loadPlugins());
    auto reread = std::dynamic_pointer_cast<WebapiPlugin>(again.getPlugin("legacy"));
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->authParamValue(), kClearToken);
    // An unchanged token keeps its protected form, so saving again rewrites the same text.
    EXPECT_TRUE(runTask(reread->save()));
    EXPECT_EQ(readTextFile(pluginFile("legacy")), fileText);
}

TEST_F(WebapiPluginSecretTest, newToken_savedProtected)
{
    auto plugin = std::dynamic_pointer_cast<WebapiPlugin>(manager.newWebApiPlugin());
    plugin->setAuthParamValue(std::string("typed-in-token"));
    EXPECT_TRUE(runTask(plugin->save()));
    EXPECT_EQ(readTextFile(pluginFile(plugin->id())).find("typed-in-token"), std::string::npos);
    plugin->setAuthParamValue(std::nullopt);
    EXPECT_TRUE(runTask(plugin->save()));
    EXPECT_EQ(storedToken(plugin->id()), "");
}

TEST_F(WebapiPluginSecretTest, unreadableToken_keptInFileAndTreatedAsAbsent)
{
    QTemporaryDir otherUser;
    SecretProtector otherKey(otherUser.filePath("secret.key").toStdString());
    const std::string foreign = otherKey.protect("someone-elses-token");
    writePluginFile("foreign", foreign);

    auto plugin = loadOnly();
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->authParamValue(), std::nullopt);
    EXPECT_TRUE(plugin->authParamValueUnreadable());

    // An edit through the editor's copy and a save never replace it with nothing.
    auto edited = plugin->copy();
    edited->setName("renamed");
    edited->copyTo(*plugin);
    EXPECT_EQ(runTask(manager.savePlugins()), std::optional<bool>(true));
    EXPECT_EQ(storedToken("foreign"), foreign);

    WebapiPluginExecutor executor;
    try {
        runTask(executor.call(plugin->methods.at(0), {}, plugin));
        FAIL() << "expected a failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.text(),
            "执行 WebAPI 插件失败: Token 认证参数值无法解密（可能由其他用户保存），请在插件设置中重新填写");
    }

    plugin->setAuthParamValue(std::string("fresh"));
    EXPECT_TRUE(runTask(plugin->save()));
    EXPECT_NE(storedToken("foreign"), foreign);
    EXPECT_FALSE(plugin->authParamValueUnreadable());
}
