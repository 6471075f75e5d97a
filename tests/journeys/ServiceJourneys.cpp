// Journeys through the outside services a workflow calls: a web API plugin defined from a curl command, and a
// chat-completion language model. Each service is a real HTTP server on 127.0.0.1.
#include "journeys/JourneyKit.h"

#include "app/MainWindow.h"

#include "files/FileIO.h"
#include "controls/DropdownMenus.h"
#include "llm/LLMModelConfigs.h"
#include "plugin/WorkflowPlugin.h"
#include "plugin/WorkflowPluginManager.h"
#include "support/ChatTestServer.h"
#include "support/LoopbackServer.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <map>

using namespace tarnis;
using tarnis::journey::Journey;

namespace {

// The three secrets have different texts, so finding one of them in a file or a header cannot be
// mistaken for another. This one is typed into the plugin editor and must arrive in the X-Key
// header.
constexpr const char* kPluginToken = "tok-journey-5d21";
// Typed on the model screen and expected after "Bearer " in the authorization header, both before
// and after the restart.
constexpr const char* kModelKey = "sk-journey-8c4e1f";
// Enters the program only inside the pasted curl command. It must then go out with the calls, yet
// appear neither on the screen nor in the plugin file or the task file.
constexpr const char* kCopiedCredential = "sk-copied-7a3b9e";

// Takes null, so callers can pass the result of a qobject_cast directly and dereference the widget
// only behind this check. It is needed because findChildren also returns hidden widgets, and a
// widget can count as visible while having no width or no height.
bool isShown(const QWidget* widget)
{
    return widget && widget->isVisible() && !widget->size().isEmpty();
}

// The text field a caption names in `within`: the field the caption is the buddy label of, else the first field
// after the caption.
QLineEdit* labelledField(const Journey& journey, QWidget* within, const QString& caption)
{
    for (auto* label : within->findChildren<QLabel*>()) {
        if (isShown(label) && label->text() == caption) {
            // A label without a buddy, or with a buddy that is not a line edit, gives null here
            // and so falls through to the search by position.
            if (auto* buddy = qobject_cast<QLineEdit*>(label->buddy()); isShown(buddy))
                return buddy;
            // Only the first visible label with this caption is asked for its buddy; later labels
            // with the same text are not tried.
            break;
        }
    }
    return journey.fieldAfter(within, caption);
}

// Clicks into the field and types `text` over what it holds.
void fillIn(Journey& journey, QLineEdit* field, const QString& text)
{
    // A failed ASSERT leaves only this helper, not the test that called it. The journeys therefore
    // check HasFatalFailure() after a run of fillIn calls, before they press anything that depends
    // on the fields.
    ASSERT_NE(field, nullptr) << "no field for " << text.toStdString();
    journey.click(field);
    // retype() is not told which field to use, so the focus decides where the text lands. Typing
    // before the focus has arrived could put it into another widget.
    ASSERT_TRUE(Journey::waitFor([&] { return field->hasFocus(); })) << "the field took no focus";
    journey.retype(text);
    EXPECT_EQ(field->text(), text);
}

// The caption is looked up on whatever is in front at the time of the call. So "名称" means the
// plugin's name on one screen and the method's name on the next, and callers must wait for the
// right screen first.
void fillIn(Journey& journey, const QString& caption, const QString& text)
{
    fillIn(journey, labelledField(journey, journey.front(), caption), text);
}

// The drop-down box of `within` showing `text` (its choice or its hint), else the first one after the caption
// `text`.
RoundedDropdownMenuBox* dropdown(QWidget* within, const QString& text)
{
    // The list follows the tree of child objects, not the positions on the screen, and both passes
    // below rely on that order. A box that shows the text wins over one that merely follows a
    // caption with that text.
    const auto widgets = within->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (auto* box = qobject_cast<RoundedDropdownMenuBox*>(widget); isShown(box) && box->shownText() == text)
            return box;
    }
    // The second pass takes boxes only once the caption has been seen. For the order box A, label
    // `text`, box B, the flag is still false at A, the label sets it, and B is returned.
    bool afterCaption = false;
    for (QWidget* widget : widgets) {
        if (!isShown(widget))
            continue;
        if (auto* box = qobject_cast<RoundedDropdownMenuBox*>(widget); box && afterCaption)
            return box;
        if (auto* label = qobject_cast<QLabel*>(widget); label && label->text() == text)
            afterCaption = true;
    }
    return nullptr;
}

// Opens the drop-down that shows (or is captioned) `box` and chooses `entry` from its menu.
void chooseIn(Journey& journey, QWidget* within, const QString& box, const QString& entry)
{
    // Set by the polling lambda itself: the wait ends at the first non-null result, so the box
    // that was found is the one clicked, without a second search.
    RoundedDropdownMenuBox* found = nullptr;
    ASSERT_TRUE(Journey::waitFor([&] { return (found = dropdown(within, box)) != nullptr; }))
        << "no drop-down " << box.toStdString();
    journey.click(found);
    journey.choose(entry);
}

// The first visible multi-line text box of `within`.
QPlainTextEdit* textArea(QWidget* within)
{
    // Takes the first match in child order, so `within` should be narrow enough for that to be the
    // box meant; the callers pass the curl dialog or the property panel.
    for (auto* area : within->findChildren<QPlainTextEdit*>()) {
        if (isShown(area))
            return area;
    }
    return nullptr;
}

// Reads the visible texts afresh at each poll and returns false when the time is up, leaving it to
// the caller whether that ends the test. The trial call passes 10000 ms because its text depends
// on an HTTP answer.
bool showsExactly(const Journey& journey, const QString& text, int timeoutMs = 3000)
{
    return Journey::waitFor([&] { return journey.visibleTexts().contains(text); }, timeoutMs);
}

// Every plugin file of the application directory, read as JSON.
std::vector<Value> pluginFiles(const Journey& journey)
{
    std::vector<Value> plugins;
    const QDir dir(QString::fromStdString(journey.file("plugins")));
    // A missing plugins directory lists no folders, so the result is simply empty; the journey
    // that cancels closing relies on this to show that nothing was saved. Sorting by name keeps
    // the order the same between calls.
    for (const QString& folder : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString path = dir.filePath(folder + QLatin1Char('/') + QString::fromUtf8(WorkflowPlugin::kFileName));
        // A folder without a plugin file is passed over rather than reported.
        if (QFileInfo::exists(path))
            plugins.push_back(Value::parse(readTextFile(path.toStdString())));
    }
    return plugins;
}

// True when the diagram links an out-port of node `from` to the in-port of node `to`.
bool linked(const Value& diagram, const std::string& from, const std::string& to)
{
    const std::string fromId = Journey::nodeNamed(diagram, from).value("id", "");
    const std::string toId = Journey::nodeNamed(diagram, to).value("id", "");
    // Links name ports, not nodes, so the port ids are first mapped to the nodes that own them.
    // With port p1 owned by node A and p2 by node B, a link from p1 to p2 is compared as A to B.
    std::map<std::string, std::string> portOwner;
    for (const Value& component : diagram["components"]) {
        if (component.value("type", "") == "port" && component["parent_id"].is_string())
            portOwner[component.value("id", "")] = component["parent_id"].get<std::string>();
    }
    for (const Value& link : diagram["links"]) {
        // The direction counts: a link from `to` back to `from` does not match.
        if (portOwner[link.value("source_component_id", "")] == fromId
            && portOwner[link.value("target_component_id", "")] == toId)
            return true;
    }
    return false;
}

// The sub-parameter of that name of a stored parameter, or an empty object.
Value subParam(const Value& param, const std::string& name)
{
    if (param.contains("subParams")) {
        for (const Value& sub : param["subParams"]) {
            if (sub.value("name", "") == name)
                return sub;
        }
    }
    // Records the failure without stopping the test. The empty object lets callers chain
    // .value(name, "") on the result, which then gives the default instead of breaking off.
    ADD_FAILURE() << "no stored parameter " << name;
    return Value::object();
}

// The plugin registry and the model list last as long as the process, while a journey stands for runs of the
// program on its own directory: made once the journey's window has started, this empties both, as that directory
// would leave them, and empties them again at the end so that later journeys do not find what this one added.
class FreshServiceStores final {
public:
    FreshServiceStores() { forget(); }
    // Locals are destroyed in reverse order, so a store object declared after the Journey does its
    // emptying while the journey still exists.
    ~FreshServiceStores() { forget(); }
    // A copy would empty both stores when it is destroyed, possibly in the middle of a journey.
    FreshServiceStores(const FreshServiceStores&) = delete;
    FreshServiceStores& operator=(const FreshServiceStores&) = delete;

private:
    static void forget()
    {
        auto& registry = WorkflowPluginManager::instance();
        // Walks a copy of the list, because each removal changes the registry's own list and would
        // upset a loop running over it.
        for (const auto& plugin : std::vector<WorkflowPluginPtr>(registry.plugins())) {
            // Caught for each plugin, so one that cannot be removed does not keep the rest. This
            // also runs from the destructor, where an escaping exception would end the whole test
            // process.
            try {
                test::runTask(registry.removePlugin(plugin));
            } catch (const std::exception& error) {
                ADD_FAILURE() << "the plugin registry keeps a plugin: " << error.what();
            }
        }
        // Empties the list in memory only; nothing is written here, so a models file in a
        // journey's directory stays as it is.
        LLMModelConfigs::instance().configs.clear();
    }
};

// Where a new node goes: right of the begin node, clear of the panels at the right of the window.
QPoint besideBegin(const Journey& journey)
{
    return journey.outPort(QStringLiteral("开始")) + QPoint(60, 0);
}

} // namespace

// Follows one plugin from the editor through a curl import and a trial call to its file, then into
// a workflow node that is run and saved. The ids read from the plugin file are the ones the saved
// node must carry, which ties the two halves together.
TEST(ServiceJourney, webApiPluginFromCurl_runsAsPluginNode_andTheTaskKeepsItsBinding)
{
    test::LoopbackServer server;
    // The server answers /items whatever the query and headers are, so a wrong parameter or a
    // missing secret does not show in the reply. That is why the recorded requests are checked as
    // well.
    server.handleAll([](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/items")
            response.set_content(R"({"items": [{"name": "苹果", "price": 3}], "total": 1})", "application/json");
        else
            response.status = 404;
    });
    server.start();
    Journey journey;
    FreshServiceStores stores;

    // A new plugin from the home screen: its address and its token.
    journey.click(QStringLiteral("HTTP插件"));
    ASSERT_TRUE(journey.shows(QStringLiteral("插件管理")));
    EXPECT_FALSE(journey.hasButton(QStringLiteral("从curl导入"))) << "no plugin is chosen yet";
    journey.click(QStringLiteral("新增插件"));
    ASSERT_TRUE(journey.shows(QStringLiteral("插件详情")));
    fillIn(journey, QStringLiteral("名称"), QStringLiteral("商品服务"));
    fillIn(journey, QStringLiteral("访问地址"), QString::fromStdString(server.url()));
    fillIn(journey, QStringLiteral("参数名"), QStringLiteral("X-Key"));
    fillIn(journey, QStringLiteral("API key/token"), QString::fromLatin1(kPluginToken));
    // Without this check, a field that could not be filled would let the journey go on and save a
    // half-filled plugin, failing later in a less telling place.
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    journey.click(QStringLiteral("保存退出"));
    ASSERT_TRUE(journey.shows(QStringLiteral("插件管理")));
    EXPECT_NE(dropdown(journey.front(), QStringLiteral("商品服务")), nullptr) << "the new plugin is the chosen one";

    // A method from a curl command; a trial call derives its outputs.
    journey.click(QStringLiteral("从curl导入"));
    ASSERT_TRUE(Journey::waitFor([] { return Journey::dialog() != nullptr; })) << "no curl dialog";
    QPlainTextEdit* command = textArea(Journey::dialog());
    ASSERT_NE(command, nullptr);
    journey.click(command);
    // The command carries a credential, as a browser copies it: it is kept protected and the screen says so.
    journey.type(QStringLiteral("curl '%1/items?q=a' -H 'Authorization: Bearer %2'")
                     .arg(QString::fromStdString(server.url()), QString::fromLatin1(kCopiedCredential)));
    journey.inDialog(QStringLiteral("导入"));
    ASSERT_TRUE(journey.shows(QStringLiteral("插件功能详情"))) << journey.notice().toStdString();
    EXPECT_TRUE(journey.notice().contains(QStringLiteral("已加密保存敏感信息: Authorization")))
        << journey.notice().toStdString();
    // The command's address is taken apart: the server part is already the plugin's address,
    // /items becomes the method's path, and q=a becomes an input with the default "a".
    EXPECT_EQ(labelledField(journey, journey.front(), QStringLiteral("路径"))->text(), QStringLiteral("/items"));
    // Its default is masked in the method's parameter rows.
    QLineEdit* shownSecret = nullptr;
    // At this point q is not yet secret, as the unticked box below confirms, so a masked default
    // can only belong to the imported credential.
    for (auto* box : journey.front()->findChildren<QLineEdit*>(QStringLiteral("defaultValue"))) {
        if (isShown(box) && box->echoMode() == QLineEdit::Password)
            shownSecret = box;
    }
    ASSERT_NE(shownSecret, nullptr) << "the credential's default is not masked";
    // displayText() is what the field paints, mask characters included, while text() would return
    // the real content even when masked.
    EXPECT_EQ(shownSecret->displayText().indexOf(QString::fromLatin1(kCopiedCredential)), -1);
    // Any parameter's default can be made secret by hand: its box masks it, and the file keeps it protected.
    const auto rowOf = [&](const QString& name) -> QWidget* {
        // Rows are found by the parameter name they show and searched for anew at each call, so no
        // row pointer has to outlive the click on the check box, after which the rows may have
        // been rebuilt.
        for (auto* row : journey.front()->findChildren<QWidget*>(QStringLiteral("inputParamItem"))) {
            auto* field = row->findChild<QLineEdit*>(QStringLiteral("paramName"));
            if (isShown(row) && field && field->text() == name)
                return row;
        }
        return nullptr;
    };
    ASSERT_NE(rowOf(QStringLiteral("q")), nullptr);
    auto* secretBox = rowOf(QStringLiteral("q"))->findChild<QCheckBox*>(QStringLiteral("secret"));
    ASSERT_NE(secretBox, nullptr);
    EXPECT_FALSE(secretBox->isChecked());
    journey.click(secretBox);
    EXPECT_TRUE(Journey::waitFor([&] {
        QWidget* row = rowOf(QStringLiteral("q"));
        auto* box = row ? row->findChild<QLineEdit*>(QStringLiteral("defaultValue")) : nullptr;
        return box && box->echoMode() == QLineEdit::Password;
    })) << "the default of q is not masked once secret";
    journey.screenshot("service_curl_secret");
    fillIn(journey, QStringLiteral("名称"), QStringLiteral("查询商品"));
    journey.click(QStringLiteral("自动解析"));
    journey.click(QStringLiteral("确定"));
    ASSERT_TRUE(showsExactly(journey, QStringLiteral("total"), 10000))
        << "the trial call gave no outputs: " << journey.notice().toStdString();
    // Exactly one request: importing the command sent nothing, and the trial call was made once.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.lastRequest().param("q"), "a") << "the trial call sends the default from the command";
    // The two secrets come from different places, this header from the plugin's own settings and
    // the next from the imported command, and one call must carry both.
    EXPECT_EQ(server.lastRequest().header("X-Key"), kPluginToken);
    EXPECT_EQ(server.lastRequest().header("Authorization"), std::string("Bearer ") + kCopiedCredential);
    journey.click(QStringLiteral("保存退出"));
    ASSERT_TRUE(journey.shows(QStringLiteral("插件管理")));
    EXPECT_TRUE(showsExactly(journey, QStringLiteral("查询商品"))) << "the method's card shows";
    // The first save leads from the method back to the plugin screen, this one to the home screen.
    // The plugin file is read only after both.
    journey.click(QStringLiteral("保存退出"));
    ASSERT_TRUE(Journey::waitFor([&] { return journey.hasButton(QStringLiteral("新建任务")); }));

    const auto plugins = pluginFiles(journey);
    ASSERT_EQ(plugins.size(), 1u);
    const Value& plugin = plugins[0];
    EXPECT_EQ(plugin.value("name", ""), "商品服务");
    EXPECT_EQ(plugin.value("url", ""), server.url());
    EXPECT_EQ(plugin.dump().find(kPluginToken), std::string::npos) << "the token is never stored in clear";
    EXPECT_EQ(plugin.dump().find(kCopiedCredential), std::string::npos) << "nor the copied credential";
    ASSERT_EQ(plugin["methods"].size(), 1u);
    const Value& method = plugin["methods"][0];
    EXPECT_EQ(method.value("name", ""), "查询商品");
    // Every input can be held to this: Authorization became secret through the import and q
    // through the tick above. rfind with position 0 can match only at the very start, so the test
    // is for the prefix, not for its presence somewhere in the value.
    for (const Value& input : method["inputParams"]) {
        EXPECT_TRUE(input.value("secret", false)) << input.value("name", "") << " is not kept secret";
        EXPECT_EQ(input.value("defaultValue", "").rfind("enc:v1:", 0), 0u) << input.value("name", "");
    }
    const std::string pluginId = plugin.value("id", "");
    const std::string methodId = method.value("id", "");
    ASSERT_FALSE(pluginId.empty());

    // A task whose workflow calls the method.
    journey.newTaskWithWorkflow(QStringLiteral("商品采集"), QStringLiteral("主流程"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const QString node = QStringLiteral("商品服务/查询商品");
    // The callback makes the further choices that a plugin node needs, first the plugin and then
    // its method. The node's name is made of the two, joined by a slash.
    journey.addNode(QStringLiteral("插件"), besideBegin(journey), [&] {
        journey.pick(QStringLiteral("商品服务"));
        journey.pick(QStringLiteral("查询商品"));
    });
    ASSERT_NE(journey.card(node), nullptr) << "placed: " << journey.cardNames().size() << " cards";
    journey.link(QStringLiteral("开始"), node);
    EXPECT_EQ(journey.linkCount(), 1);

    // The node asks for another value than the command's default.
    journey.select(node);
    QLineEdit* query = journey.fieldAfter(journey.propertyPanel(), QStringLiteral("q"));
    ASSERT_NE(query, nullptr) << "the node's panel lists no input q";
    fillIn(journey, query, QStringLiteral("苹果"));

    journey.click(QStringLiteral("运行"));
    ASSERT_TRUE(Journey::waitFor([&] { return journey.badge(node) == QStringLiteral("success"); }, 10000))
        << "badge: " << journey.badge(node).toStdString() << ", notice: " << journey.notice().toStdString();
    // The second request in all, after the trial call. That one sent q=a, the default, while this
    // one must send "苹果", so the value typed at the node wins over the default.
    ASSERT_EQ(server.requests().size(), 2u);
    const test::RecordedRequest call = server.lastRequest();
    EXPECT_EQ(call.path, "/items");
    EXPECT_EQ(call.param("q"), "苹果");
    EXPECT_EQ(call.header("X-Key"), kPluginToken);
    // Nobody typed the credential at the node, so it can only come from the method's protected
    // default, turned back into clear text for the call.
    EXPECT_EQ(call.header("Authorization"), std::string("Bearer ") + kCopiedCredential);
    const QString output = journey.badgeText(node);
    EXPECT_TRUE(output.contains(QStringLiteral("苹果")) && output.contains(QStringLiteral("total")))
        << output.toStdString();

    // Placing, linking and typing in the panel are kept only by saving.
    journey.key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(journey.taskFiles().size(), 1u);
    const Value diagram = journey.diagram("主流程");
    const Value saved = Journey::nodeNamed(diagram, node.toStdString());
    EXPECT_EQ(saved.value("pluginId", ""), pluginId);
    EXPECT_EQ(saved.value("pluginMethodId", ""), methodId);
    EXPECT_TRUE(linked(diagram, "开始", node.toStdString()));
    EXPECT_EQ(subParam(saved["inputParam"], "q").value("inputValue", ""), "苹果");
    // The type comes from the trial reply, where total was the JSON number 1.
    EXPECT_EQ(subParam(saved["outputParam"], "total").value("valueType", ""), "integer")
        << "the node has the outputs the trial call derived";
    EXPECT_EQ(readTextFile(journey.taskFiles()[0]).find(kCopiedCredential), std::string::npos)
        << "the task file never holds the credential in clear";
    journey.screenshot("service_webapi_plugin");
}

// Covers a model from its configuration to a node that calls it, and then the same call after a
// restart. The second half depends on the first having saved both the model file and the task,
// since nothing is entered again.
TEST(ServiceJourney, languageModel_configuredOnItsScreen_extractsJsonInAWorkflow_afterRestartToo)
{
    test::ChatTestServer chat;
    // The JSON sits in a fenced block after a line of prose, so the node succeeds in the checks
    // below only if it takes the block out of the answer instead of reading the whole text as
    // JSON.
    chat.answerWith("提取结果如下：\n```json\n{\"title\": \"苹果\", \"price\": 3}\n```");
    Journey journey;
    FreshServiceStores stores;

    // A configuration pointing at the service, made on the model screen from the home screen.
    journey.click(QStringLiteral("大模型配置"));
    ASSERT_TRUE(journey.shows(QStringLiteral("请选择配置")));
    journey.click(QStringLiteral("新增配置"));
    ASSERT_TRUE(showsExactly(journey, QStringLiteral("未命名")));
    fillIn(journey, QStringLiteral("名称"), QStringLiteral("本地模型"));
    chooseIn(journey, journey.front(), QStringLiteral("请选择开发商"), QStringLiteral("deepseek官方"));
    fillIn(journey, QStringLiteral("API KEY"), QString::fromLatin1(kModelKey));
    // Filled in after the developer is chosen and typed over whatever the field holds by then, so
    // the calls go to the local server.
    fillIn(journey, QStringLiteral("调用地址"), QString::fromStdString(chat.baseUrl()));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // No separate save is pressed: leaving the screen is what writes the model file read next.
    journey.click(QStringLiteral("退出"));
    ASSERT_TRUE(Journey::waitFor([&] { return journey.hasButton(QStringLiteral("新建任务")); }));

    // The raw text is searched before it is parsed, so the key would be found under any name and
    // at any depth.
    const std::string stored = readTextFile(journey.file("models/models.mdl"));
    EXPECT_EQ(stored.find(kModelKey), std::string::npos) << "the key is never stored in clear";
    const Value models = Value::parse(stored);
    ASSERT_EQ(models["configs"].size(), 1u);
    const Value& config = models["configs"][0];
    EXPECT_EQ(config.value("name", ""), "本地模型");
    EXPECT_EQ(config.value("developer", ""), "deepseek");
    EXPECT_EQ(config.value("baseUrl", ""), chat.baseUrl());
    EXPECT_TRUE(config["apiKey"].is_string()) << "the key is stored, protected";

    // A language-model node fed with a page's HTML.
    journey.newTaskWithWorkflow(QStringLiteral("网页抽取"), QStringLiteral("主流程"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const QString node = QStringLiteral("大模型");
    journey.addNode(node, besideBegin(journey));
    ASSERT_NE(journey.card(node), nullptr);
    journey.select(node);
    chooseIn(journey, journey.propertyPanel(), QStringLiteral("请选择或添加大模型配置"), QStringLiteral("本地模型"));
    ASSERT_TRUE(Journey::waitFor([&] { return dropdown(journey.propertyPanel(), QStringLiteral("本地模型")); }))
        << "the panel does not show the chosen configuration";
    journey.click(QStringLiteral("新增输入参数"));
    // Box 0 of the new row takes the parameter's name and box 2 its value, as the saved node shows
    // at the end: a parameter "html" whose inputValue is the page. Box 1 is left as it is.
    ASSERT_NE(journey.focusValueBox(0), nullptr);
    journey.type(QStringLiteral("html"));
    ASSERT_NE(journey.focusValueBox(2), nullptr);
    const QString page = QStringLiteral("<h1>苹果</h1><p>3元</p>");
    journey.type(page);
    QPlainTextEdit* prompt = textArea(journey.propertyPanel());
    ASSERT_NE(prompt, nullptr);
    journey.click(prompt);
    // {{html}} stands for the input of that name. The request must carry the page in its place,
    // while the saved node must keep the placeholder, so that a later run can fill it in again.
    const QString wording = QStringLiteral("提取标题和价格，以json输出：{{html}}");
    journey.type(wording);
    journey.link(QStringLiteral("开始"), node);

    journey.key(Qt::Key_F5);
    ASSERT_TRUE(Journey::waitFor([&] { return journey.badge(node) == QStringLiteral("success"); }, 10000))
        << "badge: " << journey.badge(node).toStdString() << ", notice: " << journey.notice().toStdString();
    ASSERT_EQ(chat.requestCount(), 1);
    const auto request = chat.lastRequest();
    EXPECT_EQ(request.path, "/chat/completions");
    // Asks count() first because at() throws on a missing header; an empty string makes the
    // comparison fail with a readable message instead.
    EXPECT_EQ(request.headers.count("authorization") ? request.headers.at("authorization") : std::string(),
        std::string("Bearer ") + kModelKey);
    const Value body = Value::parse(request.body);
    EXPECT_EQ(body["messages"][0].value("content", ""), "提取标题和价格，以json输出：" + page.toStdString())
        << "the prompt goes out with the input put in";
    const QString output = journey.badgeText(node);
    EXPECT_TRUE(output.contains(QStringLiteral("title: 苹果")) && output.contains(QStringLiteral("price: 3")))
        << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("```"))) << "the JSON is taken out of the answer's block";

    journey.key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(journey.taskFiles().size(), 1u);
    const Value saved = Journey::nodeNamed(journey.diagram("主流程"), node.toStdString());
    EXPECT_EQ(saved.value("llmConfigId", ""), config.value("id", ""));
    EXPECT_EQ(saved.value("prompt", ""), wording.toStdString());
    EXPECT_EQ(subParam(saved["inputParam"], "html").value("inputValue", ""), page.toStdString());

    // Started again, the program reads the protected key back and the saved workflow calls the service with it.
    journey.restart();
    journey.click(QStringLiteral("打开任务"));
    ASSERT_TRUE(Journey::waitFor([&] { return journey.card(node) != nullptr; })) << "the task opens without its node";
    journey.click(QStringLiteral("运行"));
    // Waiting for the second request before looking at the badge makes sure that the success
    // belongs to this run and that lastRequest() is its request.
    ASSERT_TRUE(Journey::waitFor([&] { return chat.requestCount() == 2; }, 10000)) << journey.notice().toStdString();
    ASSERT_TRUE(Journey::waitFor([&] { return journey.badge(node) == QStringLiteral("success"); }, 10000))
        << journey.badge(node).toStdString() << ": " << journey.notice().toStdString();
    const auto again = chat.lastRequest();
    EXPECT_EQ(again.headers.count("authorization") ? again.headers.at("authorization") : std::string(),
        std::string("Bearer ") + kModelKey)
        << "the key read back from the file is the one entered";
    EXPECT_EQ(Value::parse(again.body)["messages"][0].value("content", ""), body["messages"][0].value("content", ""))
        << "the saved prompt and input give the same request";
    journey.screenshot("service_language_model");
}

// Leaving the screen saves, so a failed save must also stop the leaving. The journey presses "退出"
// twice, once while files cannot grow and once after, and only the second press may reach the home
// screen.
TEST(ServiceJourney, modelScreen_thatCannotSave_saysWhyAndStaysWithTheEdits)
{
    Journey journey;
    FreshServiceStores stores;
    journey.click(QStringLiteral("大模型配置"));
    journey.click(QStringLiteral("新增配置"));
    fillIn(journey, QStringLiteral("名称"), QStringLiteral("备用模型"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_NE(dropdown(journey.front(), QStringLiteral("备用模型")), nullptr) << "the chooser follows the new name";
    const std::string file = journey.file("models/models.mdl");
    {
        // The disk is full for a moment.
        test::FileSizeLimit full(16);
        journey.click(QStringLiteral("退出"));
        EXPECT_TRUE(Journey::waitFor([&] { return journey.notice().startsWith(QStringLiteral("大模型配置保存失败")); }))
            << "notice: " << journey.notice().toStdString();
    }
    EXPECT_TRUE(journey.hasButton(QStringLiteral("退出"))) << "the screen stays open";
    EXPECT_TRUE(showsExactly(journey, QStringLiteral("备用模型"))) << "the edits stay on the screen";
    // The failed attempt must leave nothing behind, not even the part that fitted under the limit.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(file)));
    journey.screenshot("service_model_save_failure");

    // Nothing is typed again, so the name found in the file below comes from the edits that the
    // screen kept.
    journey.click(QStringLiteral("退出"));
    ASSERT_TRUE(Journey::waitFor([&] { return journey.hasButton(QStringLiteral("新建任务")); }));
    EXPECT_NE(readTextFile(file).find("备用模型"), std::string::npos);
}

// Asks the same closing question twice over one unsaved plugin. The first answer must leave editor
// and disk untouched, which is also what lets the second round start from the same unsaved state.
TEST(ServiceJourney, closingTheWindowWithAnUnsavedPluginAsks_cancelKeepsEditing_yesSavesIt)
{
    Journey journey;
    FreshServiceStores stores;
    journey.click(QStringLiteral("HTTP插件"));
    ASSERT_TRUE(journey.shows(QStringLiteral("插件管理")));
    journey.click(QStringLiteral("新增插件"));
    ASSERT_TRUE(journey.shows(QStringLiteral("插件详情")));
    fillIn(journey, QStringLiteral("名称"), QStringLiteral("天气"));
    // This journey calls nothing at the address; it is only stored and compared, so no server is
    // started.
    fillIn(journey, QStringLiteral("访问地址"), QStringLiteral("http://127.0.0.1:9"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    // The window stays while the question is open; "取消" keeps the editor with what was typed.
    EXPECT_FALSE(journey.closeWindow());
    ASSERT_TRUE(Journey::waitFor([] { return Journey::dialog() != nullptr; })) << "closing did not ask";
    EXPECT_TRUE(journey.shows(QStringLiteral("插件有未保存的修改，保存后关闭吗？")));
    journey.inDialog(QStringLiteral("取消"));
    EXPECT_TRUE(journey.window().isVisible());
    EXPECT_EQ(labelledField(journey, journey.front(), QStringLiteral("名称"))->text(), QStringLiteral("天气"));
    EXPECT_TRUE(pluginFiles(journey).empty());

    // "是" saves the plugin and closes the window.
    EXPECT_FALSE(journey.closeWindow());
    ASSERT_TRUE(Journey::waitFor([] { return Journey::dialog() != nullptr; }));
    journey.inDialog(QStringLiteral("是"));
    EXPECT_TRUE(Journey::waitFor([&] { return !journey.window().isVisible(); })) << "the window stayed";
    const auto plugins = pluginFiles(journey);
    ASSERT_EQ(plugins.size(), 1u);
    EXPECT_EQ(plugins[0].value("name", ""), "天气");
    EXPECT_EQ(plugins[0].value("url", ""), "http://127.0.0.1:9");
}
