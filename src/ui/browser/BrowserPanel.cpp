/*
 * Shows a web view with an address row over a host widget and keeps it in step with a
 * BrowserPanelLogic. Input in the panel changes the logic, the logic emits changed, and _refresh
 * copies its state back into the widgets; page signals wired in _wireView feed address, progress
 * and errors into the logic. The panel computes its own geometry in _place when the width mode,
 * the margins or the parent's size change. The logic is held by reference, so it must stay alive
 * while the panel uses it.
 */
#include "browser/BrowserPanel.h"

#include "browser/BrowserPanelLogic.h"
#include "browser/WebViewController.h"
#include "common/Failure.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <qcoro/qcorotask.h>

namespace tarnis {

namespace {

constexpr double kNarrowShare = 0.4;

QIcon globeIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x3A, 0x7B, 0xD5), 2));
    const QRectF globe(3, 3, 26, 26);
    painter.drawEllipse(globe);
    painter.drawEllipse(QRectF(10, 3, 12, 26));
    painter.drawLine(QPointF(16, 3), QPointF(16, 29));
    painter.drawLine(QPointF(3, 16), QPointF(29, 16));
    // The circle has centre (16, 16) and radius 13. At 6.5 from the centre its half width is about
    // 11.3, so a half length of 10 keeps these two lines inside it.
    painter.drawLine(QPointF(6, 9.5), QPointF(26, 9.5));
    painter.drawLine(QPointF(6, 22.5), QPointF(26, 22.5));
    return QIcon(pixmap);
}

QToolButton* iconButton(QWidget* parent, const QIcon& icon, const QString& tip)
{
    auto* button = new QToolButton(parent);
    button->setIcon(icon);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setProperty("iconButton", true);
    return button;
}

// Media capture would let any loaded page record the screen, camera or microphone unnoticed; everything else a page
// asks for is granted.
bool isCapture(QWebEnginePage::Feature feature)
{
    switch (feature) {
    case QWebEnginePage::MediaAudioCapture:
    case QWebEnginePage::MediaVideoCapture:
    case QWebEnginePage::MediaAudioVideoCapture:
    case QWebEnginePage::DesktopVideoCapture:
    case QWebEnginePage::DesktopAudioVideoCapture:
        return true;
    default:
        return false;
    }
}

// Loads the address; gives the text of a notice when the load failed, nothing otherwise.
QCoro::Task<QString> loadForNotice(QPointer<BrowserPanelLogic> logic, std::string address)
{
    // Exceptions become text here, so _startLoad has a single path for reporting. A failed result
    // without a message gives an empty text, which _startLoad treats as nothing to report.
    try {
        if (!logic)
            co_return QString();
        const ExecutionResult result = co_await logic->loadUrl(std::move(address));
        if (result.code != ExecutionResult::kSuccess)
            co_return QString::fromStdString(result.message.value_or(""));
    } catch (const std::exception& error) {
        co_return QString::fromStdString(failureText(error));
    }
    co_return QString();
}

} // namespace

BrowserPanel::BrowserPanel(BrowserPanelLogic& logic, QWidget* parent)
    : QWidget(parent)
    , _logic(logic)
{
    // The panel lies over other content of its parent, which would show through an unfilled
    // background.
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_buildHeader());
    layout->addWidget(_buildAddressRow());

    _view = new QWebEngineView(this);
    layout->addWidget(_view, 1);
    // Created before _wireView, whose handlers read the current address through _controller.
    _controller = new WebViewController(_view);
    _wireView();
    _logic.setWebViewController(_controller);

    // Connected only after the header, address row and view exist, because _refresh dereferences
    // their widgets without checking.
    connect(&_logic, &BrowserPanelLogic::changed, this, &BrowserPanel::_refresh);
    // Resizes of the parent reach the panel only through this filter; eventFilter then places it
    // again.
    if (parent)
        parent->installEventFilter(this);
    _place();
    _refresh();
}

QWidget* BrowserPanel::_buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 4, 4, 4);
    auto* icon = new QLabel(header);
    icon->setPixmap(globeIcon().pixmap(16, 16));
    row->addWidget(icon);
    row->addWidget(new QLabel(QStringLiteral("浏览器"), header));
    row->addStretch(1);
    _widenButton = iconButton(header, {}, QStringLiteral("切换宽度"));
    connect(_widenButton, &QToolButton::clicked, this, [this] { setWide(!_wide); });
    row->addWidget(_widenButton);
    _closeButton = iconButton(header, style()->standardIcon(QStyle::SP_TitleBarCloseButton), QStringLiteral("关闭"));
    connect(_closeButton, &QToolButton::clicked, this, [this] { _logic.setWebViewVisible(false); });
    row->addWidget(_closeButton);
    return header;
}

QWidget* BrowserPanel::_buildAddressRow()
{
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(8, 0, 4, 4);
    _address = new QLineEdit(box);
    _address->setText(QString::fromStdString(_logic.addressText()));
    // textEdited fires for the user's typing but not for setText, so the text _refresh writes is
    // not sent back to the logic.
    connect(_address, &QLineEdit::textEdited, this,
        [this](const QString& text) { _logic.setAddressText(text.toStdString()); });
    connect(_address, &QLineEdit::returnPressed, this, &BrowserPanel::_startLoad);
    row->addWidget(_address, 1);
    _loadButton = iconButton(box, {}, QStringLiteral("加载"));
    connect(_loadButton, &QToolButton::clicked, this, &BrowserPanel::_startLoad);
    row->addWidget(_loadButton);
    return box;
}

void BrowserPanel::_wireView()
{
    QWebEnginePage* page = _view->page();
    const auto currentAddress = [this] { return _controller->currentUrl().value_or(""); };
    connect(page, &QWebEnginePage::loadingChanged, this, [this, currentAddress](const QWebEngineLoadingInfo& info) {
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            // setAddressText emits changed only when the text differs. The explicit _refresh
            // brings the box up to date even when the logic already held this address.
            _logic.setAddressText(info.url().toString().toStdString());
            _refresh();
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            _logic.setPageError(currentAddress(), info.errorString().toStdString());
            break;
        default:
            break;
        }
    });
    connect(page, &QWebEnginePage::loadProgress, this, [this, currentAddress](int progress) {
        const std::string address = currentAddress();
        // Taken from the view on each progress step, so the address box follows redirects during a
        // load.
        _logic.setAddressText(address);
        _logic.setPageProgress(address, progress);
    });
    connect(page, &QWebEnginePage::featurePermissionRequested, this,
        [page](const QUrl& origin, QWebEnginePage::Feature feature) {
            page->setFeaturePermission(origin, feature,
                isCapture(feature) ? QWebEnginePage::PermissionDeniedByUser
                                   : QWebEnginePage::PermissionGrantedByUser);
        });
}

void BrowserPanel::setWide(bool wide)
{
    _wide = wide;
    _place();
    _refresh();
}

void BrowserPanel::setHostReady(bool ready)
{
    // The logic's own visibility request is left untouched: a panel hidden because the host is not
    // ready comes back once it is, if the logic still asks for it.
    _hostReady = ready;
    _refresh();
}

QRect BrowserPanel::panelGeometry(const QRect& parentRect, bool wide)
{
    if (wide)
        return parentRect;
    // QRect::right() is left + width - 1, hence the + 1. For a parent 1000 wide starting at 0,
    // width is 400 and the left edge 999 + 1 - 400 = 600, so the panel ends flush with the parent.
    // Fractions are cut off: 1001 also gives 400, starting at 601.
    const int width = static_cast<int>(parentRect.width() * kNarrowShare);
    return QRect(parentRect.right() + 1 - width, parentRect.top(), width, parentRect.height());
}

bool BrowserPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        _place();
    // The resize is only observed; passing it on lets the parent handle it as usual.
    return QWidget::eventFilter(watched, event);
}

void BrowserPanel::setVerticalMargins(int top, int bottom)
{
    _topMargin = top;
    _bottomMargin = bottom;
    _place();
}

void BrowserPanel::_place()
{
    // The margins apply in both width modes. A host 800 high with margins 50 and 30 leaves a panel
    // starting at 50 and 720 high.
    if (QWidget* host = parentWidget())
        setGeometry(panelGeometry(host->rect().adjusted(0, _topMargin, 0, -_bottomMargin), _wide));
}

void BrowserPanel::_refresh()
{
    const bool loading = _logic.isLoading();
    _address->setEnabled(!loading);
    const QString address = QString::fromStdString(_logic.addressText());
    // Each keystroke comes back here through changed. Writing the same text again would move the
    // cursor to the end while the user edits in the middle.
    if (_address->text() != address)
        _address->setText(address);
    _loadButton->setIcon(style()->standardIcon(loading ? QStyle::SP_MediaStop : QStyle::SP_MediaPlay));
    _widenButton->setIcon(style()->standardIcon(_wide ? QStyle::SP_ArrowRight : QStyle::SP_ArrowLeft));
    const bool show = _logic.webViewVisible() && _hostReady;
    // Compared with the explicit state: a child never hidden would show with its parent.
    if (show == isHidden())
        setVisible(show);
    // Keeps the shown panel above its sibling widgets, including ones added after it.
    if (show)
        raise();
}

void BrowserPanel::_startLoad()
{
    // With this as the context, the callback is dropped if the panel is destroyed before the load
    // ends.
    QCoro::connect(loadForNotice(QPointer<BrowserPanelLogic>(&_logic), _logic.addressText()), this,
        [this](const QString& notice) {
            if (!notice.isEmpty())
                Q_EMIT noticeRequested(notice);
        });
}

} // namespace tarnis
