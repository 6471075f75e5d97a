#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class QLineEdit;
class QListWidget;
class QToolButton;

namespace tarnis {

class FlowLayout;

// Edits a list of keywords: removable chips followed by an inline field. A space typed at the end of the text adds
// the trimmed text as a keyword (unless empty or present) and clears the field. The drop-down button lists the
// suggestions under the field; choosing one adds it. Every change calls `onChanged` with the whole list.
class KeywordInputField final : public QWidget {
    Q_OBJECT
public:
    KeywordInputField(QStringList suggestions, QStringList keywords, QWidget* parent = nullptr);

    const QStringList& keywords() const { return _keywords; }
    QLineEdit* field() const { return _field; }
    QToolButton* dropDownButton() const { return _dropDown; }
    QListWidget* suggestionList() const { return _list; }
    bool isSuggestionListOpen() const;
    // The remove button of the chip of keyword `index`.
    QToolButton* removeButton(int index) const;

    std::function<void(const QStringList&)> onChanged;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _onTextChanged(const QString& text);
    void _add(const QString& keyword);
    void _removeAt(int index);
    void _rebuildChips();
    void _setListOpen(bool open);

    QStringList _suggestions;
    QStringList _keywords;
    QWidget* _chipArea;
    FlowLayout* _flow;
    QLineEdit* _field;
    QToolButton* _dropDown;
    QListWidget* _list;
    std::vector<QWidget*> _chips;
};

} // namespace tarnis
