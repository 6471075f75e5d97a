#pragma once

#include "controls/Icons.h"

#include <QFrame>

#include <optional>

class QLabel;

namespace tarnis {

// A clickable row of the choosers: an optional icon, a title, an optional subtitle under it, an optional small
// grey text at the right.
class ChoiceRow final : public QFrame {
    Q_OBJECT
public:
    ChoiceRow(const QString& title, const QString& subtitle = {}, const QString& trailing = {},
        std::optional<IconKind> icon = std::nullopt, QWidget* parent = nullptr);

    QString title() const;

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* _title;
};

} // namespace tarnis
