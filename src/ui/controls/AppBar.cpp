/*
 * Builds a fixed-height bar from one horizontal layout: back button, stretching title, then a
 * nested layout for actions. A click on the back button is only passed on as backRequested();
 * leaving the screen is up to whoever listens.
 */
#include "controls/AppBar.h"

#include "controls/Icons.h"
#include "controls/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace tarnis {

AppBar::AppBar(const QString& title, QWidget* parent)
    : QWidget(parent)
    , _back(new QToolButton(this))
    , _title(new QLabel(title, this))
    , _actions(new QHBoxLayout)
{
    setObjectName("appBar");
    setFixedHeight(52);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 12, 0);
    layout->setSpacing(8);
    _back->setIcon(makeIcon(IconKind::back, Qt::white, 20));
    _back->setIconSize(QSize(20, 20));
    _back->setToolTip(QStringLiteral("返回"));
    _back->setAutoRaise(true);
    _back->setCursor(Qt::PointingHandCursor);
    _back->setFixedSize(36, 36);
    connect(_back, &QToolButton::clicked, this, &AppBar::backRequested);
    layout->addWidget(_back);
    _title->setStyleSheet(QStringLiteral("color: white; font-size: 18px; font-weight: bold;"));
    // The title takes the spare width, which pushes the actions to the right edge.
    layout->addWidget(_title, 1);
    _actions->setSpacing(4);
    layout->addLayout(_actions);
}

void AppBar::setTitle(const QString& title)
{
    _title->setText(title);
}

void AppBar::addAction(QWidget* action)
{
    // The bar becomes the owner, so the action is destroyed with it.
    action->setParent(this);
    _actions->addWidget(action);
}

void AppBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The background is filled by hand, under the child widgets, which paint after their parent.
    painter.fillRect(rect(), theme::accent());
}

} // namespace tarnis
