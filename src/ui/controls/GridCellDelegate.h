#pragma once

#include <QPointer>
#include <QStyledItemDelegate>

class QLabel;
class QLineEdit;

namespace tarnis {

class GridItemModel;

// Edits the cells of a GridItemModel in place: a line of text, a list of choices that opens at once, a centred check
// box, a remove button. What is wrong with a typed text shows under its cell while it is typed; Enter does not take
// such a text, and leaving the cell (Tab, Escape, a click elsewhere) drops it, so the cell keeps its last good value.
class GridCellDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit GridCellDelegate(QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

Q_SIGNALS:
    // The remove button of a row was clicked.
    void removeClicked(int row);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _check(QLineEdit* editor, const QModelIndex& index) const;
    QString _problemOf(QLineEdit* editor) const;

    mutable QPointer<QLabel> _problem;
};

} // namespace tarnis
