// Designing workflows through the window: tasks and workflows, every node kind, canvas editing, the keyboard.
#include "journeys/JourneyKit.h"

#include "app/MainWindow.h"
#include "canvas/CanvasMinimap.h"
#include "canvas/CanvasView.h"
#include "canvas/NodeCardFace.h"
#include "canvas/NodeComponentBody.h"
#include "controls/SearchPopup.h"
#include "files/FileIO.h"
#include "controls/DropdownMenus.h"

#include "plugin/WorkflowPluginManager.h"
#include "plugin/http/WebapiEnums.h"
#include "plugin/http/WebapiMethod.h"
#include "plugin/http/WebapiMethodParam.h"
#include "plugin/http/WebapiPlugin.h"

#include <QAbstractButton>
#include <QCursor>
#include <QTest>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <map>

using namespace tarnis;
using journey::Journey;

namespace {

// A saved web API plugin "天气" with one method "预报" taking "city"; nothing calls it in these journeys.
void seedWeatherPlugin()
{
    WorkflowPluginManager registry;
    auto plugin = std::dynamic_pointer_cast<WebapiPlugin>(registry.newWebApiPlugin());
    plugin->setName("天气");
    plugin->url = "http://127.0.0.1:9";
    // The fixed id "method-forecast" lets the palette journey check that a placed node is bound to
    // this very method, by comparing the saved pluginMethodId.
    auto method = std::make_shared<WebapiMethod>(plugin->id(), "预报", "七日天气", "method-forecast");
    method->url = "/forecast";
    // The default "北京" differs from the "上海" that the design journey types in, so finding "上海" in
    // the saved node shows that the edit was stored.
    method->inputParam->addSubParam(std::make_shared<WebapiMethodParam>(
        WebParamLocation::query, "city", DataType::typeString, ParamOptions {.defaultValue = "北京"}));
    plugin->methods.push_back(method);
    plugin->buildMethodRelationship();
    // The save is run through test::runTask here, while the local registry and plugin are still
    // alive.
    test::runTask(plugin->save());
}

// In the task editor: a table with that name and fields, made in the table editor.
void newTable(Journey& j, const QString& name, const QStringList& fields)
{
    // An ASSERT_ in this helper only returns from the helper, so a caller has to follow it with
    // ASSERT_FALSE(HasFatalFailure()) to stop its own test as well.
    j.click(QStringLiteral("编辑数据表"));
    j.click(QStringLiteral("新建表"));
    j.click(QStringLiteral("重命名表"));
    j.answer(name);
    for (const QString& field : fields) {
        j.click(QStringLiteral("新增字段"));
        QTableView* grid = j.fieldGrid();
        ASSERT_NE(grid, nullptr);
        // The new field is expected in the last row, which is n - 1 for n rows. The check of the
        // "new_field_" prefix stops the helper before it would rename a field that was there
        // already.
        const int row = grid->model()->rowCount() - 1;
        ASSERT_TRUE(j.gridColumn(QStringLiteral("字段名"), grid).value(row).startsWith(QStringLiteral("new_field_")))
            << "no new field row";
        j.doubleClickCell(grid, row, QStringLiteral("字段名"));
        // retype is given no target, so the cell's editor must be open before the name is typed.
        ASSERT_NE(Journey::cellEditor(grid), nullptr);
        j.retype(field);
        j.key(Qt::Key_Return);
    }
    // "添加" belongs to the designer's bar, so its return tells that the table editor has closed and
    // the canvas can be used again.
    j.click(QStringLiteral("退出"));
    ASSERT_TRUE(j.waitFor([&] { return j.hasButton(QStringLiteral("添加")); })) << "back in the task editor";
}

// A missing key or a value that is not a string gives an empty string, so wrong content fails a
// comparison instead of throwing. contains is asked first, so that map[key] is read only for a key
// that is there.
std::string textAt(const Value& map, const char* key)
{
    return map.contains(key) && map[key].is_string() ? map[key].get<std::string>() : std::string();
}

// Anything but an array counts as 0. An object is therefore not counted by its members, and a
// missing list shows up as a wrong count.
std::size_t countOf(const Value& list)
{
    return list.is_array() ? list.size() : 0;
}

} // namespace

// Takes one task through its whole life, each step starting from what the last one left. The file
// is read after the steps that should write it and also after refused ones, so the workflow count
// goes 1, 2, still 2 after "否", then 1, until no task file is left.
TEST(TaskJourney, createRenameOpenWorkflowsLeaveAndDeleteWithConfirmations)
{
    Journey j;
    j.click(QStringLiteral("新建任务"));
    j.answer(QStringLiteral("采集任务"));
    ASSERT_TRUE(j.waitFor([&] { return j.hasButton(QStringLiteral("添加工作流")); })) << "the new task opens";
    // This needs hasButton to match whole labels, since the "添加工作流" button found just before
    // begins with the same two characters.
    EXPECT_FALSE(j.hasButton(QStringLiteral("添加"))) << "no designer bar without a workflow";

    // A workflow: a begin node on the canvas, and the task file written.
    j.click(QStringLiteral("添加工作流"));
    j.answer(QStringLiteral("列表页"));
    ASSERT_TRUE(j.waitFor([&] { return j.card(QStringLiteral("开始")) != nullptr; }));
    EXPECT_TRUE(j.hasButton(QStringLiteral("添加")));
    // task is a copy of the file as it is now. Later checks call taskFile() again to see what
    // later steps have written.
    Value task = j.taskFile();
    EXPECT_EQ(task.value("name", ""), "采集任务");
    ASSERT_EQ(countOf(task["workflows"]), 1u);
    EXPECT_EQ(task["workflows"][0].value("name", ""), "列表页");
    EXPECT_TRUE(j.badge(QStringLiteral("开始")).isEmpty()) << "nothing ran yet";
    EXPECT_EQ(j.propertyPanel() != nullptr, true) << "the new begin node is selected";
    j.screenshot("task_new_workflow");

    // Renaming the workflow, then "退出" saves and goes home.
    j.click(QStringLiteral("重命名工作流"));
    j.answer(QStringLiteral("商品列表"));
    EXPECT_TRUE(j.shows(QStringLiteral("商品列表")));
    j.click(QStringLiteral("退出"));
    ASSERT_TRUE(j.waitFor([&] { return j.hasButton(QStringLiteral("新建任务")); })) << "back home";
    EXPECT_EQ(j.taskFile()["workflows"][0].value("name", ""), "商品列表");

    // The task renamed from its card.
    j.click(QStringLiteral("采集任务"));
    j.answer(QStringLiteral("每日采集"));
    // Nothing waits between the answer and this read, so a rename from the card must be in the
    // file by the time answer returns.
    EXPECT_EQ(j.taskFile().value("name", ""), "每日采集");
    EXPECT_TRUE(j.shows(QStringLiteral("每日采集")));

    // A second workflow, deleted after a confirmation: "否" keeps it, "是" removes it.
    j.click(QStringLiteral("打开任务"));
    ASSERT_TRUE(j.waitFor([&] { return j.card(QStringLiteral("开始")) != nullptr; })) << "the workflow opens";
    j.click(QStringLiteral("添加工作流"));
    j.answer(QStringLiteral("详情页"));
    // No save was clicked: adding a workflow writes the task file by itself, which is why the
    // count is already 2.
    EXPECT_EQ(countOf(j.taskFile()["workflows"]), 2u);
    j.click(QStringLiteral("删除工作流"));
    EXPECT_TRUE(j.shows(QStringLiteral("确认需要删除当前工作流吗")));
    j.inDialog(QStringLiteral("否"));
    EXPECT_EQ(countOf(j.taskFile()["workflows"]), 2u);
    j.click(QStringLiteral("删除工作流"));
    j.inDialog(QStringLiteral("是"));
    // Asserted rather than expected, because the next line reads entry 0.
    ASSERT_EQ(countOf(j.taskFile()["workflows"]), 1u);
    EXPECT_EQ(j.taskFile()["workflows"][0].value("name", ""), "商品列表");
    EXPECT_TRUE(j.waitFor([&] { return j.card(QStringLiteral("开始")) != nullptr; })) << "the remaining one opens";

    // Leaving with an unsaved node asks; "取消" stays, "否" leaves without saving it.
    j.addNode(QStringLiteral("等待"), QPoint(420, 320));
    ASSERT_NE(j.card(QStringLiteral("等待")), nullptr);
    ASSERT_NE(j.propertyPanel(), nullptr) << "the new node's panel shows";
    j.key(Qt::Key_Escape);
    EXPECT_TRUE(j.waitFor([&] { return j.propertyPanel() == nullptr; })) << "the first Esc closes the panel";
    // The Esc that closes the panel must not also ask about leaving; one key press does one thing.
    EXPECT_EQ(Journey::dialog(), nullptr);
    j.key(Qt::Key_Escape);
    ASSERT_TRUE(j.waitFor([] { return Journey::dialog() != nullptr; })) << "leaving with changes asks";
    j.screenshot("task_leave_asks");
    j.inDialog(QStringLiteral("取消"));
    EXPECT_NE(j.card(QStringLiteral("等待")), nullptr) << "cancel stays in the editor";
    // A single Esc asks again this time, as the panel was already closed before the cancelled
    // attempt.
    j.key(Qt::Key_Escape);
    j.inDialog(QStringLiteral("否"));
    ASSERT_TRUE(j.waitFor([&] { return j.hasButton(QStringLiteral("新建任务")); })) << "back home";
    // One node is the begin node alone; 2 would mean that "否" had saved the wait node after all.
    EXPECT_EQ(Journey::nodesOf(j.diagram("商品列表")).size(), 1u) << "the unsaved node was not written";

    // Deleting the task asks with its name; Enter answers the safe "否" and keeps the file, "是" removes it.
    j.click(QStringLiteral("删除任务"));
    EXPECT_TRUE(j.shows(QStringLiteral("确定需要删除\"每日采集\"任务吗?")));
    j.key(Qt::Key_Return);
    EXPECT_TRUE(j.waitFor([] { return Journey::dialog() == nullptr; }));
    EXPECT_EQ(j.taskFiles().size(), 1u) << "Enter must not delete";
    j.click(QStringLiteral("删除任务"));
    j.inDialog(QStringLiteral("是"));
    EXPECT_TRUE(j.taskFiles().empty());
    EXPECT_FALSE(j.hasButton(QStringLiteral("每日采集")));
}

// Follows 13 addable kinds through placing, linking, editing, saving and a restart. The counts
// come from the kinds table: 13 links and, with the begin node, 14 saved nodes. A kind added to
// the table also needs an entry in places, and a setting with its check further down if its
// editing is to be covered.
TEST(DesignJourney, everyKindAddedLinkedEditedSavedAndFoundAfterRestart)
{
    // The plugin has to be in the store for the "插件" entry, whose chooser is answered with "天气"
    // and then "预报".
    Journey j([](const std::string&) { seedWeatherPlugin(); });
    j.newTaskWithWorkflow(QStringLiteral("全部节点"), QStringLiteral("主流程"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // Made before any node is placed, because adding a table node to a task without tables asks
    // whether to make one instead of offering a list.
    newTable(j, QStringLiteral("订单表"), {QStringLiteral("标题")});
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    // Each kind from "添加", its chooser answered, placed on a grid right of and below the begin node.
    struct Kind {
        // The menu entry and the card's name can differ: "IF条件" becomes "条件分支", and a plugin node
        // is named after its plugin and method, "天气/预报".
        QString menu;
        QString name; // as the node is named once added
        // Left empty for kinds that are placed without a further choice.
        std::function<void()> chooser;
    };
    // The order is also the order of the chain linked below, so "结束" comes last. The names must be
    // distinct, since cards and saved nodes are looked up by them.
    const std::vector<Kind> kinds = {
        {QStringLiteral("插件"), QStringLiteral("天气/预报"),
            [&] {
                // The chooser asks twice, for the plugin and then for one of its methods.
                j.pick(QStringLiteral("天气"));
                j.pick(QStringLiteral("预报"));
            }},
        {QStringLiteral("浏览器"), QStringLiteral("页面加载"), [&] { j.pick(QStringLiteral("页面加载")); }},
        {QStringLiteral("数据表"), QStringLiteral("数据表"), [&] { j.pick(QStringLiteral("订单表")); }},
        {QStringLiteral("变量"), QStringLiteral("变量"), {}},
        {QStringLiteral("IF条件"), QStringLiteral("条件分支"), {}},
        {QStringLiteral("对象合并"), QStringLiteral("对象合并"), {}},
        {QStringLiteral("字符串拼接"), QStringLiteral("字符串拼接"), {}},
        {QStringLiteral("数字运算"), QStringLiteral("数字运算"), {}},
        {QStringLiteral("大模型"), QStringLiteral("大模型"), {}},
        {QStringLiteral("用户输入"), QStringLiteral("用户输入"), {}},
        {QStringLiteral("正则表达式提取"), QStringLiteral("正则表达式提取"), {}},
        {QStringLiteral("等待"), QStringLiteral("等待"), {}},
        {QStringLiteral("结束"), QStringLiteral("结束"), {}},
    };
    // Columns stand 300 apart and rows 170, so that the cards do not overlap. The slot at (40,
    // 100) is left out for the begin node.
    const std::vector<QPoint> places = {{340, 100}, {640, 100}, {940, 100}, {40, 270}, {340, 270}, {640, 270},
        {940, 270}, {40, 440}, {340, 440}, {640, 440}, {940, 440}, {40, 610}, {340, 610}};
    // places[i] belongs to kinds[i], so places must never be the shorter of the two; both hold 13
    // entries.
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        j.addNode(kinds[i].menu, places[i], kinds[i].chooser);
        // A fatal failure inside addNode does not end this test by itself. Checking after each
        // kind stops at the one that broke and names it.
        ASSERT_FALSE(::testing::Test::HasFatalFailure()) << kinds[i].menu.toStdString();
        ASSERT_NE(j.card(kinds[i].name), nullptr) << kinds[i].menu.toStdString() << " shows no card";
    }
    j.screenshot("design_every_kind_placed");

    // begin → each kind in turn → end.
    QString previous = QStringLiteral("开始");
    for (const Kind& kind : kinds) {
        j.link(previous, kind.name);
        ASSERT_FALSE(::testing::Test::HasFatalFailure()) << previous.toStdString() << " → " << kind.name.toStdString();
        previous = kind.name;
    }
    // One link leads into each kind and none into the begin node, which makes 13 links for 14
    // cards.
    EXPECT_EQ(j.linkCount(), static_cast<int>(kinds.size()));

    // One setting of each kind, in its property panel.
    auto typeInto = [&](const QString& node, int box, const QString& text) {
        // box counts the panel's value boxes from 0. The box must have the focus before retype,
        // which is given no target of its own. A failed assertion here ends the lambda and marks
        // the test as failed.
        j.select(node);
        ASSERT_NE(j.focusValueBox(box), nullptr) << node.toStdString();
        j.retype(text);
    };
    typeInto(QStringLiteral("天气/预报"), 0, QStringLiteral("上海"));
    typeInto(QStringLiteral("页面加载"), 0, QStringLiteral("http://127.0.0.1:9/list"));
    j.select(QStringLiteral("数据表"));
    j.click(QStringLiteral("写入"));
    j.select(QStringLiteral("变量"));
    j.click(QStringLiteral("写入"));
    j.select(QStringLiteral("条件分支"));
    j.click(QStringLiteral("添加分支"));
    j.select(QStringLiteral("对象合并"));
    j.click(QStringLiteral("新增参数"));
    j.select(QStringLiteral("字符串拼接"));
    j.click(j.named(QStringLiteral("concatPattern")));
    j.retype(QStringLiteral("合计"));
    typeInto(QStringLiteral("数字运算"), 0, QStringLiteral("2"));
    // typeInto left the panel of "数字运算" open, so the second operand needs no new selection.
    ASSERT_NE(j.focusValueBox(1), nullptr);
    j.retype(QStringLiteral("3"));
    j.select(QStringLiteral("大模型"));
    j.click(j.named(QStringLiteral("llmPrompt")));
    j.retype(QStringLiteral("提取标题"));
    j.select(QStringLiteral("用户输入"));
    j.click(j.named(QStringLiteral("inputType")));
    j.choose(QStringLiteral("整数数字"));
    j.select(QStringLiteral("正则表达式提取"));
    ASSERT_NE(j.named(QStringLiteral("regexPattern")), nullptr);
    // The name "regexPattern" is on a widget around the field, so the click goes to the line edit
    // found inside it.
    j.click(j.named(QStringLiteral("regexPattern"))->findChild<QLineEdit*>());
    j.retype(QStringLiteral("\\d+"));
    typeInto(QStringLiteral("等待"), 0, QStringLiteral("1500"));
    j.screenshot("design_every_kind_edited");

    // Ctrl+S saves the diagram with every setting.
    j.key(Qt::Key_S, Qt::ControlModifier);
    const Value saved = j.diagram("主流程");
    // 13 kinds and the begin node make 14.
    EXPECT_EQ(Journey::nodesOf(saved).size(), kinds.size() + 1);
    EXPECT_EQ(countOf(saved["links"]), kinds.size());
    // Searches the node's whole JSON text, so these checks hold wherever inside the node a value
    // is stored.
    auto dump = [&](const char* name) { return Journey::nodeNamed(saved, name).dump(); };
    EXPECT_NE(dump("天气/预报").find("上海"), std::string::npos);
    EXPECT_NE(dump("页面加载").find("http://127.0.0.1:9/list"), std::string::npos);
    // A missing key reads as -1 and fails. The same label "写入" is stored as 3 here and as 1 in the
    // variable node, because the two kinds number their operations separately.
    EXPECT_EQ(Journey::nodeNamed(saved, "数据表").value("operator", -1), 3) << "写入";
    EXPECT_EQ(Journey::nodeNamed(saved, "变量").value("operation", -1), 1) << "写入";
    // One click on "添加分支" is expected to leave the node with two out slots.
    EXPECT_EQ(countOf(Journey::nodeNamed(saved, "条件分支")["outSlots"]), 2u);
    EXPECT_EQ(countOf(Journey::nodeNamed(saved, "对象合并")["inputParam"]["subParams"]), 1u);
    EXPECT_EQ(textAt(Journey::nodeNamed(saved, "字符串拼接"), "pattern"), "合计");
    EXPECT_NE(dump("数字运算").find("\"inputValue\":\"2\""), std::string::npos);
    EXPECT_NE(dump("数字运算").find("\"inputValue\":\"3\""), std::string::npos);
    EXPECT_EQ(textAt(Journey::nodeNamed(saved, "大模型"), "prompt"), "提取标题");
    EXPECT_NE(dump("用户输入").find("\"integer\""), std::string::npos);
    // The field holds \d+, and JSON text doubles the backslash, so the dump contains \\d+; the C++
    // literal doubles each of those once more.
    EXPECT_NE(dump("正则表达式提取").find("\\\\d+"), std::string::npos);
    // No Enter followed the typing of 1500, so finding it in the file shows that Ctrl+S also takes
    // in a value whose box is still being edited.
    EXPECT_NE(dump("等待").find("1500"), std::string::npos);

    // Where each card stood, to be found again after a restart.
    std::map<QString, QPoint> placed;
    // These are points in the viewport, not in the scene. Equality after the restart therefore
    // needs the view to come back at the same place and scale, besides the nodes keeping their
    // positions.
    for (const QString& name : j.cardNames())
        placed[name] = j.cardPoint(name);

    // What is checked from here on has been read back from disk by a restarted program.
    j.restart();
    j.click(QStringLiteral("打开任务"));
    ASSERT_TRUE(j.waitFor([&] { return j.card(QStringLiteral("等待")) != nullptr; })) << "the diagram came back";
    EXPECT_EQ(j.cardNames().size(), placed.size());
    for (const auto& [name, point] : placed)
        EXPECT_EQ(j.cardPoint(name), point) << name.toStdString();
    EXPECT_EQ(j.linkCount(), static_cast<int>(kinds.size()));
    j.screenshot("design_every_kind_reopened");
}

// Undo and redo are tried after each kind of edit, and each part builds on the state the last one
// restored. A step wrongly left undone would therefore upset the positions and counts further
// down, ending with 3 nodes and 1 link in the file.
TEST(CanvasJourney, undoRedoOfAddMoveLinkDelete_copyPaste_findByName)
{
    Journey j;
    j.newTaskWithWorkflow(QStringLiteral("画布"), QStringLiteral("主流程"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    // Add: undone and redone.
    j.addNode(QStringLiteral("等待"), QPoint(420, 300));
    ASSERT_NE(j.card(QStringLiteral("等待")), nullptr);
    j.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(j.card(QStringLiteral("等待")), nullptr) << "undo takes the new node away";
    j.key(Qt::Key_Y, Qt::ControlModifier);
    ASSERT_NE(j.card(QStringLiteral("等待")), nullptr) << "redo brings it back";

    // Move: the card follows the drag, undo puts it back.
    j.closePropertyPanel();
    // Read with the panel closed, so that nothing lies over the path of the drag.
    const QPoint before = j.cardPoint(QStringLiteral("等待"));
    j.dragCanvas(before, before + QPoint(120, 90));
    const QPoint after = j.cardPoint(QStringLiteral("等待"));
    // Compared exactly: the card must move by the same (120, 90) as the pointer, with no snapping
    // to a grid.
    EXPECT_EQ(after, before + QPoint(120, 90));
    j.key(Qt::Key_Z, Qt::ControlModifier);
    // One Ctrl+Z must bring back the starting point, so the whole drag has to count as a single
    // step, however many mouse moves it was made of.
    EXPECT_EQ(j.cardPoint(QStringLiteral("等待")), before);
    j.key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(j.cardPoint(QStringLiteral("等待")), after);

    // Link: undone and redone.
    j.link(QStringLiteral("开始"), QStringLiteral("等待"));
    EXPECT_EQ(j.linkCount(), 1);
    j.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(j.linkCount(), 0);
    j.key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(j.linkCount(), 1);

    // Delete takes the node and its link; undo brings both back.
    j.select(QStringLiteral("等待"));
    // The click on the card itself gives the keyboard to the canvas, so that Delete acts on the
    // node and not on a field of the open panel.
    j.clickCanvas(j.cardPoint(QStringLiteral("等待")));
    j.key(Qt::Key_Delete);
    EXPECT_EQ(j.card(QStringLiteral("等待")), nullptr);
    EXPECT_EQ(j.linkCount(), 0);
    // A single undo has to restore two things, the node and its link, so deleting them must have
    // been one step.
    j.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(j.card(QStringLiteral("等待")), nullptr);
    EXPECT_EQ(j.linkCount(), 1);

    // Copy and paste: a second card of the same kind.
    j.clickCanvas(j.cardPoint(QStringLiteral("等待")));
    // The card was clicked again just before, so that the copy takes this node whatever the undo
    // left selected.
    j.key(Qt::Key_C, Qt::ControlModifier);
    j.key(Qt::Key_V, Qt::ControlModifier);
    int waits = 0;
    // Counted by prefix, so it does not matter whether the copy keeps the name or gets a suffix.
    for (const QString& name : j.cardNames())
        waits += name.startsWith(QStringLiteral("等待")) ? 1 : 0;
    EXPECT_EQ(waits, 2) << "paste adds a copy";

    // Ctrl+F finds a node by name and brings it into the middle of the canvas.
    j.closePropertyPanel();
    // Starts where no card lies, since a drag that begins on a card moves that card. The view
    // shifts by 600 to the left and 550 up.
    j.dragCanvas(QPoint(700, 700), QPoint(100, 150)); // pans the nodes away
    j.key(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(j.waitFor([] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }))
        << "the search box takes the keyboard";
    QWidget* search = QApplication::focusWidget();
    // widgetAt gives the topmost widget at a point. Probing two opposite corners, 3 pixels inside,
    // and the centre also notices a panel that covers just one end of the box.
    for (const QPoint at : {search->rect().topLeft() + QPoint(3, 3), search->rect().center(),
             search->rect().bottomRight() - QPoint(3, 3)})
        EXPECT_EQ(QApplication::widgetAt(search->mapToGlobal(at)), search) << "the search box is covered";
    j.type(QStringLiteral("开始"));
    j.key(Qt::Key_Return);
    const QPoint found = j.cardPoint(QStringLiteral("开始"));
    // The viewport without 200 pixels on the left and right and 150 at the top and bottom. For a
    // viewport of 1200 by 800 that leaves x from 200 to 999 and y from 150 to 649.
    const QRect middle = QRect(QPoint(0, 0), j.canvas()->viewport()->size()).adjusted(200, 150, -200, -150);
    EXPECT_TRUE(middle.contains(found)) << "the found node is at " << found.x() << "," << found.y();
    j.screenshot("canvas_found");

    // With a property panel open, the found node comes into the part of the canvas the panel leaves free.
    // (The wait node is found first: the pan left it in the corner where the overview now shows.)
    EXPECT_TRUE(j.canvas()->minimap()->isVisible()) << "part of the workflow is out of view";
    j.key(Qt::Key_F, Qt::ControlModifier);
    // retype instead of type, because the box may still hold the name searched for before.
    j.retype(QStringLiteral("等待"));
    j.key(Qt::Key_Return);
    // Ends the search before the node is clicked, so that the panel opened next belongs to a plain
    // selection.
    j.key(Qt::Key_Escape);
    j.select(QStringLiteral("等待"));
    j.key(Qt::Key_F, Qt::ControlModifier);
    j.retype(QStringLiteral("开始"));
    j.key(Qt::Key_Return);
    // Without an open panel the check below would pass without testing anything.
    ASSERT_NE(j.propertyPanel(), nullptr);
    const QPoint beside = j.cardPoint(QStringLiteral("开始"));
    QWidget* viewport = j.canvas()->viewport();
    // Cards are items of the scene and not widgets, so a card that nothing covers is reported as
    // the viewport itself.
    EXPECT_EQ(QApplication::widgetAt(viewport->mapToGlobal(beside)), viewport) << "the found node lies under a panel";
    j.screenshot("canvas_found_beside_panel");

    // What is saved is what the canvas shows.
    j.key(Qt::Key_Escape);
    j.click(QStringLiteral("保存"));
    const Value saved = j.diagram("主流程");
    // The begin node, the wait node and its pasted copy.
    EXPECT_EQ(Journey::nodesOf(saved).size(), 3u);
    // Still one link: pasting the node did not copy the link that led to the original.
    EXPECT_EQ(countOf(saved["links"]), 1u);
}

// Makes, runs, edits, saves and leaves a task, with keys for the dialogs and commands under test
// and clicks where the focus has to be moved. It starts with a cancelled dialog, which must leave
// neither a file nor a card behind.
TEST(KeyboardJourney, dialogsByKeysThenRunDeleteUndoSaveAndLeave)
{
    Journey j;
    // Esc cancels the name dialog: no task is made.
    j.click(QStringLiteral("新建任务"));
    ASSERT_TRUE(j.waitFor([] { return Journey::dialog() != nullptr; }));
    j.type(QStringLiteral("不要"));
    j.key(Qt::Key_Escape);
    EXPECT_TRUE(j.waitFor([] { return Journey::dialog() == nullptr; })) << "Esc closes the dialog";
    EXPECT_TRUE(j.taskFiles().empty());
    // A small limit, because a text that is rightly absent uses up the whole wait.
    EXPECT_FALSE(j.shows(QStringLiteral("不要"), 200));

    // Tab leaves the field for the buttons and comes back; Enter in the field confirms.
    j.click(QStringLiteral("新建任务"));
    // type sends its keys to the focused widget, so the dialog's field must have the focus first.
    ASSERT_TRUE(j.waitFor([] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }));
    j.type(QStringLiteral("键盘"));
    j.key(Qt::Key_Tab);
    EXPECT_NE(qobject_cast<QPushButton*>(QApplication::focusWidget()), nullptr) << "Tab reaches the buttons";
    // Qt reports Shift+Tab as a key of its own, Key_Backtab, with the Shift modifier set.
    j.key(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_NE(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr) << "Shift+Tab goes back to the field";
    j.key(Qt::Key_Return);
    ASSERT_TRUE(j.waitFor([&] { return j.hasButton(QStringLiteral("添加工作流")); })) << "Enter confirmed";

    j.click(QStringLiteral("添加工作流"));
    j.answer(QStringLiteral("主流程"));
    EXPECT_EQ(j.taskFile().value("name", ""), "键盘");
    j.addNode(QStringLiteral("等待"), QPoint(420, 300));
    j.link(QStringLiteral("开始"), QStringLiteral("等待"));

    // F5 runs: both nodes show a success badge.
    j.clickCanvas(QPoint(300, 600));
    j.key(Qt::Key_F5);
    // The wait node is last in the chain. Once it has succeeded the begin node must have run too,
    // so the next check needs no waiting.
    EXPECT_TRUE(j.waitFor([&] { return j.badge(QStringLiteral("等待")) == QStringLiteral("success"); }, 10000))
        << j.badge(QStringLiteral("等待")).toStdString();
    EXPECT_EQ(j.badge(QStringLiteral("开始")), QStringLiteral("success"));
    EXPECT_TRUE(j.waitFor([&] { return j.notice() == QStringLiteral("运行完成"); })) << j.notice().toStdString();

    // Delete deletes the selected node, Ctrl+Z brings it back, Ctrl+S saves it.
    j.clickCanvas(j.cardPoint(QStringLiteral("等待")));
    j.key(Qt::Key_Delete);
    EXPECT_EQ(j.card(QStringLiteral("等待")), nullptr);
    j.key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_NE(j.card(QStringLiteral("等待")), nullptr);
    // The save button carries a mark while something is unsaved, and loses it with the save.
    QWidget* save = j.named(QStringLiteral("saveTask"));
    ASSERT_NE(save, nullptr);
    // A property that was never set also reads as false. Seeing it true first is what gives the
    // later check for false its meaning.
    EXPECT_TRUE(j.waitFor([&] { return save->property("unsaved").toBool(); })) << "no mark of unsaved changes";
    EXPECT_TRUE(save->toolTip().contains(QStringLiteral("有未保存的修改")));
    j.key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(j.waitFor([&] { return j.notice() == QStringLiteral("已保存"); })) << j.notice().toStdString();
    EXPECT_TRUE(j.waitFor([&] { return !save->property("unsaved").toBool(); })) << "the mark stays after saving";
    // The wait node came back with Ctrl+Z and its link with it, so the file holds 2 nodes and 1
    // link.
    EXPECT_EQ(Journey::nodesOf(j.diagram("主流程")).size(), 2u);
    EXPECT_EQ(countOf(j.diagram("主流程")["links"]), 1u);

    // With nothing unsaved, Esc goes home without asking.
    j.clickCanvas(QPoint(300, 600));
    // Esc closes an open property panel before it does anything else. The click on empty canvas
    // clears the selection, so that this one Esc reaches the editor.
    j.key(Qt::Key_Escape);
    EXPECT_TRUE(j.waitFor([&] { return j.hasButton(QStringLiteral("新建任务")); })) << "Esc leaves the editor";
    EXPECT_EQ(Journey::dialog(), nullptr);
}

// Both files claim the id "A". The one named after the id is listed as the task, while the other
// is reported by its file name, with a button that loads it under a new id.
TEST(TaskJourney, aBackupCopyBesideItsTaskIsToldAndOpensAsATaskOfItsOwn)
{
    Journey j([](const std::string& appDir) {
        QDir().mkpath(QString::fromStdString(appDir + "/tasks"));
        writeTextFileAtomically(appDir + "/tasks/A.tsk", R"({"id":"A","name":"原件"})");
        writeTextFileAtomically(appDir + "/tasks/A (copy).tsk", R"({"id":"A","name":"备份"})");
    });
    EXPECT_TRUE(j.shows(QStringLiteral("原件")));
    EXPECT_FALSE(j.hasButton(QStringLiteral("备份"))) << "one task per id";
    // The notice gives the file name and not the task name, since "备份" must not appear as a task
    // yet.
    EXPECT_TRUE(j.shows(QStringLiteral("A (copy).tsk")));
    j.screenshot("task_duplicate_told");
    j.click(QStringLiteral("改用新 id 载入"));
    EXPECT_TRUE(j.waitFor([&] { return j.hasButton(QStringLiteral("备份")); })) << "the copy is listed";
    EXPECT_FALSE(j.shows(QStringLiteral("A (copy).tsk"), 200)) << "its notice went";
    const auto files = j.taskFiles();
    // Still two files: the copy under its new id takes the place of its old file and does not add
    // a third.
    ASSERT_EQ(files.size(), 2u);
    // Compared as text, so even a rewrite with the same content in another layout would fail.
    EXPECT_EQ(readTextFile(j.file("tasks/A.tsk")), R"({"id":"A","name":"原件"})") << "the original is untouched";
}

TEST(TaskJourney, aVeryLongTaskNameIsCutAndKeepsItsCardsButtonsInView)
{
    // 7 characters, 300 times "x" and a closing "尾", 308 in all. The last character differs from
    // the filling, so the tooltip check notices a name that lost its end.
    const std::string longName = std::string("很长的任务名称") + std::string(300, 'x') + "尾";
    Journey j([&](const std::string& appDir) {
        QDir().mkpath(QString::fromStdString(appDir + "/tasks"));
        writeTextFileAtomically(appDir + "/tasks/long.tsk", R"({"id":"long","name":")" + longName + R"("})");
    });
    QAbstractButton* open = j.button(QStringLiteral("打开任务"));
    ASSERT_NE(open, nullptr);
    const QRect window(QPoint(0, 0), j.window().size());
    // The button's whole rectangle is mapped into window coordinates, so a button that sticks out
    // of the window by part of its width fails too.
    EXPECT_TRUE(window.contains(QRect(open->mapTo(&j.window(), QPoint(0, 0)), open->size())))
        << "the card's buttons stay in the window";
    QAbstractButton* name = nullptr;
    // Keeps the last match, which is the right one because the store holds a single task.
    for (auto* button : j.window().findChildren<QAbstractButton*>(QStringLiteral("taskName")))
        name = button;
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->text().startsWith(QStringLiteral("很长的任务名称")));
    EXPECT_TRUE(name->text().endsWith(QStringLiteral("…")));
    EXPECT_EQ(name->toolTip().toStdString(), longName) << "the whole name in the tooltip";
    j.screenshot("task_long_name");
    j.click(open);
    EXPECT_TRUE(j.waitFor([&] { return j.hasButton(QStringLiteral("添加工作流")); }));
}

// Bad input is typed into the name and value cells of two new variables. For each the test checks
// the message beside the cell, what leaving the cell restores, and finally what the task file
// holds.
TEST(TaskJourney, variablesTellBadInputWhereItIsTypedAndKeepTheLastGoodValue)
{
    Journey j;
    j.newTaskWithWorkflow(QStringLiteral("变量检查"), QStringLiteral("主流程"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    j.click(QStringLiteral("变量"));
    j.click(QStringLiteral("新增"));
    j.click(QStringLiteral("新增"));
    QTableView* grid = j.variableGrid();
    ASSERT_NE(grid, nullptr);
    const QString name = QStringLiteral("变量名");
    ASSERT_TRUE(j.waitFor([&] { return grid->model()->rowCount() == 2; }));
    // The generated names are read instead of assumed. The first serves as the duplicate to be
    // refused, the second as the good name that must come back.
    const QString first = j.gridColumn(name, grid).value(0);
    const QString second = j.gridColumn(name, grid).value(1);

    // A name another variable has is refused where it is typed; leaving the cell brings the last good name back.
    j.doubleClickCell(grid, 1, name);
    ASSERT_NE(Journey::cellEditor(grid), nullptr);
    j.retype(first);
    EXPECT_TRUE(j.shows(QStringLiteral("已有名为“%1”的变量").arg(first)));
    j.key(Qt::Key_Return);
    EXPECT_NE(Journey::cellEditor(grid), nullptr) << "Enter keeps a refused name open to be mended";
    // The editor is still open with the refused name, so emptying it brings up the second message
    // without a new double click.
    j.key(Qt::Key_A, Qt::ControlModifier);
    j.key(Qt::Key_Delete);
    EXPECT_TRUE(j.shows(QStringLiteral("变量名不能为空")));
    // Tab leaves the cell where Enter did not, and leaving is what drops the bad text and restores
    // the name.
    j.key(Qt::Key_Tab);
    EXPECT_EQ(j.gridColumn(name, grid).value(1), second);
    EXPECT_FALSE(j.shows(QStringLiteral("变量名不能为空"), 200)) << "the message goes with the bad text";

    // A value its type cannot hold is refused the same way.
    j.doubleClickCell(grid, 0, QStringLiteral("类型"));
    j.choose(QStringLiteral("整数数字"));
    EXPECT_EQ(j.gridColumn(QStringLiteral("类型"), grid).value(0), QStringLiteral("整数数字"));
    j.doubleClickCell(grid, 0, QStringLiteral("变量值"));
    j.retype(QStringLiteral("abc"));
    EXPECT_TRUE(j.shows(QStringLiteral("“abc”不是整数数字")));
    j.screenshot("variables_bad_input");
    j.key(Qt::Key_Tab);
    // No good value had been typed yet, so the last good one is the empty value that the variable
    // started with.
    EXPECT_EQ(j.gridColumn(QStringLiteral("变量值"), grid).value(0), QString());
    j.doubleClickCell(grid, 0, QStringLiteral("变量值"));
    j.retype(QStringLiteral("42"));
    // Looks for the part of the message without the quoted input, so a message about any text
    // would be noticed.
    EXPECT_FALSE(j.shows(QStringLiteral("不是整数数字"), 200));
    j.key(Qt::Key_Return);
    EXPECT_EQ(j.gridColumn(QStringLiteral("变量值"), grid).value(0), QStringLiteral("42"));
    // Leaving the variable editor is followed by reading the file, with no click on "保存" in
    // between.
    j.click(QStringLiteral("退出"));
    ASSERT_TRUE(j.waitFor([&] { return j.hasButton(QStringLiteral("添加")); }));
    const Value variables = j.taskFile()["variables"]["variables"];
    ASSERT_EQ(countOf(variables), 2u);
    EXPECT_EQ(variables[0].value("name", ""), first.toStdString());
    EXPECT_EQ(variables[1].value("name", ""), second.toStdString());
    // Searches the dump, so 42 may be stored as a number or as text.
    EXPECT_NE(variables[0].dump().find("42"), std::string::npos) << variables[0].dump();
}

// The new workflow "乙" is the open one, so the wait node goes there. The test tries to switch to
// "甲" twice, first cancelling and then saving.
TEST(TaskJourney, switchingWorkflowsWithUnsavedEditsAsksFirst)
{
    Journey j;
    j.newTaskWithWorkflow(QStringLiteral("切换"), QStringLiteral("甲"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    j.click(QStringLiteral("添加工作流"));
    j.answer(QStringLiteral("乙"));
    j.addNode(QStringLiteral("等待"), QPoint(420, 300));
    ASSERT_NE(j.card(QStringLiteral("等待")), nullptr);

    // "取消" stays with the unsaved node; "是" saves it and opens the other workflow.
    j.click(j.named(QStringLiteral("workflowChooser")));
    j.choose(QStringLiteral("甲"));
    EXPECT_TRUE(j.shows(QStringLiteral("当前工作流有未保存的修改，切换前保存吗？")));
    j.inDialog(QStringLiteral("取消"));
    EXPECT_NE(j.card(QStringLiteral("等待")), nullptr) << "cancel keeps the canvas";
    // The chooser had already been moved to "甲", so a cancelled switch has to set it back to "乙".
    EXPECT_TRUE(j.shows(QStringLiteral("乙"))) << "the chooser shows the open workflow again";
    j.click(j.named(QStringLiteral("workflowChooser")));
    j.choose(QStringLiteral("甲"));
    j.inDialog(QStringLiteral("是"));
    // Both conditions are needed: the wait card is also gone from a canvas that is empty for a
    // moment, while the begin card shows that "甲" has been opened.
    EXPECT_TRUE(j.waitFor([&] { return j.card(QStringLiteral("等待")) == nullptr && j.card(QStringLiteral("开始")); }));
    // "乙" is read from the file while "甲" is on the canvas; its 2 nodes are the begin node and the
    // wait node.
    EXPECT_EQ(Journey::nodesOf(j.diagram("乙")).size(), 2u) << "the node was saved before switching";
}

TEST(SmallScreenJourney, barsWrapPanelsLeaveTheCanvasRoomAndLongNodeNamesAreCut)
{
    Journey j;
    j.window().resize(1024, 700);
    // Gives the layout time to follow the new window size before anything is clicked.
    Journey::settle(100);
    j.newTaskWithWorkflow(QStringLiteral("小屏"), QStringLiteral("主流程"));

    // Every bar's buttons show: none lies under another bar.
    for (const char* label : {"HTTP插件", "大模型", "保存", "退出", "添加", "变量", "数据表"}) {
        QAbstractButton* button = j.button(QString::fromUtf8(label));
        ASSERT_NE(button, nullptr) << label;
        const QPoint centre = button->mapToGlobal(button->rect().center());
        // The centre is probed, as that is where a click on the button would land.
        EXPECT_EQ(QApplication::widgetAt(centre), button) << label << " is covered";
    }

    // A new node is placed where clicked and its panel leaves most of the canvas free.
    j.addNode(QStringLiteral("等待"), QPoint(260, 320));
    j.select(QStringLiteral("等待"));
    QWidget* panel = j.propertyPanel();
    ASSERT_NE(panel, nullptr);
    // At a window width of 1024 the panel may be at most 512 wide.
    EXPECT_LE(panel->width(), j.window().width() / 2) << "the panel covers most of the canvas";
    QWidget* viewport = j.canvas()->viewport();
    EXPECT_EQ(QApplication::widgetAt(viewport->mapToGlobal(j.cardPoint(QStringLiteral("等待")))), viewport)
        << "the selected node lies under a panel";
    j.screenshot("small_screen_panel");

    // A long name is cut on whole characters, with the whole name in the tooltip; Enter ends the renaming.
    const QString longName = QStringLiteral("等待页面里所有商品的价格和库存都加载完成以后再继续读取下一页的内容");
    j.click(j.named(QStringLiteral("renameNode")));
    ASSERT_TRUE(j.waitFor([&] { return j.named(QStringLiteral("nodeNameEditor")) != nullptr; }));
    // The editor has to exist and also hold the focus, or the new name would be typed elsewhere.
    ASSERT_TRUE(j.waitFor([&] { return QApplication::focusWidget() == j.named(QStringLiteral("nodeNameEditor")); }));
    j.retype(longName);
    j.key(Qt::Key_Return);
    ASSERT_TRUE(j.waitFor([&] { return j.named(QStringLiteral("nodeName")) != nullptr; })) << "Enter ends renaming";
    auto* title = qobject_cast<QLabel*>(j.named(QStringLiteral("nodeName")));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->text().endsWith(QStringLiteral("…"))) << title->text().toStdString();
    // chopped(1) takes off the "…"; what is left must be an exact beginning of the whole name,
    // which half a character would not be.
    EXPECT_TRUE(longName.startsWith(title->text().chopped(1))) << "cut inside a character";
    EXPECT_EQ(title->toolTip(), longName);
    // The label's right edge is mapped into the panel's coordinates and compared with the panel's
    // width.
    EXPECT_LE(title->mapTo(panel, QPoint(title->width(), 0)).x(), panel->width()) << "the name runs out of the panel";
    // The card is found by the whole name: the cut concerns what the label shows, not the name the
    // node has.
    ASSERT_NE(j.card(longName), nullptr);

    // The panel's edge drags to make it wider; a double click on it gives the usual width back.
    QWidget* grip = j.named(QStringLiteral("propertyGrip"));
    ASSERT_NE(grip, nullptr);
    const int before = panel->width();
    // Dragging the grip to the left makes the panel wider, so 120 pixels to the left should add
    // 120 to its width. A difference of 2 is allowed for rounding.
    j.drag(grip, grip->rect().center(), grip->rect().center() - QPoint(120, 0));
    EXPECT_NEAR(panel->width(), before + 120, 2);
    j.screenshot("small_screen_panel_wider");
    j.doubleClick(grip);
    EXPECT_EQ(panel->width(), before);

    // Esc first leaves the panel's field, then closes the panel, and only then asks about leaving.
    j.focusValueBox();
    j.key(Qt::Key_Escape);
    EXPECT_EQ(Journey::dialog(), nullptr);
    EXPECT_NE(j.propertyPanel(), nullptr) << "Esc in a field only leaves the field";
    j.key(Qt::Key_Escape);
    EXPECT_TRUE(j.waitFor([&] { return j.propertyPanel() == nullptr; })) << "the second Esc closes the panel";
    EXPECT_EQ(Journey::dialog(), nullptr);
    j.key(Qt::Key_Escape);
    ASSERT_TRUE(j.waitFor([] { return Journey::dialog() != nullptr; })) << "leaving with unsaved changes asks";
    // Cancelled, so that the editor is still open for the checks at the larger size.
    j.inDialog(QStringLiteral("取消"));

    // The same screen at 1280×800 keeps the bars on one row.
    j.window().resize(1280, 800);
    Journey::settle(100);
    // Both positions are taken in window coordinates, so an equal y means that the bars did not
    // wrap onto a second row.
    EXPECT_EQ(j.button(QStringLiteral("HTTP插件"))->mapTo(&j.window(), QPoint(0, 0)).y(),
        j.button(QStringLiteral("退出"))->mapTo(&j.window(), QPoint(0, 0)).y());
    j.select(longName);
    j.screenshot("large_screen_panel");
}

namespace {

// The palette is a popup window, so Qt is asked for the active popup. The result is null when none
// is open and also when another kind of popup is active, which lets tests wait on it in both
// directions.
SearchPopup* palette()
{
    return qobject_cast<SearchPopup*>(QApplication::activePopupWidget());
}

} // namespace

// Opens the palette four times, by double click and by Ctrl+Space, to place a built-in kind, a
// plugin method and a table, and then to cancel. After that it checks undo, the saved file and
// auto-layout on the cards placed so far, so those parts depend on the earlier placements.
TEST(PaletteJourney, doubleClickOrCtrlSpaceOpensAPaletteThatFindsKindsMethodsAndTables_EnterPlacesThere)
{
    Journey j([](const std::string&) { seedWeatherPlugin(); });
    j.newTaskWithWorkflow(QStringLiteral("面板"), QStringLiteral("主流程"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    newTable(j, QStringLiteral("订单表"), {QStringLiteral("标题")});
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    QWidget* viewport = j.canvas()->viewport();

    // A double click on empty canvas opens the palette there, with the search box taking the keys.
    const QPoint first(420, 320);
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, first);
    ASSERT_TRUE(j.waitFor([] { return palette() != nullptr; })) << "no palette after a double click";
    // Used until Enter places the node. Later steps call palette() again instead of relying on the
    // same window being shown once more.
    SearchPopup* popup = palette();
    EXPECT_EQ(QApplication::focusWidget(), popup->searchBox());
    // A lower bound, since plugin methods, browser methods and tables add rows to those of the
    // built-in kinds.
    EXPECT_GE(popup->shownTexts().size(), 12) << "every addable kind is offered";
    EXPECT_TRUE(popup->shownTexts().contains(QStringLiteral("预报"))) << "plugin methods are offered";
    EXPECT_TRUE(popup->shownTexts().contains(QStringLiteral("页面加载"))) << "browser methods are offered";
    // manhattanLength adds the two distances: 20 to the right and 15 down give 35, which still
    // passes.
    EXPECT_LE((popup->mapToGlobal(QPoint(0, 0)) - viewport->mapToGlobal(first)).manhattanLength(), 40)
        << "the palette opens at the pointer";
    j.screenshotScreen("palette_open");
    j.type(QStringLiteral("正则"));
    EXPECT_EQ(popup->shownTexts(), QStringList {QStringLiteral("正则表达式提取")});
    j.screenshotScreen("palette_filtered");
    j.key(Qt::Key_Return);
    ASSERT_TRUE(j.waitFor([&] { return j.card(QStringLiteral("正则表达式提取")) != nullptr; }))
        << "Enter places the chosen kind";
    // A wider bound than for the palette, because cardPoint need not be the point at which the
    // node was placed.
    EXPECT_LE((j.cardPoint(QStringLiteral("正则表达式提取")) - first).manhattanLength(), 260)
        << "the node lands where the palette was opened";
    // An unset pattern is marked on the card and told in its tooltip.
    NodeComponentBody* regexCard = j.card(QStringLiteral("正则表达式提取"));
    ASSERT_NE(regexCard, nullptr);
    EXPECT_EQ(nodeCardFace(*regexCard->node()).missing, QStringLiteral("未填写正则表达式"));

    // Ctrl+Space opens it at the pointer; a plugin method found by name becomes a node bound to it.
    const QPoint second(760, 520);
    // A key press carries no position as a double click does, so the cursor is moved to the wanted
    // place beforehand.
    QCursor::setPos(viewport->mapToGlobal(second));
    j.click(viewport, QPoint(40, 700));
    // Sent straight to the canvas, so it arrives there whichever widget has the focus.
    QTest::keyClick(j.canvas(), Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(j.waitFor([] { return palette() != nullptr; })) << "no palette after Ctrl+Space";
    j.type(QStringLiteral("天气 预报"));
    // The row shows just "预报", so "天气" can only have matched its detail, and both words must match
    // for a row to stay.
    EXPECT_EQ(palette()->shownTexts(), QStringList {QStringLiteral("预报")}) << "words match text and detail";
    j.key(Qt::Key_Return);
    ASSERT_TRUE(j.waitFor([&] { return j.card(QStringLiteral("天气/预报")) != nullptr; }));

    // A table by name; Up and Down move through what is shown.
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(420, 600));
    ASSERT_TRUE(j.waitFor([] { return palette() != nullptr; }));
    j.type(QStringLiteral("表"));
    const QStringList tables = palette()->shownTexts();
    ASSERT_GE(tables.size(), 2) << "the table kind and the table 订单表";
    // indexOf gives -1 when the table is not listed, which the next line turns into a failure
    // before any key is pressed.
    const int at = static_cast<int>(tables.indexOf(QStringLiteral("订单表")));
    ASSERT_GE(at, 0);
    // The first row is chosen to begin with, so a table at index 1 needs one Down.
    for (int step = 0; step < at; ++step)
        j.key(Qt::Key_Down);
    // Key_Enter is the key on the number pad; the earlier placements use Key_Return, so both are
    // covered.
    j.key(Qt::Key_Enter);
    ASSERT_TRUE(j.waitFor([&] { return j.card(QStringLiteral("数据表")) != nullptr; }));

    // Esc closes it and adds nothing; a double click on a node does not open it.
    const auto cardsBefore = j.cardNames().size();
    // A spot on empty canvas, away from the places used before, so that the double click does not
    // meet a card.
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(1100, 650));
    ASSERT_TRUE(j.waitFor([] { return palette() != nullptr; }));
    j.type(QStringLiteral("等待"));
    j.key(Qt::Key_Escape);
    EXPECT_TRUE(j.waitFor([] { return palette() == nullptr; }));
    EXPECT_EQ(j.cardNames().size(), cardsBefore);
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, j.cardPoint(QStringLiteral("数据表")));
    // Absence cannot be waited for, so a palette that opens late is given a fixed time to appear
    // before the check.
    Journey::settle(100);
    EXPECT_EQ(palette(), nullptr) << "a double click on a card is not a click on empty canvas";

    // Each placement is one undo step; what was placed is saved.
    QTest::keyClick(j.canvas(), Qt::Key_Z, Qt::ControlModifier);
    // The table node was the last thing placed, and the palette closed with Esc must have left no
    // step behind, or this undo would not reach the node.
    EXPECT_TRUE(j.waitFor([&] { return j.card(QStringLiteral("数据表")) == nullptr; }));
    // Redo by Ctrl+Shift+Z; the canvas journey uses Ctrl+Y for the same command.
    QTest::keyClick(j.canvas(), Qt::Key_Z, Qt::ShiftModifier | Qt::ControlModifier);
    ASSERT_TRUE(j.waitFor([&] { return j.card(QStringLiteral("数据表")) != nullptr; }));
    j.click(QStringLiteral("保存"));
    const Value diagram = j.diagram("主流程");
    const Value table = Journey::nodeNamed(diagram, "数据表");
    // The table's id is made while the test runs, so it can be checked only for being there.
    EXPECT_FALSE(textAt(table, "tableId").empty()) << "the table node is bound to the chosen table";
    const Value plugin = Journey::nodeNamed(diagram, "天气/预报");
    // The id that seedWeatherPlugin gave to the method.
    EXPECT_EQ(textAt(plugin, "pluginMethodId"), "method-forecast");
    EXPECT_FALSE(Journey::nodeNamed(diagram, "正则表达式提取").is_null());
    j.screenshot("palette_cards");

    // Auto-layout puts linked nodes left to right on one row, unlinked ones in the first column; one undo step.
    j.link(QStringLiteral("开始"), QStringLiteral("正则表达式提取"));
    const QPoint regexBefore = j.cardPoint(QStringLiteral("正则表达式提取"));
    // At this point the begin node and the regular expression node are linked, while "天气/预报" and
    // "数据表" have no links. That gives the layout one chain and two single nodes.
    j.click(j.named(QStringLiteral("autoLayout")));
    const QPoint begin = j.cardPoint(QStringLiteral("开始"));
    const QPoint regex = j.cardPoint(QStringLiteral("正则表达式提取"));
    EXPECT_GT(regex.x(), begin.x()) << "a successor goes right of its predecessor";
    EXPECT_EQ(regex.y(), begin.y()) << "a chain stays on one row";
    EXPECT_EQ(j.cardPoint(QStringLiteral("数据表")).x(), begin.x()) << "an unlinked node starts a column";
    j.screenshot("auto_layout");
    QTest::keyClick(j.canvas(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(j.waitFor([&] { return j.cardPoint(QStringLiteral("正则表达式提取")) == regexBefore; }))
        << "one undo puts every node back";
}

// Starts without seeding anything and visits the places where something is missing: a task without
// workflows, a canvas with only a begin node, a task without tables and a program without plugins.
// In each one the test checks the text shown, and mostly goes on through what it offers.
TEST(EmptyStateJourney, emptyTaskPluginListAndTableChooserSayWhatToDoNext)
{
    Journey j;
    j.click(QStringLiteral("新建任务"));
    j.answer(QStringLiteral("空任务"));
    // A task without workflows says so, and its button makes the first one.
    ASSERT_TRUE(j.shows(QStringLiteral("这个任务还没有工作流"))) << "no empty state on a task without workflows";
    j.screenshot("empty_task");
    QWidget* state = j.named(QStringLiteral("emptyState"));
    ASSERT_NE(state, nullptr);
    QAbstractButton* add = nullptr;
    // Searched inside the empty state, because the editor's bar has a button with the same label
    // and the one under test is the one beside the message.
    for (auto* candidate : state->findChildren<QAbstractButton*>()) {
        if (candidate->text() == QStringLiteral("添加工作流"))
            add = candidate;
    }
    ASSERT_NE(add, nullptr);
    j.click(add);
    j.answer(QStringLiteral("主流程"));
    ASSERT_TRUE(j.waitFor([&] { return j.card(QStringLiteral("开始")) != nullptr; }));
    EXPECT_FALSE(j.shows(QStringLiteral("这个任务还没有工作流"), 300));
    // A canvas with only the begin node says how to add nodes; the hint goes once there is one.
    QWidget* hint = j.named(QStringLiteral("canvasHint"));
    ASSERT_NE(hint, nullptr) << "no hint on an empty workflow";
    j.addNode(QStringLiteral("等待"), QPoint(400, 300));
    EXPECT_TRUE(j.waitFor([&] { return j.named(QStringLiteral("canvasHint")) == nullptr; }));
    // A notice may still be on show here, so the check is for the placing hint by its opening
    // words and not for an empty notice.
    EXPECT_TRUE(j.waitFor([&] { return !j.notice().startsWith(QStringLiteral("单击画布放置")); }))
        << "the placing hint stays after the node is placed";

    // A table node in a task without tables offers to make one; declining adds nothing.
    const auto cards = j.cardNames().size();
    j.click(QStringLiteral("添加"));
    j.choose(QStringLiteral("数据表"));
    // With no table to choose from, a question comes in place of the chooser.
    ASSERT_TRUE(j.waitFor([] { return Journey::dialog() != nullptr; }));
    EXPECT_TRUE(j.shows(QStringLiteral("这个任务还没有数据表。数据表节点读写任务里的表，现在新建一个吗？")));
    EXPECT_TRUE(j.hasButton(QStringLiteral("新建数据表")));
    // Esc is the declining answer: no table is made, and the number of cards must stay as it was.
    j.key(Qt::Key_Escape);
    EXPECT_TRUE(j.waitFor([] { return Journey::dialog() == nullptr; }));
    EXPECT_EQ(j.cardNames().size(), cards);

    // A plugin node without any plugin offers the plugin screen, which says how to begin.
    j.click(QStringLiteral("添加"));
    j.choose(QStringLiteral("插件"));
    ASSERT_TRUE(j.waitFor([] { return Journey::dialog() != nullptr; }));
    // This time the offer is accepted, so the journey ends on the plugin screen and not in the
    // task editor.
    j.inDialog(QStringLiteral("去新建插件"));
    ASSERT_TRUE(j.shows(QStringLiteral("还没有 HTTP 插件")));
    EXPECT_TRUE(j.hasButton(QStringLiteral("新建插件")));
    j.screenshot("empty_plugin_list");
}
