#include "engine/RunLog.h"
#include "files/FileIO.h"
#include "plugin/http/CurlImport.h"
#include "plugin/WorkflowPluginManager.h"
#include "plugin/http/WebapiPlugin.h"
#include "plugin/http/WebapiPluginExecutor.h"
#include "security/SecretProtector.h"
#include "support/LoopbackServer.h"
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

TEST_F(WebapiPluginSecretTest, curlCredentials_savedProtected_usedByARunAfterReload_maskedInFailures)
{
    test::LoopbackServer server;
    server.handleAll([](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/echo")
            response.set_content("rejected " + request.get_header_value("Authorization"), "text/plain");
        else
            response.set_content(R"({"ok": true})", "application/json");
    });
    server.start();
    const std::vector<std::string> secrets {"Bearer sk-live-abcdef", "sid=cookie-secret-1", "qtok-123456",
        "pw-secret-9", "YW5uOnB3LXNlY3JldC0x"};

    auto plugin = std::dynamic_pointer_cast<WebapiPlugin>(manager.newWebApiPlugin());
    plugin->setName("copied");
    plugin->url = server.url();
    plugin->authParamName = "X-Key";
    plugin->setAuthParamValue(std::string("plugin-token-1"));
    const std::string command = "curl '" + server.url() + "/me?access_token=qtok-123456&page=1' "
        "-H 'Authorization: Bearer sk-live-abcdef' -b 'sid=cookie-secret-1' -d 'password=pw-secret-9&user=ann'";
    std::vector<std::string> names;
    auto method = methodFromCurl(parseCurlCommand(command), plugin->id(), server.url(), &names, CurlSecrets::protect);
    method->setId("from-curl");
    EXPECT_EQ(names, (std::vector<std::string> {"Authorization", "Cookie", "access_token", "password"}));
    // -u becomes a protected Basic header as well.
    auto basic = methodFromCurl(parseCurlCommand("curl -u ann:pw-secret-1 " + server.url() + "/echo"), plugin->id(),
        server.url(), nullptr, CurlSecrets::protect);
    basic->setId("basic");
    plugin->methods = {method, basic};
    plugin->buildMethodRelationship();
    EXPECT_TRUE(runTask(plugin->save()));

    const std::string fileText = readTextFile(pluginFile(plugin->id()));
    for (const auto& secret : secrets)
        EXPECT_EQ(fileText.find(secret.substr(secret.find(' ') + 1)), std::string::npos) << "clear in file: " << secret;
    const Value stored = Value::parse(fileText)["methods"][0]["inputParams"];
    int protectedDefaults = 0;
    for (const auto& param : stored) {
        if (param.value("secret", false)) {
            EXPECT_EQ(param.value("defaultValue", "").rfind(SecretProtector::kPrefix, 0), 0u) << param.dump();
            ++protectedDefaults;
        }
    }
    EXPECT_EQ(protectedDefaults, 4);
    // Saving again writes the same text: the protected forms are reused while the values are unchanged.
    EXPECT_TRUE(runTask(plugin->save()));
    EXPECT_EQ(readTextFile(pluginFile(plugin->id())), fileText);

    // Another run of the program reads the file and sends the credentials.
    WorkflowPluginManager again;
    runTask(again.loadPlugins());
    auto reread = std::dynamic_pointer_cast<WebapiPlugin>(again.getPlugin(plugin->id()));
    ASSERT_TRUE(reread);
    WebapiPluginExecutor executor;
    runTask(executor.call(reread->getMethodWithId("from-curl"), {}, reread));
    const test::RecordedRequest call = server.lastRequest();
    EXPECT_EQ(call.header("Authorization"), "Bearer sk-live-abcdef");
    EXPECT_EQ(call.header("Cookie"), "sid=cookie-secret-1");
    EXPECT_EQ(call.param("access_token"), "qtok-123456");
    EXPECT_EQ(call.param("password"), "pw-secret-9");
    EXPECT_EQ(call.param("user"), "ann");

    // A service that echoes the credential back never gets it into the failure's text.
    try {
        runTask(executor.call(reread->getMethodWithId("basic"), {}, reread));
        ADD_FAILURE() << "the echo is no JSON";
    } catch (const Failure& failure) {
        EXPECT_EQ(server.lastRequest().header("Authorization"), "Basic YW5uOnB3LXNlY3JldC0x");
        EXPECT_EQ(std::string(failure.text()).find("YW5uOnB3LXNlY3JldC0x"), std::string::npos) << failure.text();
    }
}

TEST_F(WebapiPluginSecretTest, unreadableSecretDefault_keptInFile_andTheCallSaysWhy)
{
    QTemporaryDir otherUser;
    SecretProtector otherKey(otherUser.filePath("secret.key").toStdString());
    const std::string foreign = otherKey.protect("Bearer someone-elses");
    writePluginFile("foreign", SecretProtector::forCurrentUser().protect("plugin-token-1"));
    Value json = Value::parse(readTextFile(pluginFile("foreign")));
    json["methods"][0]["inputParams"] = Value::parse(R"([
        {"typeKey": "0347941b-acb0-4202-aaaa-75943ec7e8ed", "name": "Authorization", "valueType": "string",
         "location": "HEADER", "must": true, "secret": true},
        {"typeKey": "0347941b-acb0-4202-aaaa-75943ec7e8ed", "name": "token", "valueType": "string",
         "location": "QUERY", "must": true, "secret": true, "defaultValue": "clear-by-hand-1"},
        {"typeKey": "0347941b-acb0-4202-aaaa-75943ec7e8ed", "name": "page", "valueType": "string",
         "location": "QUERY", "defaultValue": "1"}])");
    json["methods"][0]["inputParams"][0]["defaultValue"] = foreign;
    writeTextFileAtomically(pluginFile("foreign"), json.dump());

    auto plugin = loadOnly();
    ASSERT_TRUE(plugin);
    const auto inputs = plugin->methods.at(0)->inputs();
    ASSERT_EQ(inputs.size(), 3u);
    const auto unreadable = std::dynamic_pointer_cast<WebapiMethodParam>(inputs[0]);
    const auto legacy = std::dynamic_pointer_cast<WebapiMethodParam>(inputs[1]);
    const auto plain = std::dynamic_pointer_cast<WebapiMethodParam>(inputs[2]);
    EXPECT_TRUE(unreadable->secretUnreadable());
    EXPECT_EQ(unreadable->defaultValue, std::nullopt);
    EXPECT_EQ(legacy->defaultValue, "clear-by-hand-1") << "a secret written by hand in clear is still used";
    EXPECT_FALSE(plain->secret);

    EXPECT_EQ(runTask(manager.savePlugins()), std::optional<bool>(true));
    const std::string fileText = readTextFile(pluginFile("foreign"));
    EXPECT_NE(fileText.find(foreign), std::string::npos) << "the unreadable value is written back unchanged";
    EXPECT_EQ(fileText.find("clear-by-hand-1"), std::string::npos) << "a clear secret is protected at the save";
    EXPECT_EQ(Value::parse(fileText)["methods"][0]["inputParams"][2].count("secret"), 0u)
        << "an ordinary parameter is written as before";

    WebapiPluginExecutor executor;
    try {
        runTask(executor.call(plugin->methods.at(0), {}, plugin));
        FAIL() << "expected a failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.text(), "执行 WebAPI 插件失败: 参数 Authorization 的默认值无法解密（可能由其他用户保存），"
                                  "请在方法中重新填写");
    }
}

TEST_F(WebapiPluginSecretTest, secretDefaultsOfRegisteredPlugins_maskedInRunLogs)
{
    auto& shared = WorkflowPluginManager::instance();
    auto plugin = std::dynamic_pointer_cast<WebapiPlugin>(shared.newWebApiPlugin());
    ASSERT_TRUE(plugin);
    plugin->url = "http://127.0.0.1:1";
    plugin->methods = {methodFromCurl(parseCurlCommand("curl http://127.0.0.1:1/a -H 'Cookie: sid=cookie-secret-77'"),
        plugin->id(), "http://127.0.0.1:1", nullptr, CurlSecrets::protect)};
    NodeRunRecord record;
    record.nodeId = "n";
    record.state = "failure";
    record.failure = "服务说: sid=cookie-secret-77 已过期";
    record.inputs = {{"echo", "sid=cookie-secret-77"}};
    const std::string line = runLogLine(record, runLogSecrets());
    runTask(shared.removePlugin(plugin));
    EXPECT_EQ(line.find("cookie-secret-77"), std::string::npos) << line;
    EXPECT_NE(line.find("已过期"), std::string::npos) << line;
}
