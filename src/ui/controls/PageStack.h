#pragma once

#include <QVariant>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QStackedLayout;

namespace tarnis {

// A screen shown on the window's page stack. It ends with `finish`: with a result when it was opened to choose
// something, with none when the user goes back.
class Page : public QWidget {
    Q_OBJECT
public:
    explicit Page(QWidget* parent = nullptr);

    // Closes the page; whoever pushed it gets `result` (an invalid QVariant means "no result").
    void finish(QVariant result = {});
    bool isFinished() const { return _finished; }

    // Edits on this page that closing the window now would lose.
    virtual bool hasUnsavedEdits() const { return false; }
    // Asked before the window closes while the page has unsaved edits: saves or drops them as the user answers;
    // false keeps the window open.
    virtual QCoro::Task<bool> mayClose() { co_return true; }

Q_SIGNALS:
    void finished(const QVariant& result);

protected:
    // Esc goes back, as the back button does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool _finished = false;
};

// The pages of the one window, one above the other; only the top one shows. Pushing a page hands back its result
// once it finishes, so that a screen opened to choose something returns the choice to the code that awaited it.
class PageStack final : public QWidget {
    Q_OBJECT
public:
    explicit PageStack(QWidget* parent = nullptr);
    ~PageStack() override;

    // The stack of the application's window (the last one created), or null.
    static PageStack* instance();

    // Shows `root` as the bottom page; it never finishes.
    void setRoot(QWidget* root);
    // Shows `page` on top and takes ownership; resolves with its result when it finishes, and removes it then.
    QCoro::Task<QVariant> push(Page* page);
    // Shows `page` on top without waiting for its result.
    void open(Page* page);

    QWidget* top() const;
    int depth() const;
    // The page at `index`, counted from the bottom (the root is 0), or null.
    QWidget* pageAt(int index) const;

private:
    void _remove(Page* page);

    QStackedLayout* _layout;
};

} // namespace tarnis
