#include "controls/PageStack.h"
#include "ui/UiTestSupport.h"

#include <QPointer>

using namespace tarnis;

TEST(PageStack, pushedPageHandsBackItsResultAndGoes)
{
    test::TestWindow host;
    auto* stack = new PageStack(&host.window);
    stack->resize(host.window.size());
    stack->show();
    auto* home = new QWidget;
    stack->setRoot(home);
    EXPECT_EQ(PageStack::instance(), stack);

    auto* page = new Page;
    QPointer<Page> guard(page);
    auto chosen = stack->push(page);
    EXPECT_EQ(stack->top(), page);
    EXPECT_TRUE(page->isVisible());
    EXPECT_FALSE(home->isVisible());
    QTimer::singleShot(0, page, [page] { page->finish(QStringLiteral("表一")); });
    EXPECT_EQ(test::runTask(std::move(chosen)).toString(), QStringLiteral("表一"));
    EXPECT_EQ(stack->top(), home);
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 2000)) << "the finished page is deleted";

    // Escape goes back without a result, and a page over a page returns to the one below.
    auto* first = new Page;
    auto outer = stack->push(first);
    auto* second = new Page;
    auto inner = stack->push(second);
    second->setFocus();
    QTest::keyClick(second, Qt::Key_Escape);
    EXPECT_FALSE(test::runTask(std::move(inner)).isValid());
    EXPECT_EQ(stack->top(), first);
    first->finish();
    EXPECT_FALSE(test::runTask(std::move(outer)).isValid());
    EXPECT_EQ(stack->depth(), 1);
}

TEST(PageStack, pageGoingAwayWithoutFinishingEndsTheWait)
{
    test::TestWindow host;
    auto* stack = new PageStack(&host.window);
    stack->setRoot(new QWidget);

    // Its window closing takes the page with it: the waiter ends, with no result, instead of waiting for ever.
    auto* page = new Page;
    auto waiting = stack->push(page);
    delete page;
    EXPECT_FALSE(test::runTask(std::move(waiting), 2000).isValid());

    // A page that finishes and is deleted before the waiter runs hands back its result, once.
    auto* finishing = new Page;
    int resumed = 0;
    auto counting = [](QCoro::Task<QVariant> task, int* count) -> QCoro::Task<QVariant> {
        QVariant value = co_await std::move(task);
        ++*count;
        co_return value;
    };
    auto result = counting(stack->push(finishing), &resumed);
    finishing->finish(QStringLiteral("完成"));
    delete finishing;
    EXPECT_EQ(test::runTask(std::move(result), 2000).toString(), QStringLiteral("完成"));
    test::pumpEvents(50);
    EXPECT_EQ(resumed, 1);
    EXPECT_EQ(stack->depth(), 1);
}
