/*
 * Lays out a page whose tool bars float in a strip along the top, above a scrolling body. Left
 * bars line up from the left edge in the order they were added, and an optional right bar sticks
 * to the right edge. No layout manages them: _place() computes every position, and runs when a bar
 * is added and when the page is resized or shown.
 */
#include "forms/FloatingBarsPage.h"

#include "common/Failure.h"
#include "controls/LayoutPieces.h"
#include "controls/MessageUtil.h"
#include "controls/Theme.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarnis {

namespace {

constexpr int kMargin = 8;
constexpr int kBodyTop = 60;

} // namespace

FloatingBarsPage::FloatingBarsPage(QWidget* parent)
    : Page(parent)
    , _scroll(new QScrollArea(this))
    , _bodyContent(new QWidget(_scroll))
    , _bodyColumn(new QVBoxLayout(_bodyContent))
{
    // Without this the window colour set below would not be painted.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme::surface());
    setPalette(palette);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _bodyColumn->setContentsMargins(24, 8, 24, 24);
    _bodyColumn->setSpacing(theme::kSpacing);
    _scroll->setWidget(_bodyContent);
}

// Compares the whole text and returns the first match, or null.
QPushButton* FloatingBarsPage::buttonWithText(const QString& text) const
{
    for (auto* button : findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

RoundedToolBar* FloatingBarsPage::addLeftBar(int width, QHBoxLayout** row)
{
    auto* bar = new RoundedToolBar(this, width);
    *row = new QHBoxLayout(bar);
    (*row)->setContentsMargins(8, 4, 8, 4);
    (*row)->setSpacing(4);
    addLeftBar(bar);
    return bar;
}

void FloatingBarsPage::addLeftBar(QWidget* bar)
{
    // Makes the page the bar's owner, and its coordinates relative to the page.
    bar->setParent(this);
    _leftBars.push_back(bar);
    _place();
}

RoundedToolBar* FloatingBarsPage::setRightBar(int width, QHBoxLayout** row)
{
    auto* bar = new RoundedToolBar(this, width);
    *row = new QHBoxLayout(bar);
    (*row)->setContentsMargins(8, 4, 8, 4);
    (*row)->setSpacing(4);
    _rightBar = bar;
    _place();
    return bar;
}

void FloatingBarsPage::guard(QCoro::Task<> task)
{
    MessageUtil::startReportingFailures(this, std::move(task));
}

QPushButton* FloatingBarsPage::barButton(const QString& text, std::optional<IconKind> icon, QWidget* parent)
{
    return flatTextButton(text, icon, parent);
}

void FloatingBarsPage::resizeEvent(QResizeEvent* event)
{
    Page::resizeEvent(event);
    _place();
}

void FloatingBarsPage::showEvent(QShowEvent* event)
{
    Page::showEvent(event);
    // A bar is first placed while its row is still empty; by now its buttons are in, so its size
    // hint may have grown.
    _place();
}

void FloatingBarsPage::_place()
{
    int x = kMargin;
    for (QWidget* bar : _leftBars) {
        // An explicit minimum width wins over the size hint. Bars of 200 and 100 start at 8 and
        // 216, the second being 8 + 200 + 8.
        const int w = bar->minimumWidth() > 0 ? bar->minimumWidth() : bar->sizeHint().width();
        bar->setGeometry(x, kMargin, w, theme::kBarHeight);
        bar->raise();
        x += w + kMargin;
    }
    if (_rightBar) {
        const int w = _rightBar->minimumWidth() > 0 ? _rightBar->minimumWidth() : _rightBar->sizeHint().width();
        // On a page 1000 wide, a bar of 150 starts at 842.
        _rightBar->setGeometry(width() - w - kMargin, kMargin, w, theme::kBarHeight);
        _rightBar->raise();
    }
    // The body starts below the strip; on a page lower than 60 its height is held at 0 instead of
    // going negative.
    _scroll->setGeometry(0, kBodyTop, width(), std::max(0, height() - kBodyTop));
}

} // namespace tarnis
