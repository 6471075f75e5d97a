// Debugging a workflow through the window: a breakpoint from a node's menu, the paused run's next values, a single
// step, and the run panel's history of what each node did.
#include "journeys/JourneyKit.h"

#include "canvas/CanvasView.h"
#include "canvas/NodeComponentBody.h"
#include "engine/RunHistory.h"
#include "workflow/element/WorkflowNode.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QTreeWidget>

using namespace tarnis;
using journey::Journey;

namespace {

// Opens the "更多操作" menu on a node's card and chooses the entry.
void chooseInNodeMenu(Journey& j, const QString& node, const QString& entry)
{
    NodeComponentBody* card = j.card(node);
    ASSERT_NE(card, nullptr) << node.toStdString();
    const QPointF button = card->mapToScene(card->menuButtonRect().center());
    j.clickCanvas(j.canvas()->mapFromScene(button));
    j.choose(entry);
}

QTreeWidget* runTree(Journey& j)
{
    return qobject_cast<QTreeWidget*>(j.named(QStringLiteral("runTree")));
}

} // namespace

TEST(DebugJourney, breakpointPausesShowsTheNextValues_stepAndContinue_thePanelTellsWhatEachNodeDid)
{
    Journey j;
    j.newTaskWithWorkflow(QStringLiteral("调试"), QStringLiteral("主流程"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    j.addNode(QStringLiteral("数字运算"), QPoint(340, 100));
    j.addNode(QStringLiteral("等待"), QPoint(640, 100));
    j.link(QStringLiteral("开始"), QStringLiteral("数字运算"));
    j.link(QStringLiteral("数字运算"), QStringLiteral("等待"));
    j.select(QStringLiteral("数字运算"));
    ASSERT_NE(j.focusValueBox(0), nullptr);
    j.retype(QStringLiteral("2"));
    ASSERT_NE(j.focusValueBox(1), nullptr);
    j.retype(QStringLiteral("3"));
    j.closePropertyPanel();

    chooseInNodeMenu(j, QStringLiteral("数字运算"), QStringLiteral("设置断点"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_TRUE(j.card(QStringLiteral("数字运算"))->node()->breakpoint);

    j.click(QStringLiteral("运行"));
    ASSERT_TRUE(j.shows(QStringLiteral("在断点「数字运算」前暂停"), 10000)) << "the run panel opens on the pause";
    EXPECT_TRUE(j.badge(QStringLiteral("数字运算")).isEmpty()) << "paused before it";
    // The values the node will receive: its two typed-in operands.
    EXPECT_TRUE(j.shows(QStringLiteral("下一个节点将收到")));
    EXPECT_TRUE(j.shows(QStringLiteral("= 2")));
    EXPECT_TRUE(j.shows(QStringLiteral("= 3")));
    j.screenshot("debug_breakpoint");

    // One step runs the node and pauses before the next one; "继续" runs to the end.
    j.click(QStringLiteral("单步"));
    ASSERT_TRUE(j.shows(QStringLiteral("单步：下一个节点「等待」"), 10000));
    EXPECT_EQ(j.badge(QStringLiteral("数字运算")), QStringLiteral("success"));
    EXPECT_TRUE(j.badge(QStringLiteral("等待")).isEmpty());
    j.click(QStringLiteral("继续"));
    ASSERT_TRUE(j.waitFor([&] { return j.badge(QStringLiteral("等待")) == QStringLiteral("success"); }, 10000));
    EXPECT_TRUE(j.waitFor([&] { return j.hasButton(QStringLiteral("运行")) && !j.hasButton(QStringLiteral("继续")); }));

    // The run panel lists the run; opening it shows each node execution, and choosing one shows it in full and
    // selects its node.
    QTreeWidget* tree = runTree(j);
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(j.waitFor([&] {
        return tree->topLevelItemCount() == 1 && tree->topLevelItem(0)->text(0).contains(QStringLiteral("已结束"));
    })) << (tree->topLevelItemCount() ? tree->topLevelItem(0)->text(0).toStdString() : std::string());
    j.click(tree->viewport(), tree->visualItemRect(tree->topLevelItem(0)).center());
    j.key(Qt::Key_Right); // opens the run
    ASSERT_TRUE(j.waitFor([&] { return tree->topLevelItem(0)->childCount() == 3; }));
    QTreeWidgetItem* counted = tree->topLevelItem(0)->child(1);
    EXPECT_TRUE(counted->text(0).contains(QStringLiteral("数字运算"))) << counted->text(0).toStdString();
    j.click(tree->viewport(), tree->visualItemRect(counted).center());
    auto* chosen = qobject_cast<QPlainTextEdit*>(j.named(QStringLiteral("chosenExecution")));
    ASSERT_NE(chosen, nullptr);
    EXPECT_TRUE(j.waitFor([&] { return chosen->toPlainText().contains(QStringLiteral("5")); }))
        << chosen->toPlainText().toStdString();
    EXPECT_TRUE(j.waitFor([&] { return j.card(QStringLiteral("数字运算"))->node()->highlighted; }))
        << "the node of the chosen execution is selected";
    j.screenshot("debug_run_panel");

    // The history is on disk, one file for the run, its pause and resumes in it.
    const QStringList runs = QDir(QString::fromStdString(j.file("runs"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(runs.size(), 1);
    const RunHistoryListing listing = listRunHistory(runs[0].toStdString());
    ASSERT_EQ(listing.runs.size(), 1u);
    EXPECT_EQ(listing.runs[0].executions, 3);
}
