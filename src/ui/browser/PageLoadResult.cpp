/*
 * Lets coroutines await a page's single outcome, whether they ask before or after it arrives.
 */
#include "browser/PageLoadResult.h"

#include <qcoro/qcorosignal.h>

namespace tarnis {

PageLoadResult::PageLoadResult(QObject* parent)
    : QObject(parent)
{
}

void PageLoadResult::complete(bool value)
{
    if (_completed)
        return;
    // Set before the signal, so a slot that calls complete() again returns early.
    _completed = true;
    _value = value;
    Q_EMIT completed(value);
}

QCoro::Task<bool> PageLoadResult::result()
{
    if (!_completed)
        co_return co_await qCoro(this, &PageLoadResult::completed);
    co_return _value;
}

} // namespace tarnis
