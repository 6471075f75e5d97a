/*
 * Checks the dialogs that choose a plugin, a method, a table or a parameter path. The tests start
 * a chooser, act on the dialog now showing, and run the returned task to get the choice. Objects
 * come back as the same shared pointers that were offered, so identity is compared and not names.
 * Cancelling gives a null pointer or an empty optional, depending on the chooser. The parameter
 * selector is driven through its own methods by full path, and its result is relative to the root.
 */
#include "controls/ChoiceRow.h"
#include "controls/ParamSelectorDialog.h"
#include "controls/SelectionDialogs.h"
#include "dataset/DualSyncTable.h"
#include "plugin/WorkflowPluginManager.h"
#include "plugin/http/WebapiMethod.h"
#include "plugin/http/WebapiPlugin.h"
#include "ui/UiTestSupport.h"
#include "workflow/param/WorkflowParam.h"

#include <QLabel>
#include <QRadioButton>

using namespace tarnis;

namespace {

// Methods are added in the order given, so methods[1] in a test is the second name passed here. An
// empty name or an empty list is accepted and used for the edge cases.
std::shared_ptr<WebapiPlugin> pluginWith(const std::string& name, const std::vector<std::string>& methods)
{
    auto plugin = std::make_shared<WebapiPlugin>();
    plugin->setName(name);
    for (const auto& method : methods)
        plugin->methods.push_back(std::make_shared<WebapiMethod>(plugin->id(), method));
    return plugin;
}

// Clicks the row with that title in the dialog showing now.
void chooseRow(const QString& title)
{
    // The assert and the FAIL below leave this helper only; the calling test goes on. Both need a
    // function that returns void.
    DialogFrame* dialog = test::shownDialog();
    ASSERT_NE(dialog, nullptr) << title.toStdString();
    for (auto* row : dialog->findChildren<ChoiceRow*>()) {
        // findChildren also returns hidden rows, such as those under a folded entry, so a title
        // alone is not enough. The loop ends right after the click, which may close the dialog
        // that owns these rows.
        if (row->title() == title && row->isVisible()) {
            QTest::mouseClick(row, Qt::LeftButton);
            return;
        }
    }
    FAIL() << "no visible row " << title.toStdString();
}

} // namespace

TEST(SelectionDialogs, pluginChooserWithoutPluginsShowsNothing)
{
    test::TestWindow host;
    // With nothing to choose from, the answer is null straight away and the user is not shown an
    // empty list.
    auto task = SelectionDialogs::showPluginSelectionDialog(&host.window, {});
    EXPECT_EQ(test::runTask(std::move(task)), nullptr);
    EXPECT_EQ(test::shownDialog(200), nullptr);
}

TEST(SelectionDialogs, pluginThenMethod)
{
    test::TestWindow host;
    auto plugin = pluginWith("天气", {"查询", "预报"});
    // The second plugin has neither name nor methods, so the list must cope with one while another
    // is chosen.
    auto task = SelectionDialogs::showPluginSelectionDialog(&host.window, {plugin, pluginWith("", {})});
    EXPECT_EQ(test::shownDialog()->titleLabel()->text(), QStringLiteral("选择插件"));
    chooseRow(QStringLiteral("天气"));
    EXPECT_EQ(test::runTask(std::move(task)), plugin);

    auto method = SelectionDialogs::showPluginMethodSelectionDialog(&host.window, plugin);
    DialogFrame* dialog = test::shownDialog();
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("天气 - 选择方法"));
    EXPECT_NE(test::buttonOf(dialog, QStringLiteral("重新选择插件")), nullptr);
    chooseRow(QStringLiteral("预报"));
    const auto chosen = test::runTask(std::move(method));
    // The result is an optional, so it is checked before the two dereferences; a failure here
    // stops the test.
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->plugin, plugin);
    EXPECT_EQ(chosen->method, plugin->methods[1]);
}

TEST(SelectionDialogs, pluginWithoutMethodsGivesNotice)
{
    test::TestWindow host;
    auto empty = pluginWith("空插件", {});
    auto task = SelectionDialogs::showPluginMethodSelectionDialog(&host.window, empty);
    DialogFrame* notice = test::shownDialog();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->titleLabel()->text(), QStringLiteral("提示"));
    // The notice's text sits in one of several labels, so they are searched for the full sentence,
    // plugin name included.
    bool found = false;
    for (auto* label : notice->findChildren<QLabel*>())
        found = found || label->text() == QStringLiteral("插件 \"空插件\" 没有可用方法");
    EXPECT_TRUE(found);
    test::clickDialogButton(QStringLiteral("确定"));
    EXPECT_EQ(test::runTask(std::move(task)), std::nullopt);
}

TEST(SelectionDialogs, choosingThePluginAgainHandsBackTheSecondChoice)
{
    test::TestWindow host;
    // Choosing again offers the plugins of this shared instance, not a list passed in, so both
    // have to be registered before the dialog opens.
    auto& registry = WorkflowPluginManager::instance();
    auto first = pluginWith("甲插件", {"甲方法"});
    auto second = pluginWith("乙插件", {"乙方法"});
    registry.addPlugin(first);
    registry.addPlugin(second);
    auto task = SelectionDialogs::showPluginMethodSelectionDialog(&host.window, first);
    test::clickDialogButton(QStringLiteral("重新选择插件"));
    chooseRow(QStringLiteral("乙插件"));
    chooseRow(QStringLiteral("乙方法"));
    const auto chosen = test::runTask(std::move(task));
    ASSERT_TRUE(chosen);
    // The dialog was opened for the first plugin, yet the answer must come from the second. One
    // task covers the whole detour.
    EXPECT_EQ(chosen->method, second->methods[0]);
    // The instance is shared by the whole process, so both plugins are taken out again; otherwise
    // later tests would find them there.
    std::erase(const_cast<std::vector<WorkflowPluginPtr>&>(registry.plugins()), first);
    std::erase(const_cast<std::vector<WorkflowPluginPtr>&>(registry.plugins()), second);
}

TEST(SelectionDialogs, pluginMethodTreeRemembersExpandedPlugin)
{
    test::TestWindow host;
    // A registry of its own, so the tree lists just this plugin and nothing has to be removed
    // afterwards.
    WorkflowPluginManager registry;
    auto plugin = pluginWith("天气", {"查询"});
    registry.addPlugin(plugin);
    auto task = SelectionDialogs::show(&host.window, registry);
    EXPECT_EQ(test::shownDialog()->titleLabel()->text(), QStringLiteral("选择插件方法"));
    // The first click unfolds the plugin, which makes its method row visible for the second.
    chooseRow(QStringLiteral("天气"));
    chooseRow(QStringLiteral("查询"));
    EXPECT_EQ(test::runTask(std::move(task)), plugin->methods[0]);

    // Shown again, the entry opened last starts open.
    auto again = SelectionDialogs::show(&host.window, registry);
    // There is no click on 天气 this time. chooseRow accepts visible rows only, so it would fail if
    // the plugin started folded.
    chooseRow(QStringLiteral("查询"));
    EXPECT_EQ(test::runTask(std::move(again)), plugin->methods[0]);
}

TEST(TableSelectionDialog, choosesOrCancels)
{
    test::TestWindow host;
    auto named = std::make_shared<DualSyncTable>("t1", std::string("结果"));
    // Has an id but no name, so its row falls back to the placeholder with the id, which is what
    // keeps two unnamed tables apart.
    auto unnamed = std::make_shared<DualSyncTable>("t2");
    auto task = TableSelectionDialog::show(&host.window, {named, unnamed});
    EXPECT_EQ(test::shownDialog()->titleLabel()->text(), QStringLiteral("选择表"));
    chooseRow(QStringLiteral("未命名表 (ID: t2)"));
    EXPECT_EQ(test::runTask(std::move(task)), unnamed);

    // An empty list still opens a dialog here, unlike the plugin chooser, so it has to be
    // cancelled.
    auto none = TableSelectionDialog::show(&host.window, {});
    test::clickDialogButton(QStringLiteral("取消"));
    EXPECT_EQ(test::runTask(std::move(none)), nullptr);
}

TEST(ParamSelectorDialog, pathsRelativeToRoot)
{
    test::TestWindow host;
    auto root = WorkflowParam::describeStructure(Value::parse(R"({"a": {"b": 1}, "c": 2})"), "root");
    struct Case {
        const char* name;
        std::function<void(ParamSelectorDialog&)> act;
        std::optional<QString> expected;
    };
    // The root itself is the empty path, which is a valid answer and not the same as nullopt for
    // cancel. Below it the leading "root." is dropped: "root.a.b" becomes "a.b".
    const Case cases[] = {
        {"root", [](ParamSelectorDialog& d) { d.clickEntry("root"); }, QString()},
        {"nested", [](ParamSelectorDialog& d) {
             d.clickEntry("root");
             d.clickEntry("root.a");
             d.chooseRadio("root.a.b");
         },
            QStringLiteral("a.b")},
    };
    for (const auto& c : cases) {
        auto* selector = new ParamSelectorDialog(&host.window, root);
        auto task = selector->choose();
        QPushButton* confirm = test::buttonOf(selector->dialog(), QStringLiteral("确定"));
        ASSERT_NE(confirm, nullptr);
        // Confirm stays off until there is a selection, so a confirmed answer has a path behind
        // it.
        EXPECT_FALSE(confirm->isEnabled()) << c.name << ": disabled until something is selected";
        c.act(*selector);
        EXPECT_TRUE(confirm->isEnabled()) << c.name;
        QTest::mouseClick(confirm, Qt::LeftButton);
        EXPECT_EQ(test::runTask(std::move(task)), c.expected) << c.name;
    }
}

TEST(ParamSelectorDialog, radioExpandsAncestorsAndEntriesToggle)
{
    test::TestWindow host;
    auto root = WorkflowParam::describeStructure(Value::parse(R"({"a": {"b": {"c": 1}}})"), "root");
    auto* selector = new ParamSelectorDialog(&host.window, root);
    auto task = selector->choose();
    // Selecting a deep entry unfolds the levels above it, so the choice can be seen. The set gains
    // root.a and root.a.b but not root, which is why the next click switches root on.
    selector->chooseRadio("root.a.b.c");
    EXPECT_EQ(selector->expandedPaths(), (std::set<QString>{"root.a", "root.a.b"}));
    selector->clickExpand("root");
    EXPECT_EQ(selector->selectedPath(), QStringLiteral("root.a.b.c")) << "the expand button only toggles";
    EXPECT_TRUE(selector->expandedPaths().count("root"));
    test::pumpEvents();
    // The entries shown follow the expanded set: root, a, b, c.
    int radios = 0;
    // isVisibleTo asks whether the entry would show if the dialog did, so the count does not
    // depend on the dialog being on screen.
    for (auto* radio : selector->dialog()->findChildren<QRadioButton*>())
        radios += radio->isVisibleTo(selector->dialog()) ? 1 : 0;
    EXPECT_EQ(radios, 4);
    // Cancelling gives nullopt although an entry is selected.
    test::clickDialogButton(QStringLiteral("取消"));
    EXPECT_EQ(test::runTask(std::move(task)), std::nullopt);
}
