/*
 * Edits one parameter in place: the parameter holds the state and the widgets merely mirror it.
 * `refresh` looks at the parameter's source and shows either the text input or the source label.
 * Typing writes straight into the parameter, the clear button replaces its source, and the source
 * button awaits the caller's callback; the last two end in `refresh` to show what has changed.
 */
#include "controls/ParamValueEditBox.h"

#include "common/Failure.h"
#include "controls/Icons.h"
#include "controls/InputBox.h"
#include "controls/MessageUtil.h"
#include "controls/Theme.h"
#include "workflow/element/WorkflowRunContext.h"
#include "workflow/param/WorkflowParam.h"
#include "workflow/param/WorkflowValueConfigUserInput.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>

namespace tarnis {

ParamValueEditBox::ParamValueEditBox(WorkflowRunContext* context, std::shared_ptr<WorkflowParam> param,
    SourceCallback onSelectSource, bool clearable, QWidget* parent)
    : QWidget(parent)
    , _context(context)
    , _param(std::move(param))
    , _onSelectSource(std::move(onSelectSource))
    , _clearable(clearable)
    , _input(new InputBox({}, this))
    , _sourceLabel(new QLabel(this))
    , _clear(new QToolButton(this))
    , _source(new QToolButton(this))
{
    setFixedHeight(theme::kControlHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 4, 0);
    layout->setSpacing(2);
    // Input and label both stretch, and a hidden widget takes no room in the layout, so whichever
    // is visible fills the same place.
    layout->addWidget(_input, 1);
    _sourceLabel->setObjectName("sourceLabel");
    _sourceLabel->setStyleSheet(QStringLiteral("color: %1; padding-left: 6px;").arg(theme::accentStrong().name()));
    layout->addWidget(_sourceLabel, 1);
    _clear->setIcon(makeIcon(IconKind::clear, theme::subtleText(), 12));
    _clear->setProperty("iconButton", true);
    _clear->setToolTip(QStringLiteral("清除"));
    layout->addWidget(_clear);
    _source->setIcon(makeIcon(IconKind::source, theme::accentStrong()));
    _source->setProperty("iconButton", true);
    _source->setToolTip(QStringLiteral("选择数据来源"));
    // Without tracking, moves would arrive only while a mouse button is held down, and
    // `eventFilter` would miss the pointer passing over the icon.
    _source->setMouseTracking(true);
    _source->installEventFilter(this);
    layout->addWidget(_source);

    _input->onChanged = [this](const QString& text) {
        if (_param && !(_param->valueConfig && _param->valueConfig->isNodeOutput()))
            _param->inputValue = text.toStdString();
    };
    connect(_clear, &QToolButton::clicked, this, [this] {
        // The button shows only for a node-output source, so `_param` is set here. `inputValue` is
        // left alone, and the text the parameter still holds comes back with the input.
        _param->valueConfig = std::make_shared<WorkflowValueConfigUserInput>();
        refresh();
    });
    connect(_source, &QToolButton::clicked, this, &ParamValueEditBox::_selectSource);
    refresh();
}

void ParamValueEditBox::refresh()
{
    const auto& config = _param ? _param->valueConfig : nullptr;
    // Both flags are false without a parameter or with some other kind of source; then just the
    // frame and the source button remain.
    const bool typed = _param && (!config || config->valueSource() == WorkflowParamValueSource::fromInput);
    const bool fromNode = _param && config && config->isNodeOutput();
    _input->setVisible(typed);
    if (typed) {
        const QString value = QString::fromStdString(_param->inputValue.value_or(""));
        // Text that already matches is not set again, so a refresh does not disturb the input for
        // nothing.
        if (_input->text() != value) {
            const QSignalBlocker quiet(_input);
            _input->setText(value);
        }
    }
    _sourceLabel->setVisible(fromNode);
    _clear->setVisible(fromNode && _clearable);
    if (fromNode) {
        const QString text = QString::fromStdString(paramDisplayValue(*_param, _context));
        _sourceLabel->setText(text);
        _sourceLabel->setToolTip(text);
    }
    update();
}

bool ParamValueEditBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _source && (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress))
        _lastPointer = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    // The event is only observed; the button still gets it and reacts as usual.
    return QWidget::eventFilter(watched, event);
}

void ParamValueEditBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme::border(), 1));
    painter.setBrush(theme::surface());
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

void ParamValueEditBox::_selectSource()
{
    if (!_onSelectSource)
        return;
    // A null point means the pointer has not been over the icon yet, as when the button is pressed
    // from the keyboard; its centre stands in.
    const QPoint where = _lastPointer.isNull() ? _source->mapToGlobal(_source->rect().center()) : _lastPointer;
    // Everything comes in as a parameter because parameters are copied into the coroutine's frame.
    // Captures would live in `pick` itself, which is gone when this method returns, while the
    // coroutine may still be waiting.
    auto pick = [](QPointer<ParamValueEditBox> self, SourceCallback callback, QPoint at) -> QCoro::Task<> {
        try {
            co_await callback(at);
        } catch (const std::exception& error) {
            MessageUtil::showErrorMessage(QString::fromStdString(failureText(error)));
        }
        // The box may have been destroyed during the wait, which makes the QPointer null. The
        // refresh also follows a failure, as the callback may have changed the parameter before it
        // threw.
        if (self)
            self->refresh();
    };
    MessageUtil::startReportingFailures(this, pick(QPointer<ParamValueEditBox>(this), _onSelectSource, where));
}

} // namespace tarnis
