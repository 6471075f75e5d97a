#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace tarnis {

// The bar at the top of a pushed screen: a back button, the title, and actions at the right, white on the accent
// colour.
class AppBar final : public QWidget {
    Q_OBJECT
public:
    explicit AppBar(const QString& title, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    // Appends an action widget at the right end.
    void addAction(QWidget* action);
    QToolButton* backButton() const { return _back; }
    QLabel* titleLabel() const { return _title; }

Q_SIGNALS:
    void backRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QToolButton* _back;
    QLabel* _title;
    QHBoxLayout* _actions;
};

} // namespace tarnis
