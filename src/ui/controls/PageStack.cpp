/*
 * Keeps pages on top of one another in a stacked layout, the last one being the top. A page ends
 * itself through finish(), whose signal makes the stack remove it and give the focus to the page
 * below. open() just shows a page, while push() also lets a coroutine wait for its result.
 */
#include "controls/PageStack.h"

#include "controls/ResultRelay.h"

#include <QKeyEvent>
#include <QStackedLayout>
#include <qcoro/qcorosignal.h>

namespace tarnis {

Page::Page(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground, true);
    setAutoFillBackground(true);
}

void Page::finish(QVariant result)
{
    // Lets a page deliver one result; a second Esc before the deferred deletion is ignored.
    if (_finished)
        return;
    _finished = true;
    Q_EMIT finished(result);
}

void Page::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        finish();
        return;
    }
    QWidget::keyPressEvent(event);
}

namespace {

PageStack*& current()
{
    static PageStack* stack = nullptr;
    return stack;
}

} // namespace

PageStack::PageStack(QWidget* parent)
    : QWidget(parent)
    , _layout(new QStackedLayout(this))
{
    current() = this;
}

PageStack::~PageStack()
{
    // A stack created later may have taken over as the current one, and must then stay registered.
    if (current() == this)
        current() = nullptr;
}

PageStack* PageStack::instance()
{
    return current();
}

void PageStack::setRoot(QWidget* root)
{
    // Index 0 puts the root beneath pages that are already open, which stay in front.
    _layout->insertWidget(0, root);
    if (_layout->count() == 1)
        _layout->setCurrentWidget(root);
}

void PageStack::open(Page* page)
{
    page->setParent(this);
    _layout->addWidget(page);
    _layout->setCurrentWidget(page);
    connect(page, &Page::finished, this, [this, page] { _remove(page); });
    page->setFocus();
}

QCoro::Task<QVariant> PageStack::push(Page* page)
{
    // The relay is connected before the page opens, so a result cannot be missed. It lives in the
    // coroutine's frame, as the wait needs it.
    ResultRelay relay;
    connect(page, &Page::finished, &relay, &ResultRelay::delivered);
    // A page that goes away without finishing (its window closing) still ends the wait, with no result, so the
    // coroutines waiting on it end and free their frames instead of staying suspended for ever.
    connect(page, &QObject::destroyed, &relay, [target = &relay] { emit target->delivered(QVariant()); });
    open(page);
    const QVariant result = co_await qCoro(&relay, &ResultRelay::delivered);
    co_return result;
}

void PageStack::_remove(Page* page)
{
    _layout->removeWidget(page);
    page->hide();
    // The page may still be emitting finished, so its deletion has to wait.
    page->deleteLater();
    if (QWidget* top = this->top())
        top->setFocus();
}

QWidget* PageStack::top() const
{
    return pageAt(_layout->count() - 1);
}

int PageStack::depth() const
{
    return _layout->count();
}

QWidget* PageStack::pageAt(int index) const
{
    return index >= 0 && index < _layout->count() ? _layout->widget(index) : nullptr;
}

} // namespace tarnis
