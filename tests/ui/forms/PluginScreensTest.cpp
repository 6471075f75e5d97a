// The plugin management screen, the web API plugin editor and the method editor, driven through their controls
// against a real HTTP server on 127.0.0.1 and real plugin files in a temporary application directory.
#include "files/FileIO.h"
#include "controls/DialogFrame.h"
#include "controls/MessageUtil.h"
#include "forms/PluginMethodListLogic.h"
#include "forms/PluginMethodListPage.h"
#include "forms/UserInputParamsPage.h"
#include "forms/WebapiMethodEditorLogic.h"
#include "forms/WebapiMethodEditorPage.h"
#include "forms/WebapiParamRows.h"
#include "forms/WebapiPluginEditorLogic.h"
#include "forms/WebapiPluginEditorPage.h"
#include "node/WorkflowNodePlugin.h"
#include "plugin/WorkflowPluginManager.h"
#include "support/LoopbackServer.h"
#include "ui/forms/ScreenTestKit.h"

#include <QFile>

using namespace tarnis;

namespace {

// Clicks and types through the plugin screens and checks the outcome where it shows up: in the
// live plugin objects, in plugin.json on disk and in the requests the loopback server received.
// The server is started before a test body runs, so savedPlugin can put its address into a plugin,
// and trialCall sends a real request from the method editor. Opening a screen returns a task that
// finishes when the screen closes, so a test keeps the task, closes the screen through its
// controls and only then runs the task to read the result.
constexpr const char* kToken = "sk-trial-7f3a9c";
// One string, one array of objects and one boolean, so a single response covers a plain output and
// a nested one. The trial call turns it into city, days and ok, with date and temp under days: 3 +
// 2 = 5 rows in the editor.
constexpr const char* kForecast = R"({"city": "北京", "days": [{"date": "06-01", "temp": 21}], "ok": true})";

class PluginScreens : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The answer depends on the path alone. Body, query and headers are not looked at here, so
        // a test that cares about them has to check server.lastRequest().
        server.handleAll([](const httplib::Request& request, httplib::Response& response) {
            if (request.path == "/forecast") {
                response.set_content(kForecast, "application/json");
            } else if (request.path == "/scalar") {
                // Valid JSON without any keys: the call succeeds, yet there is nothing to name an
                // output after.
                response.set_content("42", "application/json");
            } else {
                // Any other path fails, which is what the trial call to "/missing" relies on.
                response.status = 404;
            }
        });
        server.start();
    }

    // A saved plugin on the server with one method posting "city" (default 北京).
    WebapiPluginPtr savedPlugin(const std::string& name, const std::string& path = "/forecast")
    {
        // Created through the fixture's registry, so a management screen opened on that registry
        // lists it, in order of creation.
        auto plugin = std::dynamic_pointer_cast<WebapiPlugin>(registry.newWebApiPlugin());
        plugin->setName(name);
        plugin->url = server.url();
        // The location of the key is left at its default. The trial call test then finds the token
        // in the X-Key header, so a changed default would show there.
        plugin->authParamName = "X-Key";
        plugin->setAuthParamValue(std::string(kToken));
        auto method = std::make_shared<WebapiMethod>(plugin->id(), "预报", "七日天气", "method-" + name);
        method->url = path;
        method->requestMethod = ApiRequestMethod::post;
        // The default lets a trial call be confirmed without typing: 北京 is what ends up in the
        // posted body.
        method->inputParam->addSubParam(std::make_shared<WebapiMethodParam>(
            WebParamLocation::body, "city", DataType::typeString, ParamOptions {.defaultValue = "北京"}));
        plugin->methods.push_back(method);
        plugin->buildMethodRelationship();
        // Run to its end here, because tests read plugin.json straight after this helper returns.
        test::runTask(plugin->save());
        return plugin;
    }

    std::string pluginFile(const WorkflowPluginPtr& plugin) const
    {
        // The folder is named by the plugin's id, not its name, so the path stays the same when a
        // test renames the plugin.
        return joinPath(joinPath(WorkflowPluginManager::pluginDirectory(), plugin->id()), "plugin.json");
    }

    // Runs "自动解析" on the method editor on top, confirming the parameter entry screen.
    void trialCall(WebapiMethodEditorPage* editor)
    {
        // Taken before the click. The wait below needs a count above this one, so a second trial
        // call is not satisfied by the request of the first.
        const std::size_t calls = server.requests().size();
        test::click(editor->buttonWithText(QStringLiteral("自动解析")));
        auto* inputs = window.top<UserInputParamsPage>();
        // A failed ASSERT leaves only this helper, not the calling test, and it needs the helper
        // to return void.
        ASSERT_NE(inputs, nullptr);
        // Nothing is typed on the entry screen, so the parameters go out with their defaults.
        test::click(inputs->findChild<QPushButton*>("confirmButton"));
        // The request count rises while the reply is still on its way, so it is not enough alone.
        // The busy state must also be over and the editor back on top before its outputs can be
        // compared.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return server.requests().size() > calls && !MessageUtil::isBusy() && window.stack->top() == editor; },
            10000));
        QApplication::processEvents();
    }

    // Keeps the order of the parameters, so comparisons with its result check the sequence as well
    // as the names.
    static std::vector<std::string> namesOf(const std::vector<WorkflowParamPtr>& params)
    {
        std::vector<std::string> names;
        for (const auto& param : params)
            names.push_back(param->name);
        return names;
    }

    // Declared first, so the temporary directory is set up before the window, the server and the
    // registry are constructed, and is destroyed after them.
    test::TempAppDir appDir;
    test::StackWindow window;
    test::LoopbackServer server;
    // Separate from WorkflowPluginManager::instance(). A test whose code looks plugins up in the
    // shared manager has to add them there itself.
    WorkflowPluginManager registry;
};

} // namespace

TEST_F(PluginScreens, newPlugin_editedSavedAndReloaded_tokenStoredProtected)
{
    // The entry point opens the screen and resolves when it closes.
    auto entry = PluginMethodListPage::open();
    auto* shown = window.top<PluginMethodListPage>();
    ASSERT_NE(shown, nullptr);
    // Must come before runTask: the task waits for the screen to close, and nothing else here
    // closes it.
    shown->finish();
    test::runTask(std::move(entry));

    // Opened on the fixture's registry, still empty at this point, hence the placeholder in the
    // chooser and no method cards.
    auto closed = window.stack->push(new PluginMethodListPage(registry));
    auto* list = window.top<PluginMethodListPage>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->pluginChooser()->shownText(), QStringLiteral("请选择插件"));
    EXPECT_TRUE(list->methodCards().isEmpty());

    test::click(test::shownChild(list, "addPlugin"));
    auto* editor = window.top<WebapiPluginEditorPage>();
    ASSERT_NE(editor, nullptr);
    test::retype(editor->field(QStringLiteral("名称")), QStringLiteral("天气服务"));
    test::retype(editor->field(QStringLiteral("访问地址")), QString::fromStdString(server.url()));
    test::retype(editor->field(QStringLiteral("参数名")), QStringLiteral("X-Key"));
    test::retype(editor->field(QStringLiteral("API key/token")), QString::fromLatin1(kToken));
    EXPECT_EQ(editor->field(QStringLiteral("API key/token"))->echoMode(), QLineEdit::Password);
    test::click(test::shownChild(editor, "addHeader"));
    // One header row is two boxes: index 0 is the key, index 1 the value.
    ASSERT_EQ(editor->headerBoxes().size(), 2);
    test::retype(editor->headerBoxes()[0], QStringLiteral("X-Env"));
    test::retype(editor->headerBoxes()[1], QStringLiteral("测试"));
    test::chooseEntry(test::shownChild<RoundedDropdownMenuBox>(editor, "authLocation"), QStringLiteral("QUERY"));
    test::pumpEvents(50);
    test::saveScreenshot(&window.host.window, "WebapiPluginEditorPage");
    test::click(editor->buttonWithText(QStringLiteral("保存退出")));

    // Looked up again from the window, which also proves that saving closed the editor and brought
    // the list back.
    list = window.top<PluginMethodListPage>();
    ASSERT_NE(list, nullptr);
    const auto plugin = list->logic()->currentPlugin();
    ASSERT_TRUE(plugin);
    EXPECT_EQ(list->pluginChooser()->shownText(), QStringLiteral("天气服务"));
    // The raw text is searched rather than one parsed field, so a token that leaked into any other
    // part of the file would be found too.
    const std::string stored = readTextFile(pluginFile(plugin));
    EXPECT_EQ(stored.find(kToken), std::string::npos) << "the token never reaches the file in clear";
    // rfind with position 0 matches only at the very start, so this is a test for the prefix.
    EXPECT_EQ(Value::parse(stored)["authParamValue"].get<std::string>().rfind("enc:v1:", 0), 0u);

    // A second manager reads the plugin from disk, so the values below cannot come from the
    // objects the editor worked on.
    WorkflowPluginManager reloaded;
    test::runTask(reloaded.loadPlugins());
    ASSERT_EQ(reloaded.plugins().size(), 1u);
    auto read = std::dynamic_pointer_cast<WebapiPlugin>(reloaded.plugins()[0]);
    EXPECT_EQ(read->name(), "天气服务");
    EXPECT_EQ(read->url, server.url());
    // Reading goes the other way from the file check: the accessor returns the clear token
    // although the file holds the protected form.
    EXPECT_EQ(read->authParamValue(), kToken);
    EXPECT_EQ(read->authParamLocation, WebParamLocation::query);
    ASSERT_EQ(read->header.size(), 1u);
    EXPECT_EQ(read->header[0].key, "X-Env");
    EXPECT_EQ(read->header[0].value, "测试");

    test::click(list->buttonWithText(QStringLiteral("保存退出")));
    EXPECT_TRUE(test::runTask(std::move(closed)).toBool());
}

TEST_F(PluginScreens, pluginEditorWithErrors_asksThenKeepsEditingOrDiscards)
{
    auto plugin = savedPlugin("天气");
    // Kept to show at the end that discarding did not rewrite the file with other content.
    const std::string before = readTextFile(pluginFile(plugin));
    auto result = WebapiPluginEditorPage::open(plugin);
    auto* editor = window.top<WebapiPluginEditorPage>();
    ASSERT_NE(editor, nullptr);
    test::retype(editor->field(QStringLiteral("访问地址")), QString());
    // A valid change next to the invalid one. Without it, the check that the plugin keeps its old
    // name after discarding would prove nothing.
    test::retype(editor->field(QStringLiteral("名称")), QStringLiteral("新名称"));

    test::click(editor->buttonWithText(QStringLiteral("保存退出")));
    DialogFrame* question = test::shownDialog();
    ASSERT_NE(question, nullptr);
    bool found = false;
    // The dialog's text is compared in full, line break included, against each label in it, since
    // the label has no name to find it by.
    for (auto* label : question->findChildren<QLabel*>())
        found = found || label->text() == QStringLiteral("有错误：插件地址必须提供。\n丢弃数据点【是】，继续完善点【否】");
    EXPECT_TRUE(found);
    test::clickDialogButton(QStringLiteral("否"));
    test::pumpEvents(50);
    EXPECT_EQ(window.stack->top(), editor) << "stays open for further editing";

    // The address is still empty, so saving asks the same question again. The task from open() is
    // still pending from the first round.
    test::click(editor->buttonWithText(QStringLiteral("保存退出")));
    test::clickDialogButton(QStringLiteral("是"));
    // False tells the caller that nothing was saved.
    EXPECT_FALSE(test::runTask(std::move(result)));
    EXPECT_EQ(plugin->name(), "天气") << "discarded: the plugin is untouched";
    EXPECT_EQ(plugin->url, server.url());
    EXPECT_EQ(readTextFile(pluginFile(plugin)), before);
}

TEST_F(PluginScreens, pluginEditorSave_keepsEveryMethod)
{
    auto plugin = savedPlugin("天气");
    auto result = WebapiPluginEditorPage::open(plugin);
    auto* editor = window.top<WebapiPluginEditorPage>();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->logic()->tmpPlugin()->methods.empty()) << "the copy has no methods";
    // Only stored and compared; this test sends no request to it.
    test::retype(editor->field(QStringLiteral("访问地址")), QStringLiteral("http://127.0.0.1:1"));
    test::click(editor->buttonWithText(QStringLiteral("保存退出")));
    EXPECT_TRUE(test::runTask(std::move(result)));
    EXPECT_EQ(plugin->url, "http://127.0.0.1:1");
    // The edited copy has an empty method list. Saving must carry over the address without that
    // list replacing the plugin's own, both in memory and in the file.
    ASSERT_EQ(plugin->methods.size(), 1u);
    EXPECT_EQ(Value::parse(readTextFile(pluginFile(plugin)))["methods"].size(), 1u);
}

TEST_F(PluginScreens, managementScreen_removesMethodsAndPlugins)
{
    // The order matters: the screen starts on the plugin created first, and the one created second
    // takes over once the first is deleted.
    auto first = savedPlugin("甲");
    auto second = savedPlugin("乙");
    auto closed = window.stack->push(new PluginMethodListPage(registry));
    auto* list = window.top<PluginMethodListPage>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->logic()->currentPlugin(), first) << "the first plugin starts selected";
    ASSERT_EQ(list->methodCards().size(), 1);
    test::pumpEvents(50);
    test::saveScreenshot(&window.host.window, "PluginMethodListPage");

    // "取消" keeps the method; "是" removes it and saves the plugin.
    test::click(test::shownChild(list->methodCards()[0], "removeMethod"));
    test::clickDialogButton(QStringLiteral("取消"));
    // Gives a removal wrongly started by "取消" time to happen before the count is checked.
    test::pumpEvents(20);
    EXPECT_EQ(first->methods.size(), 1u);
    test::click(test::shownChild(list->methodCards()[0], "removeMethod"));
    test::clickDialogButton(QStringLiteral("是"));
    // The removal goes on after the dialog closes, so the test waits for the card to go. The file
    // is read right after that, so the save has to be finished by then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->methodCards().isEmpty(); }, 3000));
    EXPECT_TRUE(Value::parse(readTextFile(pluginFile(first)))["methods"].empty());

    test::click(test::shownChild(list, "deletePlugin"));
    test::clickDialogButton(QStringLiteral("是"));
    // Deleting moves the selection on to the remaining plugin; its name and its one method card
    // must follow.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->logic()->currentPlugin() == second; }, 3000));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(pluginFile(first))));
    EXPECT_EQ(list->pluginChooser()->shownText(), QStringLiteral("乙"));
    EXPECT_EQ(list->methodCards().size(), 1);
    list->finish();
}

TEST_F(PluginScreens, trialCall_derivesOutputs_failureKeepsThem_collapseHidesRows)
{
    auto plugin = savedPlugin("天气");
    auto method = std::dynamic_pointer_cast<WebapiMethod>(plugin->methods[0]);
    auto result = WebapiMethodEditorPage::open(method, plugin);
    auto* editor = window.top<WebapiMethodEditorPage>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->inputRows().size(), 1);

    trialCall(editor);
    const auto tmp = editor->logic()->tmpMethod();
    EXPECT_EQ(namesOf(tmp->outputs()), (std::vector<std::string> {"city", "days", "ok"}));
    EXPECT_EQ(Value::parse(server.lastRequest().body)["city"], "北京") << "the default went with the call";
    EXPECT_EQ(server.lastRequest().header("X-Key"), kToken);
    // Holds on to the parameter itself, so its sub-parameters can still be checked after the rows
    // on screen have changed.
    const auto days = tmp->outputs()[1];
    EXPECT_EQ(days->valueType, DataType::typeArrayObject);
    EXPECT_EQ(namesOf(days->subParams()), (std::vector<std::string> {"date", "temp"}));
    EXPECT_TRUE(method->outputs().empty()) << "only the copy changed so far";
    EXPECT_EQ(editor->outputRows().size(), 5);
    test::pumpEvents(50);
    test::saveScreenshot(&window.host.window, "WebapiMethodEditorPage");

    // Collapsing "days" hides its rows and keeps its sub-parameters.
    test::click(test::shownChild(editor->outputRows()[1], "expandArrow"));
    EXPECT_EQ(editor->outputRows().size(), 3);
    EXPECT_EQ(days->subParams().size(), 2u);

    // A failing call shows its failure and leaves the outputs as they were.
    test::retype(editor->field(QStringLiteral("路径")), QStringLiteral("/missing"));
    // The 404 still reaches the server and raises the request count, so the helper's wait also
    // ends for a failing call.
    trialCall(editor);
    EXPECT_FALSE(test::toastText(&window.host.window).isEmpty());
    EXPECT_EQ(namesOf(tmp->outputs()), (std::vector<std::string> {"city", "days", "ok"}));

    // A scalar response leaves no output parameters.
    test::retype(editor->field(QStringLiteral("路径")), QStringLiteral("/scalar"));
    trialCall(editor);
    // Unlike the failed call, this one succeeded, so the old outputs are replaced, here by none.
    EXPECT_TRUE(tmp->outputs().empty());
    // Closes without saving, so the task yields false even though the copy was changed several
    // times.
    editor->finish();
    EXPECT_FALSE(test::runTask(std::move(result)));
}

TEST_F(PluginScreens, leavingMethodEditor_raisesVersionOnlyAfterChanges_andMarksNodesOutdated)
{
    auto plugin = savedPlugin("天气");
    auto& shared = WorkflowPluginManager::instance();
    // The node below is given ids alone, so the plugin has to be in the shared manager, not just
    // in the fixture's registry.
    shared.addPlugin(plugin);
    auto method = std::dynamic_pointer_cast<WebapiMethod>(plugin->methods[0]);
    WorkflowNodePlugin node;
    node.attachPluginMethod(method->id(), plugin->id());
    // The starting point: the node was attached at the method's present version.
    ASSERT_FALSE(node.isPluginMethodOld());

    auto unchanged = WebapiMethodEditorPage::open(method, plugin);
    auto* editor = window.top<WebapiMethodEditorPage>();
    ASSERT_NE(editor, nullptr);
    test::click(editor->buttonWithText(QStringLiteral("保存退出")));
    // Saving an unchanged method reports false and leaves version 1, so nodes that use it are not
    // marked outdated for nothing.
    EXPECT_FALSE(test::runTask(std::move(unchanged)));
    EXPECT_EQ(method->versionCode, 1);
    EXPECT_FALSE(node.isPluginMethodOld());

    auto changed = WebapiMethodEditorPage::open(method, plugin);
    editor = window.top<WebapiMethodEditorPage>();
    ASSERT_NE(editor, nullptr);
    test::click(test::shownChild(editor, "addInputParam"));
    // The new row comes after "city", so index 1 is the one to fill in, both here and in the saved
    // inputParams.
    ASSERT_EQ(editor->inputRows().size(), 2);
    test::retype(test::shownChild<QLineEdit>(editor->inputRows()[1], "paramName"), QStringLiteral("days"));
    test::chooseEntry(test::shownChild<RoundedDropdownMenuBox>(editor->inputRows()[1], "location"),
        QStringLiteral("QUERY"));
    test::click(editor->buttonWithText(QStringLiteral("保存退出")));
    EXPECT_TRUE(test::runTask(std::move(changed)));
    // One save with changes raises the version from 1 to 2, while the node still holds 1 and so
    // counts as old.
    EXPECT_EQ(method->versionCode, 2);
    EXPECT_TRUE(node.isPluginMethodOld());
    const Value stored = Value::parse(readTextFile(pluginFile(plugin)))["methods"][0];
    EXPECT_EQ(stored["versionCode"], 2);
    EXPECT_EQ(stored["inputParams"][1]["name"], "days");
    EXPECT_EQ(stored["inputParams"][1]["location"], "QUERY");
    // The shared manager outlives the test, so the plugin is taken out again for the tests that
    // follow. Entries are compared as pointers.
    std::erase(const_cast<std::vector<WorkflowPluginPtr>&>(shared.plugins()), WorkflowPluginPtr(plugin));
}

TEST_F(PluginScreens, curlImport_opensTheNewMethodAndKeepsItOnlyWhenSaved)
{
    auto plugin = savedPlugin("天气");
    auto closed = window.stack->push(new PluginMethodListPage(registry));
    auto* list = window.top<PluginMethodListPage>();
    ASSERT_NE(list, nullptr);
    // The address is the plugin's own, with a query behind the path. The credential sits in a
    // header, so the import has to deal with it separately from the path and body.
    const QString command = QStringLiteral("curl '%1/forecast?lang=zh' -H 'Authorization: Bearer %2' "
                                           "-H 'Content-Type: application/json' --data-raw '{\"city\":\"上海\"}'")
                                .arg(QString::fromStdString(server.url()), QString::fromLatin1(kToken));

    // Left without saving, the imported method is taken back.
    auto discarded = list->importCurlText(command);
    auto* editor = window.top<WebapiMethodEditorPage>();
    ASSERT_NE(editor, nullptr);
    EXPECT_NE(test::toastText(&window.host.window).indexOf(QStringLiteral("Authorization")), -1);
    editor->finish();
    test::runTask(std::move(discarded));
    // The import had added a method before the editor opened; closing without saving brings the
    // count back to 1.
    EXPECT_EQ(plugin->methods.size(), 1u);

    auto kept = list->importCurlText(command);
    editor = window.top<WebapiMethodEditorPage>();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->field(QStringLiteral("路径")), nullptr);
    // The path box holds neither the plugin's address nor "?lang=zh".
    EXPECT_EQ(editor->field(QStringLiteral("路径"))->text(), QStringLiteral("/forecast"));
    test::click(editor->buttonWithText(QStringLiteral("保存退出")));
    test::runTask(std::move(kept));
    ASSERT_EQ(plugin->methods.size(), 2u);
    EXPECT_EQ(list->methodCards().size(), 2);
    // The same token is both the plugin's auth value and the imported Authorization header, so
    // this one search covers both ways into the file.
    const std::string stored = readTextFile(pluginFile(plugin));
    EXPECT_EQ(stored.find(kToken), std::string::npos) << "a credential header is never kept as a default";
    list->finish();
}
