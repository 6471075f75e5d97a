/*
 * Assembles a centred column of picture, heading, hint and optional buttons, and returns it as one
 * widget. Equal stretches above and below keep the column in the middle of whatever height it
 * gets. The parent owns the box, and the box owns the rest, including the button connections.
 */
#include "controls/EmptyState.h"

#include "controls/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnis {

QWidget* makeEmptyState(IconKind icon, const QString& title, const QString& hint,
    std::vector<EmptyStateAction> actions, QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName("emptyState");
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(24, 32, 24, 32);
    column->setSpacing(10);
    column->addStretch(1);
    auto* picture = new QLabel(box);
    picture->setPixmap(makeIcon(icon, theme::subtleText(), 40).pixmap(40, 40));
    picture->setAlignment(Qt::AlignCenter);
    column->addWidget(picture);
    auto* heading = new QLabel(title, box);
    heading->setObjectName("emptyStateTitle");
    // font() gives a read-only reference, so a copy is changed and set back.
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPixelSize(16);
    heading->setFont(bold);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    auto* text = new QLabel(hint, box);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    // A fixed width gives the wrapped text the height it needs, in a scrolling column as anywhere.
    text->setFixedWidth(440);
    // The height for a width is known only with word wrap on, which is why that is set earlier.
    text->setMinimumHeight(text->heightForWidth(440));
    text->setStyleSheet(QStringLiteral("color: %1;").arg(theme::subtleText().name()));
    column->addWidget(text, 0, Qt::AlignHCenter);
    if (!actions.empty()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addStretch(1);
        bool first = true;
        for (auto& action : actions) {
            auto* button = new QPushButton(action.text, box);
            button->setMinimumWidth(96);
            // The property is set before the button is first shown, so the style sees it without
            // polishing again.
            if (first)
                button->setProperty("primary", true);
            first = false;
            // The list was taken by value, so its callbacks can be moved out. Each must hold a
            // callable: calling an empty std::function throws.
            QObject::connect(button, &QPushButton::clicked, box, std::move(action.run));
            row->addWidget(button);
        }
        row->addStretch(1);
        column->addSpacing(6);
        column->addLayout(row);
    }
    column->addStretch(1);
    return box;
}

} // namespace tarnis
