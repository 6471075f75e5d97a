// Pictures of the shared controls and dialogs under build/tests/screenshots, for a person to look at.
#include "controls/DropdownMenus.h"
#include "controls/InputBox.h"
#include "controls/KeywordInputField.h"
#include "controls/LayoutPieces.h"
#include "controls/MessageUtil.h"
#include "controls/OutputParamsTreeView.h"
#include "controls/ParamValueEditBox.h"
#include "controls/SelectionDialogs.h"
#include "controls/TextInputBox.h"
#include "controls/Theme.h"
#include "core/engine/EngineFixture.h"
#include "plugin/http/WebapiMethod.h"
#include "plugin/http/WebapiPlugin.h"
#include "ui/UiTestSupport.h"

#include <QFileInfo>
#include <QFontInfo>
#include <QPalette>
#include <QVBoxLayout>

using namespace tarnis;

// Builds one window full of controls and saves its picture, then opens four dialogs in turn,
// saving and cancelling them one by one. Few values are checked; the pictures are the result.
TEST(ControlsScreenshots, galleryAndDialogs)
{
    // Runs before the gallery's widgets are built, and before the font check that follows, which
    // reads the family the theme picked.
    theme::installTheme(*qApp);
    EXPECT_TRUE(theme::fontFamily().contains("CJK")) << "a CJK font is installed and picked";
    test::EngineFixture f;
    test::TestWindow host;
    QPalette palette = host.window.palette();
    palette.setColor(QPalette::Window, theme::background());
    host.window.setPalette(palette);
    // Has Qt fill the window with the palette's Window colour set above, so the cards stand on the
    // theme's background.
    host.window.setAutoFillBackground(true);
    auto* card = new RoundedContainer(&host.window, {}, true);
    // The two cards are placed by hand, not by a layout. This one spans x from 24 to 644, and the
    // side card starts at 668, which leaves the same 24 pixels between them as at the left edge.
    card->setGeometry(24, 24, 620, 740);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(10);
    column->addWidget(new SectionTitle(QStringLiteral("共享控件"), theme::accentStrong()));
    column->addWidget(new InputBox({.hint = QStringLiteral("请输入名称"), .bordered = true}));
    // The linked parameter below refers to this node by its id, so the node has to be in the
    // fixture's graph for the box to find its name.
    auto source = f.add<WorkflowNodeOperation>("计算价格");
    auto typed = std::make_shared<WorkflowParam>("url", DataType::typeString);
    typed->inputValue = "https://example.test/商品";
    column->addWidget(new ParamValueEditBox(&f.context(), typed, {}, true));
    auto linked = std::make_shared<WorkflowParam>("price", DataType::typeNumber);
    linked->valueConfig = std::make_shared<WorkflowValueConfigNoteOutput>(source->id, "output.price");
    column->addWidget(new ParamValueEditBox(&f.context(), linked, {}, true));
    auto* row = new QHBoxLayout;
    // The same menu twice: with value 1 chosen, then with an invalid QVariant, which means no
    // choice and brings up the hint.
    row->addWidget(new RoundedDropdownMenuBox({{1, QStringLiteral("等于"), QStringLiteral("等于")}}, 1, 140, 160));
    row->addWidget(new RoundedDropdownMenuBox({{1, QStringLiteral("等于"), QStringLiteral("等于")}}, QVariant(), 140,
        160, QStringLiteral("请选择")));
    row->addWidget(new DotButtonPopupMenu({{1, QStringLiteral("删除"), {}}}));
    row->addWidget(new CircleIconButton(IconKind::play, 32, theme::success(), QStringLiteral("运行")));
    row->addWidget(new CircleIconButton(IconKind::remove, 32, theme::subtleText(), QStringLiteral("删除")));
    row->addStretch(1);
    column->addLayout(row);
    // The first list holds the suggestions and the second the keywords already present, so three
    // chips appear, one of them not among the suggestions.
    column->addWidget(new KeywordInputField({"标题", "价格"}, {"标题", "价格", "发布日期"}));
    column->addWidget(new BodyButton(QStringLiteral("新建任务"), IconKind::addCard, Qt::white, theme::accentStrong(), 200));
    column->addWidget(new DividerWidget);
    column->addWidget(new LabelTextField(QStringLiteral("接口地址"), QStringLiteral("https://api.example.test"), {}));
    column->addWidget(new TextInputBox(QStringLiteral("多行文本\n第二行")));
    column->addStretch(1);
    auto* side = new RoundedContainer(&host.window, {}, true);
    side->setGeometry(668, 24, 360, 400);
    auto* sideColumn = new QVBoxLayout(side);
    sideColumn->addWidget(new FloatTitleBar(QStringLiteral("输出参数"), nullptr, 200));
    // The sample mixes text, a number, an array and a nested object, so the picture shows
    // different types and one deeper level.
    sideColumn->addWidget(new OutputParamsTreeView(WorkflowParam::describeStructure(
        Value::parse(R"({"title": "a", "price": 1.5, "tags": ["x"], "shop": {"name": "s", "city": "c"}})"),
        "output")));
    sideColumn->addWidget(new BraceWidget(new QLabel(QStringLiteral("括号内容"))));
    sideColumn->addStretch(1);
    // A child added to a window that is already visible stays hidden until it is shown itself.
    card->show();
    side->show();
    // Must come before the toast, which is placed inside this host and so lands in the picture.
    MessageUtil::setOverlayHost(&host.window);
    MessageUtil::showToastMessage(QStringLiteral("保存成功"));
    // Lets pending layout and paint events run before the window is captured.
    test::pumpEvents(50);
    const auto path = test::saveScreenshot(&host.window, "controls");
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(path)));

    // The dialogs below follow one order: the call opens the dialog, the picture is taken, a
    // button is clicked, and then runTask drives the task to its end. With runTask before the
    // click, nothing would answer the question it waits for.
    auto question = MessageUtil::showYesNoCancelDialog(&host.window, QStringLiteral("任务已修改，是否保存？"));
    test::saveScreenshot(test::shownDialog(), "dialog_yes_no_cancel");
    test::clickDialogButton(QStringLiteral("取消"));
    test::runTask(std::move(question));

    auto name = MessageUtil::textInputDialog(&host.window, QStringLiteral("输入任务名称"), QStringLiteral("采集商品"));
    test::saveScreenshot(test::shownDialog(), "dialog_text_input");
    test::clickDialogButton(QStringLiteral("取消"));
    test::runTask(std::move(name));

    auto plugin = std::make_shared<WebapiPlugin>();
    plugin->setName("天气服务");
    plugin->description = "查询城市天气";
    // The method carries its plugin's id and is also put in the plugin's own list, which is what
    // the chooser is given.
    auto method = std::make_shared<WebapiMethod>(plugin->id(), "按城市查询");
    method->description = "返回今天的天气";
    plugin->methods.push_back(method);
    auto methods = SelectionDialogs::showPluginMethodSelectionDialog(&host.window, plugin);
    test::saveScreenshot(test::shownDialog(), "dialog_method_chooser");
    test::clickDialogButton(QStringLiteral("取消"));
    test::runTask(std::move(methods));

    auto params = SelectionDialogs::showParamSelectorDialog(&host.window,
        WorkflowParam::describeStructure(Value::parse(R"({"data": {"list": [{"id": 1}], "total": 3}})"), "root"));
    test::saveScreenshot(test::shownDialog(), "dialog_param_selector");
    test::clickDialogButton(QStringLiteral("取消"));
    test::runTask(std::move(params));
    // The host setting is static and outlasts this test, while the window is a local, so it is
    // cleared before the window goes.
    MessageUtil::setOverlayHost(nullptr);
}
