// Running workflows through the window: a page read into a table, a failing node paused and continued.
#include "journeys/JourneyKit.h"

#include "app/MainWindow.h"
#include "canvas/CanvasView.h"

#include "files/FileIO.h"
#include "support/LoopbackServer.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QToolButton>
#include <QWebEngineView>

using namespace tarnis;
using journey::FileDialogAnswer;
using journey::Journey;

namespace {

// Opens the source menu of the n-th value box of the property panel and chooses `entry` in it.
void chooseSource(Journey& j, int box, const QString& entry)
{
    QLineEdit* field = j.focusValueBox(box);
    // A fatal assertion in this helper returns only from the helper. Callers therefore test
    // HasFatalFailure() afterwards, or the journey would go on with no source chosen.
    ASSERT_NE(field, nullptr);
    QAbstractButton* source = nullptr;
    // The source button is found among the children of the field's own parent, so the button of
    // another value box is not taken. Hidden buttons are passed over because a click needs
    // something on screen.
    for (auto* button : field->parentWidget()->findChildren<QToolButton*>()) {
        if (button->toolTip() == QStringLiteral("选择数据来源") && button->isVisible())
            source = button;
    }
    ASSERT_NE(source, nullptr) << "the value box has no source button";
    j.click(source);
    // A slash in the entry opens a sub-menu: "内容提取/output/content" goes through two sub-menus and
    // clicks "content".
    j.choose(entry);
}

// Looks for a visible web view anywhere below the window. Mere existence is not enough, since a
// view may stay in the widget tree while its panel is hidden.
bool webViewShows(const Journey& j)
{
    for (auto* view : j.window().findChildren<QWebEngineView*>()) {
        if (view->isVisible())
            return true;
    }
    return false;
}

// The items carry no attributes and no nested tags, so the pattern `<li>([^<]+)</li>` used below
// matches exactly three times, once for each fruit.
constexpr const char* kListPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>商品</title></head>
<body><ul id="list"><li>苹果</li><li>香蕉</li><li>樱桃</li></ul></body></html>)";

} // namespace

// Builds a chain of five nodes by hand, runs it against a local page and follows the three fruits
// from the page to the table grid and then into a CSV file. Later steps rely on names set earlier:
// the table "商品表" and the field "名称".
TEST(RunJourney, browserReadsAListFromALocalPageIntoATable)
{
    // Declared before the journey, so it is destroyed after it and the page stays reachable for as
    // long as the window lives.
    test::LoopbackServer server;
    server.handleAll([](const httplib::Request&, httplib::Response& response) {
        response.set_content(kListPage, "text/html; charset=utf-8");
    });
    server.start();

    Journey j;
    j.newTaskWithWorkflow(QStringLiteral("商品采集"), QStringLiteral("列表"));
    // newTaskWithWorkflow returns normally even when an assertion inside it failed, so the test
    // has to stop here itself.
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // The browser panel waits for "运行" or the globe button.
    EXPECT_FALSE(webViewShows(j)) << "the browser panel shows before it was asked for";
    j.click(QStringLiteral("浏览器"));
    EXPECT_TRUE(j.waitFor([&] { return webViewShows(j); })) << "the globe button shows the browser";
    j.click(QStringLiteral("浏览器"));
    EXPECT_TRUE(j.waitFor([&] { return !webViewShows(j); })) << "and hides it again";

    // A table for the results.
    j.click(QStringLiteral("编辑数据表"));
    j.click(QStringLiteral("新建表"));
    j.click(QStringLiteral("重命名表"));
    j.answer(QStringLiteral("商品表"));
    j.click(QStringLiteral("退出"));
    // The "添加" button shows that the workflow editor is back; addNode needs it for its first
    // click.
    ASSERT_TRUE(j.waitFor([&] { return j.hasButton(QStringLiteral("添加")); }));

    // begin → load the page → extract the list → pick the names → write them to the table.
    j.addNode(QStringLiteral("浏览器"), QPoint(340, 100), [&] { j.pick(QStringLiteral("页面加载")); });
    j.addNode(QStringLiteral("浏览器"), QPoint(640, 100), [&] { j.pick(QStringLiteral("内容提取")); });
    j.addNode(QStringLiteral("正则表达式提取"), QPoint(40, 300));
    // The chooser lists tables by title, which is why the table was made and renamed before this
    // node is added.
    j.addNode(QStringLiteral("数据表"), QPoint(340, 300), [&] { j.pick(QStringLiteral("商品表")); });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    j.link(QStringLiteral("开始"), QStringLiteral("页面加载"));
    j.link(QStringLiteral("页面加载"), QStringLiteral("内容提取"));
    j.link(QStringLiteral("内容提取"), QStringLiteral("正则表达式提取"));
    j.link(QStringLiteral("正则表达式提取"), QStringLiteral("数据表"));
    // Five nodes in one line need four links. Without one of them the run could not reach the
    // table, and the test would only find out at the long wait below.
    ASSERT_EQ(j.linkCount(), 4);

    j.select(QStringLiteral("页面加载"));
    ASSERT_NE(j.focusValueBox(0), nullptr);
    j.retype(QString::fromStdString(server.url("/list")));
    j.select(QStringLiteral("内容提取"));
    ASSERT_NE(j.focusValueBox(0), nullptr);
    j.retype(QStringLiteral("#list"));
    j.select(QStringLiteral("正则表达式提取"));
    ASSERT_NE(j.named(QStringLiteral("regexPattern")), nullptr);
    // The object name belongs to a widget around the text field, so the click goes to the field
    // inside it; "regexFormat" below is clicked directly.
    j.click(j.named(QStringLiteral("regexPattern"))->findChild<QLineEdit*>());
    j.retype(QStringLiteral("<li>([^<]+)</li>"));
    chooseSource(j, 1, QStringLiteral("内容提取/output/content"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    j.click(j.named(QStringLiteral("regexFormat")));
    // $1 stands for the first capture group: "<li>苹果</li>" gives "苹果", without its tags.
    j.retype(QStringLiteral("$1"));
    QLineEdit* fieldName = j.fieldAfter(j.propertyPanel(), QStringLiteral("输出字段名和类型"));
    ASSERT_NE(fieldName, nullptr);
    j.click(fieldName);
    // This name is the column header the grid is asked for after the run.
    j.retype(QStringLiteral("名称"));
    j.click(QStringLiteral("输出组装为数组"));
    j.screenshot("browser_regex_panel");
    j.select(QStringLiteral("数据表"));
    j.click(QStringLiteral("写入"));
    chooseSource(j, 0, QStringLiteral("正则表达式提取/output"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    j.screenshot("browser_workflow_built");

    // F5 runs it: the browser panel shows the page, every node succeeds.
    j.closePropertyPanel();
    // The click lands below the nodes, which were placed at heights 100 and 300, and takes the
    // keyboard focus to the canvas before F5 is pressed.
    j.clickCanvas(QPoint(300, 650));
    j.key(Qt::Key_F5);
    EXPECT_TRUE(j.waitFor([&] { return webViewShows(j); })) << "a run shows the browser";
    // The wait ends on success or failure alike, and the loop below tells which. If an earlier
    // node fails, this badge stays empty and the wait runs out after 20 seconds.
    ASSERT_TRUE(j.waitFor([&] { return !j.badge(QStringLiteral("数据表")).isEmpty()
                                    && j.badge(QStringLiteral("数据表")) != QStringLiteral("running"); }, 20000))
        << "the run did not reach the table";
    for (const char* name : {"开始", "页面加载", "内容提取", "正则表达式提取", "数据表"})
        EXPECT_EQ(j.badge(QString::fromUtf8(name)), QStringLiteral("success")) << name << ": " << j.notice().toStdString();
    EXPECT_FALSE(j.hasButton(QStringLiteral("继续")));

    // The table panel lists the three records.
    j.click(QStringLiteral("浏览器"));
    // The click before this one hid the browser again, as its button is a toggle and the run had
    // opened it.
    j.click(QStringLiteral("数据表"));
    EXPECT_TRUE(j.shows(QStringLiteral("商品表")));
    EXPECT_EQ(j.gridColumn(QStringLiteral("名称")), (QStringList {QStringLiteral("苹果"), QStringLiteral("香蕉"),
                                                      QStringLiteral("樱桃")}));
    j.screenshot("browser_workflow_run");
    // The panel's close button hides it; its clear button is a separate one.
    ASSERT_NE(j.named(QStringLiteral("clearTable")), nullptr);
    j.click(j.named(QStringLiteral("closeTables")));
    EXPECT_TRUE(j.waitFor([&] { return j.recordGrid() == nullptr; })) << "the table panel hides";

    // The table editor exports the records to CSV through the save dialog.
    const QString csv = QString::fromStdString(j.file("商品.csv"));
    // Declared outside the block so that the result outlives the dialog answerer, which must exist
    // before the export is chosen and stay until the file appears.
    bool exported = false;
    {
        FileDialogAnswer answer(csv);
        j.click(QStringLiteral("编辑数据表"));
        j.click(QStringLiteral("导出"));
        j.choose(QStringLiteral("导出为 CSV"));
        exported = j.waitFor([&] { return QFile::exists(csv); }, 15000);
    }
    ASSERT_TRUE(exported) << "no file was exported; " << j.notice().toStdString();
    const std::string text = readTextFile(csv.toStdString());
    for (const char* fruit : {"苹果", "香蕉", "樱桃"})
        EXPECT_NE(text.find(fruit), std::string::npos) << text;
    EXPECT_TRUE(j.notice().contains(QStringLiteral("已导出 3 条记录"))) << j.notice().toStdString();
}

// The node "等待" after the failing one is the probe: it has no badge while the run is paused and
// succeeds once the run has been continued.
TEST(RunJourney, failingNodePausesShowsItsFailureAndContinuesAfterAFix)
{
    Journey j;
    j.newTaskWithWorkflow(QStringLiteral("失败"), QStringLiteral("主流程"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    j.addNode(QStringLiteral("数字运算"), QPoint(340, 100));
    j.addNode(QStringLiteral("等待"), QPoint(640, 100));
    j.link(QStringLiteral("开始"), QStringLiteral("数字运算"));
    j.link(QStringLiteral("数字运算"), QStringLiteral("等待"));
    j.select(QStringLiteral("数字运算"));
    ASSERT_NE(j.focusValueBox(0), nullptr);
    // Not a number, so the left operand cannot be read and the node fails. The right operand 3
    // stays as it is for the second try.
    j.retype(QStringLiteral("abc"));
    ASSERT_NE(j.focusValueBox(1), nullptr);
    j.retype(QStringLiteral("3"));
    j.closePropertyPanel();

    j.click(QStringLiteral("运行"));
    ASSERT_TRUE(j.waitFor([&] { return j.badge(QStringLiteral("数字运算")) == QStringLiteral("failure"); }, 10000));
    EXPECT_TRUE(j.waitFor([&] { return j.hasButton(QStringLiteral("继续")); })) << "a paused run can continue";
    EXPECT_TRUE(j.waitFor([&] { return j.notice() == QStringLiteral("运行暂停：节点“数字运算”失败"); }))
        << j.notice().toStdString();
    EXPECT_TRUE(j.badge(QStringLiteral("等待")).isEmpty()) << "the run stopped at the failure";
    const QString failure = j.badgeText(QStringLiteral("数字运算"));
    EXPECT_TRUE(failure.contains(QStringLiteral("左操作数格式错误"))) << failure.toStdString();
    j.screenshot("run_failure");

    // The operand fixed, "继续" resumes with the failed node and runs to the end.
    j.select(QStringLiteral("数字运算"));
    // The panel was closed before the run, so the node is selected again to bring its fields back.
    ASSERT_NE(j.focusValueBox(0), nullptr);
    j.retype(QStringLiteral("2"));
    j.closePropertyPanel();
    j.click(QStringLiteral("继续"));
    // "等待" is the last node, so its success means the repaired node before it has finished too.
    EXPECT_TRUE(j.waitFor([&] { return j.badge(QStringLiteral("等待")) == QStringLiteral("success"); }, 10000));
    EXPECT_EQ(j.badge(QStringLiteral("数字运算")), QStringLiteral("success"));
    EXPECT_TRUE(j.badgeText(QStringLiteral("数字运算")).contains(QStringLiteral("5"))) << "2 + 3";
    EXPECT_TRUE(j.waitFor([&] { return !j.hasButton(QStringLiteral("继续")); }));
}

// A cycle has no last node, so the run can end only through the stop button. The test first shows
// that the loop keeps going, then that stopping leaves the window ready to run again.
TEST(RunJourney, aWorkflowThatLoopsForEverStopsOnStop)
{
    Journey j;
    j.newTaskWithWorkflow(QStringLiteral("循环"), QStringLiteral("主流程"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    j.addNode(QStringLiteral("等待"), QPoint(340, 100));
    j.addNode(QStringLiteral("数字运算"), QPoint(340, 300));
    j.link(QStringLiteral("开始"), QStringLiteral("等待"));
    j.link(QStringLiteral("等待"), QStringLiteral("数字运算"));
    // Closes the cycle: "等待" is now entered from "开始" once and from "数字运算" on every later round.
    j.link(QStringLiteral("数字运算"), QStringLiteral("等待"));
    j.select(QStringLiteral("等待"));
    ASSERT_NE(j.focusValueBox(0), nullptr);
    j.retype(QStringLiteral("50"));
    j.select(QStringLiteral("数字运算"));
    ASSERT_NE(j.focusValueBox(0), nullptr);
    j.retype(QStringLiteral("1"));
    ASSERT_NE(j.focusValueBox(1), nullptr);
    j.retype(QStringLiteral("1"));
    j.closePropertyPanel();

    j.click(QStringLiteral("运行"));
    ASSERT_TRUE(j.waitFor([&] { return j.hasButton(QStringLiteral("停止")); })) << "a running workflow offers 停止";
    // Round and round: both nodes have run, and it goes on.
    ASSERT_TRUE(j.waitFor([&] { return j.badge(QStringLiteral("数字运算")) == QStringLiteral("success"); }, 5000));
    // Events keep running for 300 ms after the first full round. A run that ended after one round
    // would no longer offer "停止" by then.
    j.settle(300);
    EXPECT_TRUE(j.hasButton(QStringLiteral("停止")));
    j.click(QStringLiteral("停止"));
    EXPECT_TRUE(j.waitFor([&] { return j.hasButton(QStringLiteral("运行")); }, 5000)) << "the loop stopped";
    EXPECT_TRUE(j.waitFor([&] { return j.notice() == QStringLiteral("运行已停止"); })) << j.notice().toStdString();
    EXPECT_FALSE(j.hasButton(QStringLiteral("继续"))) << "stopped, not paused";
}
