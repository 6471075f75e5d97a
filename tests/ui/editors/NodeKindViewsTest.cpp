// The node kinds' ui table: a complete row for every core kind, and cards that show what their kind's row says.
#include "canvas/CanvasItems.h"
#include "canvas/CanvasScene.h"
#include "canvas/CanvasView.h"
#include "core/engine/EngineFixture.h"
#include "editors/DataNodeEditors.h"
#include "editors/FlowNodeEditors.h"
#include "editors/PluginNodeEditors.h"
#include "editors/WorkflowNodeEditorFactory.h"
#include "node/NodeKinds.h"
#include "node/WorkflowNodeBrowser.h"
#include "node/WorkflowNodeCondition.h"
#include "node/WorkflowNodeTable.h"
#include "plugin/browser/BrowserMethodNavigator.h"
#include "plugin/browser/BrowserPlugin.h"
#include "ui/UiTestSupport.h"

#include <QApplication>

#include <set>
#include <typeindex>

using namespace tarnis;

namespace {

// What the ui table must say about one kind, written out by hand so that a changed row in the
// table has to be confirmed here.
struct ExpectedView {
    WorkflowNodeType type;
    IconKind icon;
    // The result of typeid cannot be stored by value; type_index wraps it so that it can sit in a
    // vector and be compared.
    std::type_index editor;
    bool menu;
};

// One row for each core kind. A kind added to the core makes the size check below fail until it
// has a row here. Start and end are the two kinds without a card menu.
const std::vector<ExpectedView> kExpected = {
    {WorkflowNodeType::start, IconKind::flag, typeid(WorkflowNodeStartEditor), false},
    {WorkflowNodeType::end, IconKind::stop, typeid(WorkflowNodeEndEditor), false},
    {WorkflowNodeType::plugin, IconKind::extension, typeid(WorkflowNodeEditorPlugin), true},
    {WorkflowNodeType::browser, IconKind::globe, typeid(WorkflowNodeEditorBrowser), true},
    {WorkflowNodeType::table, IconKind::table, typeid(WorkflowNodeEditorTable), true},
    {WorkflowNodeType::varOperation, IconKind::variable, typeid(WorkflowNodeEditorVar), true},
    {WorkflowNodeType::ifCondition, IconKind::branch, typeid(WorkflowNodeEditorCondition), true},
    {WorkflowNodeType::objectMerge, IconKind::merge, typeid(WorkflowNodeEditorObjectMerge), true},
    {WorkflowNodeType::strConcatenation, IconKind::text, typeid(WorkflowNodeEditorStrConcat), true},
    {WorkflowNodeType::numOperation, IconKind::calculator, typeid(WorkflowNodeEditorOperation), true},
    {WorkflowNodeType::llm, IconKind::chat, typeid(WorkflowNodeEditorLLM), true},
    {WorkflowNodeType::userInput, IconKind::person, typeid(WorkflowNodeEditorInput), true},
    {WorkflowNodeType::regex, IconKind::regex, typeid(WorkflowNodeEditorRegex), true},
    {WorkflowNodeType::waiting, IconKind::clock, typeid(WorkflowNodeEditorWaiting), true},
};

// Keeps the order of the rows, so comparing the result checks the order of the branches along with
// their labels.
std::vector<QString> labelsOf(const NodeCardFace& face)
{
    std::vector<QString> labels;
    for (const auto& row : face.rows)
        labels.push_back(row.label);
    return labels;
}

} // namespace

TEST(NodeKindViews, everyCoreKindHasOneCompleteUiRow)
{
    test::EngineFixture f;
    std::set<WorkflowNodeType> rowTypes;
    // insert reports false for a type already in the set, which is how a second row for the same
    // kind is found.
    for (const NodeKindView& view : nodeKindViews())
        EXPECT_TRUE(rowTypes.insert(view.type).second) << "two ui rows for " << WorkflowNodeTypes::value(view.type);
    EXPECT_EQ(rowTypes.size(), nodeKinds().size()) << "a ui row for a kind the core does not know";

    // With equal sizes, and every expected kind found below, a row missing on either side cannot
    // go unnoticed.
    ASSERT_EQ(kExpected.size(), nodeKinds().size());
    for (const ExpectedView& expected : kExpected) {
        const std::string name = WorkflowNodeTypes::value(expected.type);
        const NodeKindView* view = nodeKindView(expected.type);
        ASSERT_NE(view, nullptr) << "no ui row for " << name;
        ASSERT_TRUE(view->editor) << name;
        EXPECT_EQ(view->icon, expected.icon) << name;
        // The icon and the menu flag are also asked for through their lookup functions, which must
        // agree with the row itself.
        EXPECT_EQ(nodeTypeIcon(expected.type), expected.icon) << name;
        EXPECT_EQ(view->menu, expected.menu) << name;
        EXPECT_EQ(nodeCardMenu(expected.type), expected.menu) << name;
        // The editor is created but builds no widgets, so a null parent and an empty update
        // callback are enough.
        auto editor = WorkflowNodeEditorFactory::getEditor(nullptr, WorkflowNode::newNode(expected.type), [] {},
            &f.context());
        ASSERT_TRUE(editor) << name;
        // typeid on the dereferenced pointer gives the class of the object the factory made, not
        // the base class the pointer is declared with.
        EXPECT_EQ(std::type_index(typeid(*editor)), expected.editor) << name;
    }
}

TEST(NodeKindViews, cardsShowTheirKindsFace)
{
    test::EngineFixture f;
    test::TestWindow host;
    // The window is the parent and deletes the view; the test must not.
    auto* view = new CanvasView(f.diagram, &host.window);
    view->setGeometry(0, 0, 1280, 800);
    view->show();

    auto condition = WorkflowNode::make<WorkflowNodeCondition>();
    auto table = WorkflowNode::make<WorkflowNodeTable>();
    // An id that no table of the task has, so that the card has something missing to report.
    table->tableId = "t1";
    auto browser = WorkflowNode::make<WorkflowNodeBrowser>();
    browser->attachPluginMethod(std::string(BrowserMethodNavigator::kId), std::string(BrowserPlugin::kId));
    // The address is set as a runtime value, so that the card's text can be checked for it below.
    browser->url()->runtimeValue = "https://example.org/";
    std::vector<WorkflowNodePtr> nodes = {condition, table, browser};
    for (WorkflowNodeType type : WorkflowNodeTypes::addable()) {
        // The three kinds set up above are already in the list and are left out, so that they do
        // not come a second time as bare nodes.
        if (type != WorkflowNodeType::ifCondition && type != WorkflowNodeType::table
            && type != WorkflowNodeType::browser)
            nodes.push_back(WorkflowNode::newNode(type));
    }
    double x = 400;
    for (const auto& node : nodes) {
        f.graph().addNode(node, DiagramPoint{x, 100});
        // Cards stand in one row, 320 apart: 400, 720, 1040 and so on.
        x += 320;
    }
    QApplication::processEvents();

    // Every kind, the begin node included, gets a node card with the header its row asks for.
    CanvasScene& scene = *view->canvasScene();
    // The begin node is already in the graph, so it joins the list after the loop that adds nodes.
    nodes.push_back(f.begin());
    for (const auto& node : nodes) {
        const std::string name = WorkflowNodeTypes::value(node->type());
        // Null covers both cases: no item for the node, and an item that is not a node card.
        auto* card = dynamic_cast<NodeComponentBody*>(scene.componentItem(node->id));
        ASSERT_NE(card, nullptr) << name;
        EXPECT_EQ(card->type(), kNodeItem) << name;
        EXPECT_EQ(card->showsMenu(), nodeKindView(node->type())->menu) << name;
        EXPECT_FALSE(card->showsUpdate()) << name;
        // Every kind but begin and end says something on its card: what it does or what it lacks.
        const NodeCardFace face = nodeCardFace(*node);
        const bool hasFace = nodeKindView(node->type())->face != nullptr;
        EXPECT_EQ(hasFace, node->type() != WorkflowNodeType::start && node->type() != WorkflowNodeType::end) << name;
        // The comparison works both ways: a kind with a face function must show a text, a row or a
        // missing note, and start and end must show none of them.
        EXPECT_EQ(!face.text.isEmpty() || !face.rows.empty() || !face.missing.isEmpty(), hasFace) << name;
    }

    EXPECT_EQ(nodeCardFace(*table).text, QString::fromStdString(table->bodyString()));
    EXPECT_EQ(nodeCardFace(*table).missing, QStringLiteral("数据表不存在")) << "t1 is no table of the task";
    EXPECT_EQ(nodeCardFace(*browser).text, QString::fromStdString(browser->bodyString().value_or("")));
    EXPECT_TRUE(nodeCardFace(*browser).text.contains(QStringLiteral("example.org")));
    test::saveScreenshot(&host.window, "canvas_every_kind");
    // One branch gives two rows, since the else row has no slot in outSlots. After newOutSlot the
    // second branch appears between them as 否则如果.
    EXPECT_EQ(labelsOf(nodeCardFace(*condition)),
        (std::vector<QString>{QStringLiteral("如果"), QStringLiteral("否则")}));
    condition->newOutSlot();
    // Computed again, because a face describes the node at the moment of the call.
    const NodeCardFace branches = nodeCardFace(*condition);
    EXPECT_EQ(labelsOf(branches),
        (std::vector<QString>{QStringLiteral("如果"), QStringLiteral("否则如果"), QStringLiteral("否则")}));
    // The row text is optional and is dereferenced next, so its absence has to end the test here.
    ASSERT_TRUE(branches.rows[1].text);
    EXPECT_EQ(*branches.rows[1].text, QString::fromStdString(condition->outSlots[1]->snapshot()));
}
