/*
 * Drives the shared input controls with simulated clicks and keys, and checks both what they show
 * and what they report. The usual path is to build a control inside a test window, set its
 * callbacks, send events to its inner widgets, and compare the captured values with the control's
 * own state. Two of the controls work directly on a shared WorkflowParam, so there the parameter
 * is checked as well as the widget. Tests that link a parameter to a node also need the engine
 * fixture, whose context lets the box turn a node id into a name.
 */
#include "controls/DropdownMenus.h"
#include "controls/InputBox.h"
#include "controls/KeywordInputField.h"
#include "controls/OutputParamsTreeView.h"
#include "controls/ParamValueEditBox.h"
#include "controls/TextInputBox.h"
#include "core/engine/EngineFixture.h"
#include "node/WorkflowNodeEnd.h"
#include "ui/UiTestSupport.h"
#include "workflow/param/WorkflowValueConfigUserInput.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QToolButton>

using namespace tarnis;

// A space ends a keyword. The text before it is trimmed and added if it is new and not empty, and
// the field is emptied either way.
TEST(KeywordInputField, spaceAddsTrimmedNewKeywordAndClears)
{
    struct Case {
        const char* name;
        QString typed;
        QStringList expected;
        int callbacks;
    };
    // The field starts with 标题 in each row. "标题 " therefore adds nothing and calls nothing back,
    // while "价格 日期 " reports twice, once per space.
    const Case cases[] = {
        {"word", "价格 ", {"标题", "价格"}, 1},
        {"duplicate", "标题 ", {"标题"}, 0},
        {"loneSpace", " ", {"标题"}, 0},
        {"noSpaceYet", "价格", {"标题"}, 0},
        {"twoWords", "价格 日期 ", {"标题", "价格", "日期"}, 2},
    };
    for (const auto& c : cases) {
        test::TestWindow host;
        auto* field = new KeywordInputField({"甲", "乙"}, {"标题"}, &host.window);
        field->show();
        int calls = 0;
        QStringList last;
        field->onChanged = [&](const QStringList& keywords) {
            ++calls;
            last = keywords;
        };
        test::typeText(field->field(), c.typed);
        EXPECT_EQ(field->keywords(), c.expected) << c.name;
        EXPECT_EQ(calls, c.callbacks) << c.name;
        // Without a closing space the text is still being typed and must stay in the field, so
        // emptiness is checked just for rows that end in one.
        if (c.typed.endsWith(' ')) {
            EXPECT_TRUE(field->field()->text().isEmpty()) << c.name;
        }
        // The rejected rows never set last, so it is compared only after a callback.
        if (calls) {
            EXPECT_EQ(last, c.expected) << c.name;
        }
    }
}

TEST(KeywordInputField, suggestionsAddOnceAndChipsRemove)
{
    test::TestWindow host;
    // Suggestions 甲 and 乙, with 乙 already a keyword: item 0 can be added, item 1 is the duplicate.
    auto* field = new KeywordInputField({"甲", "乙"}, {"乙"}, &host.window);
    field->show();
    EXPECT_EQ(field->field()->placeholderText(), QStringLiteral("输入关键字，按空格分隔"));
    EXPECT_LE(field->field()->maximumWidth(), 150);
    QTest::mouseClick(field->dropDownButton(), Qt::LeftButton);
    ASSERT_TRUE(field->isSuggestionListOpen());
    EXPECT_LE(field->suggestionList()->maximumHeight(), 200);
    auto* list = field->suggestionList();
    // An item view takes its mouse events on the viewport, and visualItemRect gives viewport
    // coordinates, so the click goes there and not to the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    EXPECT_EQ(field->keywords(), (QStringList{"乙", "甲"}));
    EXPECT_FALSE(field->isSuggestionListOpen());
    QTest::mouseClick(field->dropDownButton(), Qt::LeftButton);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(field->keywords(), (QStringList{"乙", "甲"})) << "a present keyword is not added again";

    QTest::mouseClick(field->dropDownButton(), Qt::LeftButton);
    QTest::mouseClick(field->field(), Qt::LeftButton);
    EXPECT_FALSE(field->isSuggestionListOpen()) << "tapping the field closes the list";

    QStringList reported;
    field->onChanged = [&](const QStringList& keywords) { reported = keywords; };
    // Chips follow the order of keywords(), so button 0 belongs to 乙 and 甲 remains. The callback
    // receives the list as it is after the removal.
    QTest::mouseClick(field->removeButton(0), Qt::LeftButton);
    EXPECT_EQ(field->keywords(), QStringList{"甲"});
    EXPECT_EQ(reported, QStringList{"甲"});
}

TEST(TextInputBox, gripResizesButNeverBelowStart)
{
    test::TestWindow host;
    auto* box = new TextInputBox(QStringLiteral("正文"), &host.window);
    box->setGeometry(10, 10, 600, TextInputBox::kMinimumHeight);
    box->show();
    EXPECT_EQ(box->height(), 200);
    QWidget* grip = box->grip();
    const QPoint start = grip->rect().center();
    QTest::mousePress(grip, Qt::LeftButton, {}, start);
    // The move is built by hand because QTest::mouseMove takes no button, and a drag needs the
    // left button reported as held. sendEvent delivers it at once, so the height can be read on
    // the next line: 200 + 80 = 280.
    QMouseEvent down(QEvent::MouseMove, QPointF(start + QPoint(0, 80)), grip->mapToGlobal(QPointF(start + QPoint(0, 80))),
        Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grip, &down);
    EXPECT_EQ(box->height(), 280);
    // Asks for far less than the starting height; the box must stop at its minimum of 200 and not
    // follow the pointer.
    QMouseEvent up(QEvent::MouseMove, QPointF(start - QPoint(0, 300)), grip->mapToGlobal(QPointF(start - QPoint(0, 300))),
        Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grip, &up);
    EXPECT_EQ(box->height(), 200) << "dragged upwards past its start it stops at 200";
    QTest::mouseRelease(grip, Qt::LeftButton);

    QString changed;
    box->onChanged = [&](const QString& text) { changed = text; };
    test::typeText(box->editor(), "!");
    // Compared with the box's own text, not a literal, so the test does not depend on where the
    // caret put the "!".
    EXPECT_EQ(changed, box->text());
}

TEST(InputBox, callbacksAndFocusCheck)
{
    test::TestWindow host;
    auto* box = new InputBox({.width = 200, .hint = QStringLiteral("提示"), .value = QStringLiteral("ab")}, &host.window);
    auto* other = new QLineEdit(&host.window);
    other->move(0, 100);
    box->show();
    other->show();
    EXPECT_EQ(box->height(), 30);
    EXPECT_EQ(box->width(), 200);
    QStringList changes;
    QString completed;
    int outside = 0;
    // Captured by reference in onFocus, so changing it later switches the answer without setting
    // the callback again.
    bool allowFocus = false;
    box->onChanged = [&](const QString& text) { changes << text; };
    box->onCompleted = [&](const QString& text) { completed = text; };
    box->onTapOutside = [&] { ++outside; };
    box->onFocus = [&] { return allowFocus; };

    // Moves focus away first; otherwise the check that the box was refused focus could fail
    // because it already had it.
    other->setFocus();
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_FALSE(box->hasFocus()) << "the focus check refused";
    allowFocus = true;
    // Clicks at the far left, where a plain line edit would put the caret at 0. The box must move
    // it to the end, which is 2 for "ab".
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(2, 15));
    EXPECT_TRUE(box->hasFocus());
    // Waits instead of reading at once, which leaves room for a caret that is moved after the
    // click has been handled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return box->cursorPosition() == 2; }, 1000)) << "caret at the end";
    test::typeText(box, "c");
    EXPECT_EQ(changes, QStringList{"abc"});
    // One click elsewhere has two effects: the outside tap is counted and the text is reported as
    // completed.
    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_EQ(outside, 1);
    EXPECT_EQ(completed, QStringLiteral("abc"));
}

TEST(ParamValueEditBox, showsSourceAndStoresTypedValue)
{
    test::EngineFixture f;
    test::TestWindow host;
    auto source = f.add<WorkflowNodeEnd>("来源节点");
    auto param = std::make_shared<WorkflowParam>("url", DataType::typeString);
    param->inputValue = "http://a";
    int picks = 0;
    // The callback plays the part of the source picker: it replaces the parameter's valueConfig
    // and returns without touching the box. Redrawing afterwards is the box's own job, which the
    // wait after the click checks.
    auto* box = new ParamValueEditBox(
        &f.context(), param,
        [&](QPoint) -> QCoro::Task<> {
            ++picks;
            param->valueConfig = std::make_shared<WorkflowValueConfigNoteOutput>(source->id, "output.link");
            co_return;
        },
        true, &host.window);
    box->setFixedWidth(300);
    box->show();
    EXPECT_EQ(box->height(), 30);
    ASSERT_TRUE(box->inputBox()->isVisible());
    EXPECT_EQ(box->inputBox()->text(), QStringLiteral("http://a"));
    box->inputBox()->setFocus();
    test::typeText(box->inputBox(), "/b");
    // The typed text is in the parameter already, without Enter or a change of focus.
    EXPECT_EQ(param->inputValue, std::optional<std::string>("http://a/b"));

    QTest::mouseClick(box->sourceButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return box->sourceLabel()->isVisible(); }, 2000)) << "redrawn after the pick";
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(box->sourceLabel()->text(), QStringLiteral("来源节点.output.link"));
    EXPECT_EQ(box->sourceLabel()->toolTip(), box->sourceLabel()->text());
    EXPECT_FALSE(box->inputBox()->isVisible());

    // The source node is deleted: the box names it "未命名".
    f.graph().model().deleteWithDescendants(source->id);
    // The parameter still holds the id of the deleted node. Refreshing looks it up again, finds no
    // name, and keeps the path after the dot.
    box->refresh();
    EXPECT_EQ(box->sourceLabel()->text(), QStringLiteral("未命名.output.link"));

    ASSERT_TRUE(box->clearButton()->isVisible());
    QTest::mouseClick(box->clearButton(), Qt::LeftButton);
    // Clearing does not leave a null config but one whose source is fromInput, which brings the
    // input back. The assert guards the dereference on the next line.
    ASSERT_TRUE(param->valueConfig);
    EXPECT_EQ(param->valueConfig->valueSource(), WorkflowParamValueSource::fromInput);
    EXPECT_TRUE(box->inputBox()->isVisible());
}

// The parameter is linked to a node, so a source is there to clear; the false passed as the fourth
// argument is what keeps the icon away.
TEST(ParamValueEditBox, clearIconOnlyWhenAllowed)
{
    test::EngineFixture f;
    test::TestWindow host;
    auto param = std::make_shared<WorkflowParam>("x", DataType::typeString);
    param->valueConfig = std::make_shared<WorkflowValueConfigNoteOutput>(f.begin()->id, "output");
    auto* box = new ParamValueEditBox(&f.context(), param, {}, false, &host.window);
    box->show();
    EXPECT_TRUE(box->sourceLabel()->isVisible());
    EXPECT_FALSE(box->clearButton()->isVisible());
}

TEST(DropdownMenus, boxShowsChosenLabelAndMenuCallsBack)
{
    test::TestWindow host;
    // The third string is the one the box shows once an entry is chosen: value 1 gives "=" and not
    // "等于". Before that, an invalid QVariant shows the hint.
    std::vector<CustomDropdownMenuEntry> entries{
        {1, QStringLiteral("等于"), QStringLiteral("=")}, {2, QStringLiteral("包含"), QStringLiteral("包含")}};
    auto* box = new RoundedDropdownMenuBox(entries, QVariant(), 120, 160, QStringLiteral("请选择"), &host.window);
    box->show();
    EXPECT_EQ(box->size(), QSize(120, 30));
    EXPECT_EQ(box->shownText(), QStringLiteral("请选择"));
    EXPECT_EQ(box->toolTip(), QStringLiteral("点击选择"));
    QVariant chosen;
    box->onSelected = [&](const QVariant& value) {
        chosen = value;
        box->setValue(value);
    };
    // Builds the menu without opening it, so the actions can be triggered directly and no popup
    // has to be closed.
    QMenu* menu = box->buildMenu();
    EXPECT_EQ(menu->width(), 160);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("包含"));
    menu->actions()[0]->trigger();
    EXPECT_EQ(chosen, QVariant(1));
    EXPECT_EQ(box->shownText(), QStringLiteral("="));

    auto* dots = new DotButtonPopupMenu({{QStringLiteral("delete"), QStringLiteral("删除"), {}}}, &host.window);
    EXPECT_EQ(dots->toolTip(), QStringLiteral("更多操作"));
    QVariant action;
    dots->onSelected = [&](const QVariant& value) { action = value; };
    QMenu* dotMenu = dots->buildMenu();
    EXPECT_EQ(dotMenu->width(), 100);
    dotMenu->actions()[0]->trigger();
    EXPECT_EQ(action.toString(), QStringLiteral("delete"));
}

TEST(OutputParamsTreeView, togglesTheParametersOwnFlag)
{
    test::TestWindow host;
    auto root = WorkflowParam::describeStructure(Value::parse(R"({"a": {"b": 1, "c": "x"}, "d": [1]})"), "output");
    auto* tree = new OutputParamsTreeView(root, &host.window);
    tree->show();
    // The five are output, a, b, c and d; the array's element gets no entry. Folding a hides b and
    // c, which leaves three.
    EXPECT_EQ(tree->entryCount(), 5);
    auto a = root->subParams()[0];
    a->expanded = false;
    tree->refresh();
    EXPECT_EQ(tree->entryCount(), 3);
    // The toggles belong to the root and to a, in tree order, so index 1 is a. The array d has
    // none.
    auto toggles = tree->findChildren<QToolButton*>("toggle");
    ASSERT_EQ(toggles.size(), 2);
    QTest::mouseClick(toggles[1], Qt::LeftButton);
    EXPECT_TRUE(a->expanded) << "the tree opens as it was left: the flag lives in the parameter";
    EXPECT_EQ(tree->entryCount(), 5);
}
