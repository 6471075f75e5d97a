#pragma once

#include <QObject>
#include <qcoro/qcorotask.h>

namespace tarnis {

// A one-shot completion flag for a page that the web view reported: completed with true when the page reached
// 100 % progress.
class PageLoadResult final : public QObject {
    Q_OBJECT
public:
    explicit PageLoadResult(QObject* parent = nullptr);

    bool isCompleted() const { return _completed; }
    bool value() const { return _value; }
    // Only the first completion counts.
    void complete(bool value);
    // The completion value, once there is one.
    QCoro::Task<bool> result();

Q_SIGNALS:
    void completed(bool value);

private:
    bool _completed = false;
    bool _value = false;
};

} // namespace tarnis
