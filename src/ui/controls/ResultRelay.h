#pragma once

#include <QObject>
#include <QVariant>

namespace tarnis {

// A coroutine waits on this instead of on the object that finishes: awaiting a signal resumes through a queued
// call to the sender, which is lost when the sender is deleted in the meantime (a page or dialog that closes and
// deletes itself). The relay lives in the waiting coroutine's frame, so the call always arrives.
class ResultRelay final : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void delivered(const QVariant& value);
};

} // namespace tarnis
