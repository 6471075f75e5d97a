#pragma once

#include <QLayout>

#include <vector>

namespace tarnis {

// Lays its items out left to right and wraps onto a new line when the width runs out.
class FlowLayout final : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int spacing = 6);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    int _arrange(const QRect& rect, bool apply) const;

    std::vector<QLayoutItem*> _items;
    int _gap;
};

} // namespace tarnis
