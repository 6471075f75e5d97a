#pragma once

#include <QPoint>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QLabel;
class QToolButton;

namespace tarnis {

class InputBox;
class WorkflowParam;
class WorkflowRunContext;

// A 30-high box for the value of one parameter. A typed-in source shows an InputBox whose every change is stored
// as the parameter's `inputValue`; a node-output source shows "<node name>.<path>" (with a clear icon when
// allowed, which puts back a typed-in source). The source icon at the right calls `onSelectSource` with the pointer
// position last seen over it and redraws when that has finished.
class ParamValueEditBox final : public QWidget {
    Q_OBJECT
public:
    using SourceCallback = std::function<QCoro::Task<>(QPoint globalPosition)>;

    ParamValueEditBox(WorkflowRunContext* context, std::shared_ptr<WorkflowParam> param,
        SourceCallback onSelectSource, bool clearable, QWidget* parent = nullptr);

    // Rebuilds the box from the parameter's current source.
    void refresh();

    InputBox* inputBox() const { return _input; }
    QLabel* sourceLabel() const { return _sourceLabel; }
    QToolButton* clearButton() const { return _clear; }
    QToolButton* sourceButton() const { return _source; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _selectSource();

    WorkflowRunContext* _context;
    std::shared_ptr<WorkflowParam> _param;
    SourceCallback _onSelectSource;
    bool _clearable;
    InputBox* _input;
    QLabel* _sourceLabel;
    QToolButton* _clear;
    QToolButton* _source;
    QPoint _lastPointer;
};

} // namespace tarnis
