// The node editors driven through their widgets: what each control writes into the node.
#include "controls/DropdownMenus.h"
#include "controls/InputBox.h"
#include "controls/KeywordInputField.h"
#include "controls/MessageUtil.h"
#include "controls/ParamValueEditBox.h"
#include "controls/TextInputBox.h"
#include "core/engine/EngineFixture.h"
#include "dataset/DualSyncTable.h"
#include "controls/SearchPopup.h"
#include "editors/DataNodeEditors.h"
#include "editors/FlowNodeEditors.h"
#include "editors/WorkflowNodeEditorFactory.h"
#include "node/WorkflowNodeCondition.h"
#include "node/WorkflowNodeLLM.h"
#include "node/WorkflowNodeRegex.h"
#include "node/WorkflowNodeStringConcatenation.h"
#include "node/WorkflowNodeTable.h"
#include "node/WorkflowNodeVar.h"
#include "ui/UiTestSupport.h"
#include "workflow/element/ComparisonExpression.h"
#include "workflow/element/CompositeExpression.h"
#include "workflow/param/WorkflowValueConfigRuntime.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace tarnis;

namespace {

// An editor shown in a panel the way the task editor shows it, rebuilt on every `update`.
struct Panel {
    test::EngineFixture& f;
    test::TestWindow host;
    WorkflowNodePtr node;
    // Members are destroyed in reverse order, so the editor goes before the host window, which
    // owns the content widget as its parent.
    std::unique_ptr<WorkflowNodeEditor> editor;
    QWidget* content = nullptr;
    // Update requests since the last settle. The callback just counts: rebuilding inside it would
    // delete the widget whose signal is still being handled.
    int updates = 0;

    Panel(test::EngineFixture& fixture, WorkflowNodePtr edited)
        : f(fixture)
        , node(std::move(edited))
    {
        build();
    }
    // The hook is shared by all editors and outlives the panel. Left set, it would choose this
    // panel's last path in a menu opened by a later test.
    ~Panel() { WorkflowNodeEditor::onSourceMenuShown = nullptr; }

    // Replaces both the widgets and the editor, so a widget pointer taken before a build is
    // dangling after it and has to be looked up again. Tests call this themselves after changing
    // the node directly, since such a change raises no update.
    void build()
    {
        // Deleting null does nothing on the first build. Later, the old widget takes itself off
        // the window's child list, so the window does not delete it a second time.
        delete content;
        editor = WorkflowNodeEditorFactory::getEditor(&host.window, node, [this] { ++updates; }, &f.context());
        content = editor->buildEditor();
        content->setParent(&host.window);
        content->setGeometry(0, 0, 600, 800);
        content->show();
        // Delivers the pending show and layout events, so that the widgets have their places
        // before a simulated mouse click is aimed at them.
        QApplication::processEvents();
    }
    // Rebuilds when the editor asked for it, as the screen does.
    void settle()
    {
        // Events run before the count is read, so that an update requested from a queued call is
        // seen as well.
        QApplication::processEvents();
        if (updates) {
            // Cleared before the build, so a request made while building is kept for the next
            // settle.
            updates = 0;
            build();
        }
    }
    // Searches the whole widget tree of the current build by type and, if given, by object name.
    // Callers mostly use value(i) on the result, which yields null past the end instead of failing
    // there.
    template <class T>
    QList<T*> all(const QString& name = {})
    {
        return name.isEmpty() ? content->findChildren<T*>() : content->findChildren<T*>(name);
    }
    // Returns the first button with exactly this text, or null, which click turns into a test
    // failure.
    QPushButton* button(const QString& text)
    {
        for (auto* each : all<QPushButton>())
            if (each->text() == text)
                return each;
        return nullptr;
    }
    // The null check makes a missing widget a recorded failure. ASSERT_NE leaves just this helper,
    // so the calling test goes on. The button may be gone on return, because settle can rebuild
    // the panel.
    void click(QAbstractButton* button)
    {
        ASSERT_NE(button, nullptr);
        button->click();
        settle();
    }
    // The next source menu chooses the entry whose path is `path`.
    void pickInSourceMenu(const std::string& path)
    {
        // The choice is queued, so it runs after the code that is showing the popup has returned.
        // With the popup as context object, Qt drops the call if the popup is destroyed first. The
        // path is captured by value because the hook outlives this call.
        WorkflowNodeEditor::onSourceMenuShown = [path](SearchPopup* popup) {
            QMetaObject::invokeMethod(popup, [popup, path] {
                if (!popup->chooseValue(QString::fromStdString(path))) {
                    ADD_FAILURE() << "the source list offers no " << path;
                    popup->close();
                }
            }, Qt::QueuedConnection);
        };
    }
    // Presses the source button of the n-th value box and waits for the menu's choice to land.
    void chooseSource(int box, const std::string& path)
    {
        // The hook has to be in place before the click opens the menu.
        pickInSourceMenu(path);
        auto boxes = all<ParamValueEditBox>();
        ASSERT_LT(box, boxes.size());
        QTest::mouseClick(boxes[box]->sourceButton(), Qt::LeftButton);
        // The choice lands through the event loop, so the test waits up to three seconds for the
        // editor's update request. No update may be pending on entry: with updates already above
        // zero the wait would end before the choice was made.
        ASSERT_TRUE(QTest::qWaitFor([&] { return updates > 0; }, 3000));
        settle();
    }
    // Builds the menu without popping it up and triggers the action with this exact label. A label
    // the menu lacks triggers nothing, so it is the caller's next expectation that notices.
    void choose(RoundedDropdownMenuBox* box, const QString& label)
    {
        ASSERT_NE(box, nullptr);
        QMenu* menu = box->buildMenu();
        for (QAction* action : menu->actions())
            if (action->text() == label)
                action->trigger();
        // The menu goes before settle, which may delete the box together with its children.
        delete menu;
        settle();
    }
};

// An upstream node whose output is an object with these sub-parameters, offered by the source menus.
std::shared_ptr<WorkflowNodeStringConcatenation> upstream(
    test::EngineFixture& f, const std::string& name, std::vector<std::pair<std::string, DataType>> outputs)
{
    auto node = f.add<WorkflowNodeStringConcatenation>(name);
    node->outputParam()->valueType = DataType::typeObject;
    // A field is picked by the node id, then "output", then its name: "price" is offered as the id
    // followed by ".output.price".
    for (const auto& [field, type] : outputs)
        node->outputParam()->addSubParam(std::make_shared<WorkflowParam>(field, type));
    return node;
}

} // namespace

TEST(ConditionEditor, branchesComparisonsOperatorsAndSummary)
{
    test::EngineFixture f;
    auto price = upstream(f, "商品", {{"price", DataType::typeNumber}, {"info", DataType::typeObject}});
    auto condition = f.add<WorkflowNodeCondition>("判断");
    f.link(f.begin(), price);
    // The links put the price node upstream of the condition, so that its outputs can be picked in
    // the source menus below.
    f.link(price, condition);
    Panel panel(f, condition);

    // The only branch stays; a second one can go.
    ASSERT_EQ(condition->outSlots.size(), 1u);
    // The remove button has to exist even for a single branch, as click fails on null; it is the
    // press that must have no effect.
    panel.click(panel.all<QAbstractButton>("removeBranch").value(0));
    EXPECT_EQ(condition->outSlots.size(), 1u);
    panel.click(panel.all<QAbstractButton>("addBranch").value(0));
    ASSERT_EQ(condition->outSlots.size(), 2u);
    panel.click(panel.all<QAbstractButton>("removeBranch").value(1));
    EXPECT_EQ(condition->outSlots.size(), 1u);

    // A branch without expression gets one joined by "or"; the joint shows from the second comparison on.
    auto slot = condition->outSlots.front();
    // The slot is emptied behind the editor's back, hence the explicit build before the button is
    // looked for.
    slot->expression.reset();
    panel.build();
    // The first press creates the expression and its first comparison, the second press appends
    // another. One comparison has nothing to be joined with, so the operator box is expected after
    // the second press and not before.
    panel.click(panel.button(QStringLiteral("添加表达式")));
    ASSERT_NE(slot->expression, nullptr);
    EXPECT_EQ(slot->expression->logicalOperator, LogicOperator::orOp);
    EXPECT_TRUE(panel.all<RoundedDropdownMenuBox>("logicalOperator").isEmpty());
    panel.click(panel.button(QStringLiteral("添加表达式")));
    EXPECT_EQ(panel.all<RoundedDropdownMenuBox>("logicalOperator").size(), 1);

    // A string comparison set to "contains"; then a number output as left operand turns it into "equal".
    auto comparison = slot->expression->expressions.front();
    // "contains" is written directly to have an operator that does not fit numbers when the left
    // operand changes its type.
    comparison->operatorValue = "contains";
    panel.build();
    // Box 0 is the left operand of the first comparison. Its type leads: the right parameter
    // follows it to typeNumber, and the operator falls back to one that numbers have.
    panel.chooseSource(0, price->id + ".output.price");
    // A comparison holds parameter ids, not values; the operands themselves are input parameters
    // of the node and are found through inputParamFromId.
    EXPECT_EQ(condition->inputParamFromId(comparison->left)->valueType, DataType::typeNumber);
    EXPECT_EQ(condition->inputParamFromId(comparison->right)->valueType, DataType::typeNumber);
    EXPECT_EQ(comparison->operatorValue, "equal");
    QMenu* operators = panel.all<RoundedDropdownMenuBox>("comparisonOperator").value(0)->buildMenu();
    EXPECT_EQ(operators->actions().size(), 8) << "the number operators";
    delete operators;
    // An object output turns it into "isNotEmpty", which needs no right operand.
    panel.chooseSource(0, price->id + ".output.info");
    EXPECT_EQ(comparison->operatorValue, "isNotEmpty");
    // The row is searched by itself, since the second comparison has value boxes of its own. The
    // one box left in it is the left operand.
    EXPECT_EQ(panel.all<QWidget>("comparisonRow").value(0)->findChildren<ParamValueEditBox*>().size(), 1);

    // The branch reads as a sentence.
    condition->inputParamFromId(slot->expression->expressions[1]->left)->inputValue = "x";
    panel.build();
    auto* summary = panel.all<QLabel>("branchSummary").value(0);
    ASSERT_NE(summary, nullptr);
    EXPECT_TRUE(summary->text().contains(QStringLiteral(" 或 "))) << summary->text().toStdString();
    EXPECT_TRUE(summary->text().contains(QStringLiteral("不为空"))) << summary->text().toStdString();

    // The last comparison of a branch stays.
    panel.click(panel.all<QAbstractButton>("removeComparison").value(1));
    ASSERT_EQ(slot->expression->expressions.size(), 1u);
    // After the rebuild one row is left, so the button is now at index 0. Pressing it must leave
    // that comparison in place.
    panel.click(panel.all<QAbstractButton>("removeComparison").value(0));
    EXPECT_EQ(slot->expression->expressions.size(), 1u);
    test::saveScreenshot(&panel.host.window, "editor_condition");
}

TEST(RegexEditor, arrayBoxOutputTypeAndLiveCheck)
{
    test::EngineFixture f;
    auto regex = f.add<WorkflowNodeRegex>("提取");
    // "$1" makes the result the first capture group; the live check below depends on it.
    regex->format = "$1";
    Panel panel(f, regex);
    auto field = regex->outField();
    ASSERT_EQ(field->valueType, DataType::typeString);
    auto* array = panel.all<QCheckBox>("outputAsArray").value(0);
    ASSERT_NE(array, nullptr);
    // Inverting the current state guarantees a change: setChecked with the state the box already
    // has emits no signal. The type expected next shows that the box started unchecked.
    array->setChecked(!array->isChecked());
    panel.settle();
    EXPECT_EQ(regex->outputParam()->valueType, DataType::typeArrayString);
    // Looked up again, because settle may have replaced the box. Unchecking turns the output from
    // an array of strings back into an object that holds the named field.
    panel.all<QCheckBox>("outputAsArray").value(0)->setChecked(false);
    panel.settle();
    EXPECT_EQ(regex->outputParam()->valueType, DataType::typeObject);

    // While typing: the run's own error for a broken pattern, the extraction for a good one.
    auto* pattern = panel.all<ParamValueEditBox>("regexPattern").value(0);
    // From here on nothing settles the panel, so pattern and check stay valid through the edits.
    ASSERT_NE(pattern, nullptr);
    auto* check = panel.all<QLabel>("regexCheck").value(0);
    // The unclosed bracket makes the pattern invalid. The label is read straight after setText
    // with no events processed in between, so the check has to run within the edit itself.
    pattern->inputBox()->setText(QStringLiteral("(价格"));
    EXPECT_TRUE(check->text().startsWith(QStringLiteral("正则表达式错误"))) << check->text().toStdString();
    pattern->inputBox()->setText(QStringLiteral("价格(\\d+)"));
    // The pattern matches both 价格12 and 价格7. With the array box off the first match counts: its
    // group 1 is 12, and the format "$1" gives {result: 12}.
    panel.all<QPlainTextEdit>("regexSample").value(0)->setPlainText(QStringLiteral("苹果 价格12 梨 价格7"));
    EXPECT_EQ(check->text(), QStringLiteral("提取结果：{result: 12}")) << check->text().toStdString();
    EXPECT_EQ(regex->regex()->inputValue, "价格(\\d+)") << "the pattern typed is the node's";
    test::saveScreenshot(&panel.host.window, "editor_regex");
}

TEST(TableNodeEditor, sectionsFollowTheOperatorAndAMissingTableIsSaid)
{
    test::EngineFixture f;
    auto table = f.task->newTable();
    auto node = f.add<WorkflowNodeTable>("数据表");
    node->bindTable(table->id());
    Panel panel(f, node);
    // Finds a radio button by exact text in the current build. Null means that the section is not
    // shown, which the test uses to check for hidden settings.
    auto radio = [&](const QString& text) {
        for (auto* each : panel.all<QRadioButton>())
            if (each->text() == text)
                return each;
        // The cast gives both return statements the same type; a bare nullptr would make the
        // lambda's return type ambiguous.
        return static_cast<QRadioButton*>(nullptr);
    };
    ASSERT_NE(radio(QStringLiteral("单条读取")), nullptr);
    radio(QStringLiteral("读取所有"))->click();
    panel.settle();
    EXPECT_EQ(node->readNumberMode, TableReadNumberMode::all);
    radio(QStringLiteral("重置游标(指向记录第一条)"))->click();
    panel.settle();
    EXPECT_EQ(node->tableOperator, TableOperator::cursorReset);
    EXPECT_EQ(radio(QStringLiteral("单条读取")), nullptr) << "only the operation is left";
    EXPECT_EQ(radio(QStringLiteral("本地数据")), nullptr);
    // Going back to reading brings the read settings into view again. The reset had hidden them
    // without touching readNumberMode, so 读取所有 must come up checked.
    radio(QStringLiteral("读取"))->click();
    panel.settle();
    ASSERT_NE(radio(QStringLiteral("读取所有")), nullptr);
    EXPECT_TRUE(radio(QStringLiteral("读取所有"))->isChecked()) << "the settings were kept";

    radio(QStringLiteral("写入"))->click();
    panel.settle();
    EXPECT_EQ(panel.all<KeywordInputField>("keyFields").size(), 1);
    // The node still holds the id of the removed table. Removing it through the task does not go
    // through the editor, so the panel is built by hand.
    f.task->removeTable(table->id());
    panel.build();
    EXPECT_EQ(panel.all<QLabel>("tableMissing").value(0)->text(), QStringLiteral("表格不存在"));
}

TEST(LlmEditor, generatedPromptAndRows)
{
    test::EngineFixture f;
    auto llm = f.add<WorkflowNodeLLM>("模型");
    Panel panel(f, llm);
    // Without parameters the generator changes nothing and says nothing.
    llm->prompt = "原来的";
    panel.build();
    // Pressed directly instead of through click, which would settle the panel while the dialog
    // still waits for its answer.
    panel.button(QStringLiteral("自动生成提示词"))->click();
    test::clickDialogButton(QStringLiteral("HTML内容分析"));
    panel.settle();
    EXPECT_EQ(llm->prompt, "原来的");

    panel.click(panel.all<QAbstractButton>("addInput").value(0));
    // The name and description are written straight into the parameter, so the panel does not show
    // them until the build below.
    auto html = llm->inputParam()->subParams().at(0);
    html->name = "html";
    html->description = "网页内容";
    for (auto [name, description] : {std::pair{"title", "标题"}, std::pair{"price", "价格"}}) {
        panel.click(panel.all<QAbstractButton>("addOutput").value(0));
        // A new output is appended, so back() is the one just added. It must come with a runtime
        // value config without anything being chosen for it.
        auto out = llm->outputParam()->subParams().back();
        out->name = name;
        out->description = description;
        EXPECT_NE(std::dynamic_pointer_cast<WorkflowValueConfigRuntime>(out->valueConfig), nullptr);
    }
    panel.build();
    panel.button(QStringLiteral("自动生成提示词"))->click();
    test::clickDialogButton(QStringLiteral("HTML内容分析"));
    // The prompt is replaced some time after the dialog is answered, so the test polls for a text
    // other than the old one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return llm->prompt != "原来的"; }, 3000));
    // The input gives its description and then its name as a placeholder, 网页内容 and {{html}}. The
    // outputs follow in the order they were added, one line for each: title with 标题 becomes
    // "title:<标题>".
    EXPECT_EQ(llm->prompt, "网页内容:\n{{html}}\n\n根据上面的内容说明，提取以下数据，以json格式输出:\ntitle:<标题>\nprice:<价格>\n");
    panel.settle();
    // The generated text must reach the text box too, not just the node.
    EXPECT_EQ(panel.all<TextInputBox>("llmPrompt").value(0)->text().toStdString(), *llm->prompt);
    test::saveScreenshot(&panel.host.window, "editor_llm");
}

TEST(VarEditor, writeShowsValueBoxesReadShowsTheOutput)
{
    test::EngineFixture f;
    auto variable = f.task->variables().newVariable(std::string("计数"));
    variable->valueType = DataType::typeInteger;
    // Stands in for the screen that asks for a variable and answers at once. The coroutine reads
    // the variable from the lambda's own capture, so the hook must stay set until the choice has
    // landed.
    EditorScreens::chooseVariable = [variable](std::shared_ptr<WorkflowTask>) -> QCoro::Task<std::shared_ptr<WorkflowParam>> {
        co_return variable;
    };
    auto node = f.add<WorkflowNodeVar>("变量");
    Panel panel(f, node);
    panel.click(panel.button(QStringLiteral("添加参数")));
    // The choice comes back through a coroutine, so the parameter is waited for. It takes its name
    // and type from the variable.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !node->inputParam()->subParams().empty(); }, 3000));
    panel.settle();
    EXPECT_EQ(node->inputParam()->subParams().at(0)->name, "计数");
    EXPECT_EQ(node->inputParam()->subParams().at(0)->valueType, DataType::typeInteger);
    EXPECT_TRUE(panel.all<ParamValueEditBox>().isEmpty()) << "reading shows no value box";
    // Clicking while walking the list is possible because an update request is just counted; the
    // buttons are not replaced until settle.
    for (auto* each : panel.all<QRadioButton>())
        if (each->text() == QStringLiteral("写入"))
            each->click();
    panel.settle();
    EXPECT_EQ(node->operation, VarOperation::write);
    EXPECT_EQ(panel.all<ParamValueEditBox>().size(), 1);
    EditorScreens::chooseVariable = nullptr;
}

// A regex node and a condition node set up in their panels, then run: the outputs are what the panels said.
TEST(NodeEditorsRun, regexAndConditionConfiguredInTheirPanelsRun)
{
    test::EngineFixture f;
    // The page text comes from an upstream node with a named output, as source menus offer only those.
    auto page = f.add<WorkflowNodeRegex>("网页");
    // "(.+)" with "$1" passes the whole text on, so the next node receives "价格12 价格30" as
    // output.result.
    page->source()->inputValue = "价格12 价格30";
    page->regex()->inputValue = "(.+)";
    page->format = "$1";
    auto regex = f.add<WorkflowNodeRegex>("提取价格");
    auto condition = f.add<WorkflowNodeCondition>("贵吗");
    auto expensive = f.add<WorkflowNodeOperation>("贵");
    auto cheap = f.add<WorkflowNodeOperation>("便宜");
    f.link(f.begin(), page);
    f.link(page, regex);
    f.link(regex, condition);
    // Slot 0 is the condition's one branch; slot 1 is the way taken when that branch does not
    // hold.
    f.link(condition, expensive, 0);
    f.link(condition, cheap, 1);
    // Both ends get operands, so that either could complete if reached. Their states then tell
    // which way the run went.
    for (const auto& op : {expensive, cheap}) {
        op->left()->inputValue = "1";
        op->right()->inputValue = "1";
    }
    {
        Panel panel(f, regex);
        panel.all<ParamValueEditBox>("regexPattern").value(0)->inputBox()->setText(QStringLiteral("价格(\\d+)"));
        // Box 1 is the extraction source. The choice rebuilds the panel, so the format box is
        // looked up after it.
        panel.chooseSource(1, page->id + ".output.result");
        auto chosen = std::dynamic_pointer_cast<WorkflowValueConfigNoteOutput>(regex->source()->valueConfig);
        ASSERT_NE(chosen, nullptr) << "the source menu set the extraction source";
        // The path picked in the menu starts with the node id; the config keeps the part behind
        // it.
        EXPECT_EQ(chosen->sourceParamPath, "output.result");
        auto* format = panel.all<InputBox>("regexFormat").value(0);
        format->setText(QStringLiteral("$1"));
        panel.choose(qobject_cast<RoundedDropdownMenuBox*>(panel.content->findChildren<RoundedDropdownMenuBox*>().value(0)),
            QStringLiteral("整数数字"));
    }
    EXPECT_EQ(regex->format, "$1");
    EXPECT_EQ(regex->outField()->valueType, DataType::typeInteger);
    {
        // Built after the regex output became an integer, because the left operand takes over the
        // type its source has at the time of the choice.
        Panel panel(f, condition);
        auto slot = condition->outSlots.front();
        panel.chooseSource(0, regex->id + ".output.result");
        auto comparison = slot->expression->expressions.front();
        EXPECT_EQ(condition->inputParamFromId(comparison->left)->valueType, DataType::typeInteger);
        panel.choose(panel.all<RoundedDropdownMenuBox>("comparisonOperator").value(0), QStringLiteral("大于"));
        // Fetched after the operator was chosen, as that may rebuild the panel. The single
        // comparison has two boxes: left operand, then right.
        auto boxes = panel.all<ParamValueEditBox>();
        ASSERT_EQ(boxes.size(), 2);
        boxes[1]->inputBox()->setText(QStringLiteral("10"));
        EXPECT_EQ(condition->inputParamFromId(comparison->right)->inputValue, "10");
    }
    // The regex takes 价格12, the first of the two prices, and outputs 12. 12 > 10 holds, so the run
    // leaves through slot 0 to 贵.
    ASSERT_TRUE(f.run()) << regex->executionResult.message.value_or("") << " / "
                         << condition->executionResult.message.value_or("") << " / "
                         << page->executionResult.message.value_or("");
    // The value is expected as the text "12", although the field's type is integer.
    EXPECT_EQ(f.output(regex), Value({{"result", "12"}}));
    EXPECT_EQ(expensive->executionResult.state, NodeExecutionState::completed) << "12 > 10";
    // Still ready after the run means that the node was not reached.
    EXPECT_EQ(cheap->executionResult.state, NodeExecutionState::ready);
}

TEST(NodeEditorScreenshots, eachEditor)
{
    test::EngineFixture f;
    for (WorkflowNodeType type : {WorkflowNodeType::numOperation, WorkflowNodeType::strConcatenation,
             WorkflowNodeType::objectMerge, WorkflowNodeType::waiting, WorkflowNodeType::userInput,
             WorkflowNodeType::varOperation}) {
        auto node = WorkflowNode::newNode(type);
        // The node joins the graph without links, so its editor has to cope with a node that has
        // nothing upstream.
        f.graph().addNode(node, DiagramPoint{600, 0});
        Panel panel(f, node);
        // A freshly made node with no settings must still give an editor with at least one widget
        // in it.
        EXPECT_FALSE(panel.content->findChildren<QWidget*>().isEmpty()) << WorkflowNodeTypes::value(type);
        test::saveScreenshot(&panel.host.window, std::string("editor_") + WorkflowNodeTypes::value(type));
    }
}
