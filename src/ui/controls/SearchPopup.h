#pragma once

#include "controls/Icons.h"

#include <QFrame>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

class QLineEdit;
class QListWidget;

namespace tarnis {

struct SearchEntry {
    IconKind icon;
    QString text;
    QString detail; // shown after the text, greyed; searched too
    QVariant value; // what choosing the entry gives
};

// A popup at a point with a search box over a list: typing filters the entries (every word typed must occur in
// the text or the detail), Up and Down move, Enter or a click chooses, Esc or a click outside closes.
class SearchPopup final : public QFrame {
    Q_OBJECT
public:
    SearchPopup(std::vector<SearchEntry> entries, const QString& placeholder, QWidget* parent);

    // Shows the popup at the point (kept inside the parent's window) and gives the chosen entry's value, or an
    // invalid value when it closed without a choice.
    // `shown`, when given, is called with the popup once it shows.
    static QCoro::Task<QVariant> choose(QWidget* parent, std::vector<SearchEntry> entries, const QString& placeholder,
        QPoint globalPosition, std::function<void(SearchPopup*)> shown = {});

    QLineEdit* searchBox() const { return _search; }
    QListWidget* list() const { return _list; }
    // The texts of the entries shown now, in order.
    QStringList shownTexts() const;
    const std::vector<SearchEntry>& entries() const { return _entries; }
    // Chooses the shown entry with that value, as a click on it does; false when none shows.
    bool chooseValue(const QVariant& value);

signals:
    void finished(const QVariant& value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void _filter(const QString& typed);
    void _choose();

    std::vector<SearchEntry> _entries;
    QLineEdit* _search = nullptr;
    QListWidget* _list = nullptr;
    bool _done = false;
};

} // namespace tarnis
