/*
 * Checks the message dialogs, notices and busy overlay through the answers their tasks give. A
 * call opens its dialog at once and returns a task; the test finds the dialog, clicks or types,
 * and then runs the task to read the answer. A cancelled or dismissed question gives an empty
 * optional, kept apart from "no" and from empty text. Notices and the busy overlay have no window
 * argument: they appear over a static overlay host, which has to be set first and is cleared at
 * the end of the test that set it.
 */
#include "controls/MessageUtil.h"
#include "ui/UiTestSupport.h"

#include <QLabel>
#include <QLineEdit>

using namespace tarnis;

TEST(MessageUtil, textInputDialog_answers)
{
    test::TestWindow host;
    struct Case {
        const char* name;
        std::optional<QString> initial;
        QString typed;
        QString button;
        std::optional<QString> expected;
    };
    // Confirming an empty field gives an empty QString, while cancelling gives nullopt even though
    // there was an initial value and more was typed. Callers can therefore tell "no name" from
    // "changed my mind".
    const Case cases[] = {
        {"emptyConfirmedIsEmptyText", std::nullopt, "", "确定", QString()},
        {"typedConfirmed", std::nullopt, "任务一", "确定", QStringLiteral("任务一")},
        {"initialKept", QStringLiteral("旧名"), "", "确定", QStringLiteral("旧名")},
        {"cancelled", QStringLiteral("旧名"), "x", "取消", std::nullopt},
    };
    for (const auto& c : cases) {
        auto task = MessageUtil::textInputDialog(&host.window, QStringLiteral("输入任务名称"), c.initial);
        DialogFrame* dialog = test::shownDialog();
        ASSERT_NE(dialog, nullptr) << c.name;
        EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("输入任务名称"));
        auto* field = dialog->findChild<QLineEdit*>("textInputField");
        ASSERT_NE(field, nullptr);
        // Focus can arrive after the dialog is shown, so it is waited for before keys are sent. It
        // also shows that the user can type without clicking first.
        EXPECT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 2000)) << c.name << ": field focused";
        if (!c.typed.isEmpty())
            test::typeText(field, c.typed);
        test::clickDialogButton(c.button);
        EXPECT_EQ(test::runTask(std::move(task)), c.expected) << c.name;
    }
}

TEST(MessageUtil, textInputDialog_enterConfirmsAndEscapeCancels)
{
    test::TestWindow host;
    auto confirmed = MessageUtil::textInputDialog(&host.window, QStringLiteral("标题"));
    auto* field = test::shownDialog()->findChild<QLineEdit*>("textInputField");
    test::typeText(field, "abc");
    // Return goes to the field and confirms from there; the Escape below goes to the dialog itself
    // and drops the initial "x".
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(test::runTask(std::move(confirmed)), QStringLiteral("abc"));

    auto dismissed = MessageUtil::textInputDialog(&host.window, QStringLiteral("标题"), QStringLiteral("x"));
    QTest::keyClick(test::shownDialog(), Qt::Key_Escape);
    EXPECT_EQ(test::runTask(std::move(dismissed)), std::nullopt);
}

TEST(MessageUtil, questions_tellNoFromCancel)
{
    test::TestWindow host;
    struct Case {
        QString button;
        std::optional<bool> expected;
    };
    // Three buttons map to three answers: true, false and nullopt. A caller that treated nullopt
    // as false would, for example, discard changes when the user wanted to go back.
    for (const auto& c : {Case{"是", true}, Case{"否", false}, Case{"取消", std::nullopt}}) {
        auto task = MessageUtil::showYesNoCancelDialog(&host.window, QStringLiteral("保存修改吗?"));
        EXPECT_EQ(test::shownDialog()->titleLabel()->text(), QStringLiteral("确认"));
        test::clickDialogButton(c.button);
        EXPECT_EQ(test::runTask(std::move(task)), c.expected) << c.button.toStdString();
    }
    // The confirmation answers with a plain bool, so it must not offer 取消, for which it would have
    // no answer.
    for (const auto& [button, expected] : {std::pair{"是", true}, std::pair{"否", false}}) {
        auto task = MessageUtil::showConfirmationDialog(&host.window, QStringLiteral("确定需要删除\"甲\"任务吗?"));
        DialogFrame* dialog = test::shownDialog();
        EXPECT_EQ(test::buttonOf(dialog, QStringLiteral("取消")), nullptr);
        test::clickDialogButton(QString::fromUtf8(button));
        EXPECT_EQ(test::runTask(std::move(task)), expected);
    }
}

// For a destructive question Enter must choose the harmless answer. That is "no" where there is no
// cancel button, and cancel where there is one.
TEST(MessageUtil, questionsThatDestroy_doNotAnswerYesOnEnter)
{
    test::TestWindow host;
    auto confirmation = MessageUtil::showConfirmationDialog(&host.window, QStringLiteral("确认需要删除当前工作流吗"));
    DialogFrame* dialog = test::shownDialog();
    ASSERT_NE(dialog, nullptr);
    // The role is a dynamic property on the button, read back here as text.
    EXPECT_EQ(test::buttonOf(dialog, QStringLiteral("是"))->property("role").toString(), QStringLiteral("destructive"));
    QTest::keyClick(dialog, Qt::Key_Return);
    EXPECT_EQ(test::runTask(std::move(confirmation)), false);

    // The trailing true marks the question as destructive. The saving question further down leaves
    // it out, and there Enter means yes.
    auto removal = MessageUtil::showYesNoCancelDialog(&host.window, QStringLiteral("确定删除方法:预报?"), true);
    dialog = test::shownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(test::buttonOf(dialog, QStringLiteral("是"))->property("role").toString(), QStringLiteral("destructive"));
    QTest::keyClick(dialog, Qt::Key_Return);
    EXPECT_EQ(test::runTask(std::move(removal)), std::nullopt) << "Enter cancels";

    // A question whose "是" keeps work (saving) answers it on Enter.
    auto save = MessageUtil::showYesNoCancelDialog(&host.window, QStringLiteral("保存修改吗?"));
    dialog = test::shownDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(dialog, Qt::Key_Return);
    EXPECT_EQ(test::runTask(std::move(save)), true);
}

TEST(MessageUtil, dialogMenu_givesKeyOfChosenLabel)
{
    test::TestWindow host;
    // The keys differ from the positions on purpose: 其它 is second in the list but must give back
    // 3, its key.
    auto chosen = MessageUtil::showDialogMenu(&host.window, {{7, QStringLiteral("网页解析")}, {3, QStringLiteral("其它")}});
    EXPECT_EQ(test::shownDialog()->titleLabel()->text(), QStringLiteral("选择模板类型"));
    test::clickDialogButton(QStringLiteral("其它"));
    EXPECT_EQ(test::runTask(std::move(chosen)), 3);

    auto cancelled = MessageUtil::showDialogMenu(&host.window, {{7, QStringLiteral("网页解析")}});
    test::clickDialogButton(QStringLiteral("取消"));
    EXPECT_EQ(test::runTask(std::move(cancelled)), std::nullopt);
}

TEST(MessageUtil, dialogDestroyedWithItsContext_isDismissed)
{
    // Held by pointer so that the window can be destroyed in the middle of the test, while the
    // question is still open.
    auto host = std::make_unique<test::TestWindow>();
    auto task = MessageUtil::showYesNoCancelDialog(&host->window, QStringLiteral("?"));
    ASSERT_NE(test::shownDialog(), nullptr);
    // Takes the dialog down with its parent. The task must still end, with nullopt, or code
    // awaiting the answer would hang.
    host.reset();
    EXPECT_EQ(test::runTask(std::move(task)), std::nullopt);
}

TEST(MessageUtil, notices_showOverTheHostAndGo)
{
    test::TestWindow host;
    MessageUtil::setOverlayHost(&host.window);
    MessageUtil::showToastMessage(QStringLiteral("保存成功"));
    auto* toast = host.window.findChild<QLabel*>("toast");
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->text(), QStringLiteral("保存成功"));
    EXPECT_TRUE(toast->isVisible());
    EXPECT_TRUE(host.window.rect().contains(toast->geometry()));
    MessageUtil::showToastMessage(QStringLiteral("第二条"));
    // A widget waiting for deferred deletion is still found by findChildren, so events run before
    // the toasts are counted.
    test::pumpEvents();
    EXPECT_EQ(host.window.findChildren<QLabel*>("toast").size(), 1) << "a newer notice replaces the older";
    // Nothing dismisses the second toast; it has to go by itself within five seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.window.findChild<QLabel*>("toast") == nullptr; }, 5000));

    MessageUtil::showSnackbarMessage(QStringLiteral("已复制"));
    ASSERT_NE(host.window.findChild<QLabel*>("snackbar"), nullptr);
    MessageUtil::setOverlayHost(nullptr);
}

TEST(MessageUtil, busy_blocksUntilHidden)
{
    test::TestWindow host;
    MessageUtil::setOverlayHost(&host.window);
    auto* button = new QPushButton(QStringLiteral("运行"), &host.window);
    button->setGeometry(10, 10, 100, 30);
    button->show();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });

    auto waiting = MessageUtil::showBusy();
    EXPECT_TRUE(MessageUtil::isBusy());
    // QTest sends a click straight to the widget it is given, so aiming at the button would bypass
    // the overlay. Asking for the widget at that point gives the one on top, as a real click
    // would.
    QTest::mouseClick(QApplication::widgetAt(button->mapToGlobal(QPoint(5, 5))), Qt::LeftButton);
    EXPECT_EQ(clicks, 0) << "the overlay takes the click";
    // Must be scheduled before runTask, because the busy task ends when hideBusy is called and
    // nothing else here calls it.
    QTimer::singleShot(50, [] { MessageUtil::hideBusy(); });
    test::runTask(std::move(waiting));
    EXPECT_FALSE(MessageUtil::isBusy());
    test::pumpEvents();
    // The same button now counts one click, which shows that the earlier zero came from the
    // overlay and not from a broken connection.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    MessageUtil::setOverlayHost(nullptr);
}

// The engine side speaks std::string, the dialog QString. 张三 typed in and read back checks the
// conversion to std::string beyond ASCII.
TEST(UiDialogHost, answersTheRunsQuestion)
{
    test::TestWindow host;
    UiDialogHost dialogs(&host.window);
    auto task = dialogs.textInputDialog("用户输入");
    test::typeText(test::shownDialog()->findChild<QLineEdit*>("textInputField"), "张三");
    test::clickDialogButton(QStringLiteral("确定"));
    EXPECT_EQ(test::runTask(std::move(task)), std::optional<std::string>("张三"));
}
