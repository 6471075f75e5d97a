/*
 * Drives the parameter input page through three rounds on one page stack: leaving with Escape,
 * confirming by button, confirming with Enter. Each round calls ask, takes the page it put on top
 * of the stack, types into a field, then runs the returned task to read whether the user
 * confirmed. The typed text lands in the shared WorkflowParam objects, so a later round starts
 * from what an earlier one left.
 */
#include "controls/PageStack.h"
#include "forms/UserInputParamsPage.h"
#include "ui/UiTestSupport.h"
#include "workflow/param/WorkflowParam.h"

#include <QLineEdit>

using namespace tarnis;

TEST(UserInputParamsPage, writesIntoTheParametersEvenWithoutConfirming)
{
    test::TestWindow host;
    auto* stack = new PageStack(&host.window);
    stack->resize(host.window.size());
    stack->show();
    stack->setRoot(new QWidget);
    auto city = std::make_shared<WorkflowParam>("city", DataType::typeString);
    city->runtimeValue = "北京";
    auto days = std::make_shared<WorkflowParam>("days", DataType::typeInteger);

    // The page is already on top when ask returns, so the fields can be filled before the task is
    // run for its result.
    auto left = UserInputParamsPage::ask({city, days});
    auto* page = qobject_cast<UserInputParamsPage*>(stack->top());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->field(0)->text(), QStringLiteral("北京"));
    EXPECT_EQ(page->field(1)->text(), QString()) << "no value shows as an empty field";
    page->field(1)->setFocus();
    test::typeText(page->field(1), "3");
    QTest::keyClick(page, Qt::Key_Escape);
    EXPECT_FALSE(test::runTask(std::move(left)));
    // The value is compared as the text "3", although the parameter is declared an integer.
    EXPECT_EQ(days->runtimeValue, Value("3")) << "typed before leaving, kept";

    auto confirmed = UserInputParamsPage::ask({city});
    page = qobject_cast<UserInputParamsPage*>(stack->top());
    ASSERT_NE(page, nullptr);
    test::pumpEvents(50);
    test::saveScreenshot(&host.window, "UserInputParamsPage");
    page->field(0)->clear();
    test::typeText(page->field(0), "上海");
    QTest::mouseClick(page->findChild<QPushButton*>("confirmButton"), Qt::LeftButton);
    EXPECT_TRUE(test::runTask(std::move(confirmed)));
    EXPECT_EQ(city->runtimeValue, Value("上海"));

    // Enter in a field confirms, as the button does.
    auto entered = UserInputParamsPage::ask({city});
    page = qobject_cast<UserInputParamsPage*>(stack->top());
    ASSERT_NE(page, nullptr);
    page->field(0)->setFocus();
    // The field still holds the previous round's text, so it is selected for the typing to replace
    // it.
    page->field(0)->selectAll();
    test::typeText(page->field(0), "广州");
    QTest::keyClick(page->field(0), Qt::Key_Return);
    EXPECT_TRUE(test::runTask(std::move(entered)));
    EXPECT_EQ(city->runtimeValue, Value("广州"));
}
